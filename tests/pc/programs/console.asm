; Console: DOS 02h, 06h, 09h and 40h to handles 1 and 2; handle 0 read raw until 0 bytes.
org 100h
    jmp start
%include "lib.inc"
start:
    print greeting
    mov dl, 'x'
    mov ah, 02h
    int 21h
    mov dl, 'y'
    mov ah, 06h
    int 21h
    call newline
    mov ah, 40h
    mov bx, 2
    mov cx, errorLength
    mov dx, errorText
    int 21h
.copy:                      ; echo the input, 5 bytes per read, until a read gives 0 bytes
    mov ah, 3Fh
    xor bx, bx
    mov cx, 5
    mov dx, buffer
    int 21h
    jc .failed
    or ax, ax
    jz .done
    mov cx, ax
    mov ah, 40h
    mov bx, 1
    mov dx, buffer
    int 21h
    jmp .copy
.done:
    mov ah, 0Bh             ; no input waiting at the end
    int 21h
    xor ah, ah
    call print_hex
    call newline
    exit 3
.failed:
    exit 9
greeting db "hello$"
errorText db "to stderr", 13, 10
errorLength equ $ - errorText
buffer times 8 db 0

; Console line input: DOS 0Ah into a buffer, then handle 0 read in pieces of 4 bytes.
org 100h
    jmp start
%include "lib.inc"
start:
    print prompt
    mov ah, 0Ah
    mov dx, buffer
    int 21h
    mov al, [buffer + 1]
    xor ah, ah
    call print_result       ; characters read
    mov ah, 40h
    mov bx, 1
    mov cl, [buffer + 1]
    xor ch, ch
    mov dx, buffer + 2
    int 21h
    call newline
.read:
    mov ah, 3Fh
    xor bx, bx
    mov cx, 4
    mov dx, piece
    int 21h
    call print_result
    cmp ax, 4
    je .read
    exit 0
prompt db "> $"
buffer db 6, 0
       times 8 db 0
piece times 4 db 0

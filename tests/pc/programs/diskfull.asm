; Writes up to 40000 bytes to FULL.TXT one byte per call and stops at the first write that
; writes nothing (a full disk); prints the number of bytes written before it, then the close's
; result. Run with a host file size limit below 40000.
org 100h
    jmp start
%include "lib.inc"
start:
    mov ah, 3Ch
    xor cx, cx
    mov dx, name
    int 21h
    mov bx, ax
    xor si, si
.write:
    mov ah, 40h
    mov cx, 1
    mov dx, onebyte
    int 21h
    jc .failed
    cmp ax, 1
    jne .failed
    inc si
    cmp si, 40000
    jb .write
.failed:
    mov ax, si
    call print_result
    mov ah, 3Eh
    int 21h
    call print_result
    exit 0
name: db "FULL.TXT", 0
onebyte: db "y"

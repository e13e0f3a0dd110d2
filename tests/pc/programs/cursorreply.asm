; Asks the console for the cursor position (ESC [ 6 n), then copies its redirected input to
; the output until the end: the report must not take the place of the input.
org 100h
    jmp start
%include "lib.inc"
start:
    mov ah, 40h
    mov bx, 1
    mov cx, 4
    mov dx, query
    int 21h
.copy:
    mov ah, 3Fh
    xor bx, bx
    mov cx, 64
    mov dx, buffer
    int 21h
    jc .failed
    test ax, ax
    jz .done
    mov cx, ax
    mov ah, 40h
    mov bx, 1
    mov dx, buffer
    int 21h
    jmp .copy
.done:
    exit 0
.failed:
    exit 1
query db 1Bh, "[6n"
buffer times 64 db 0

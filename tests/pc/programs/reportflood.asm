; Asks for the cursor position eight million times (500 writes of 16,000 reports each) and
; never reads an answer.
org 100h
    jmp start
%include "lib.inc"
start:
    mov di, buffer
    mov cx, 16000
.fill:
    mov byte [di], 1Bh
    mov byte [di + 1], '['
    mov byte [di + 2], '6'
    mov byte [di + 3], 'n'
    add di, 4
    loop .fill
    mov si, 500
.write:
    mov ah, 40h
    mov bx, 1
    mov cx, 64000
    mov dx, buffer
    int 21h
    dec si
    jnz .write
    exit 0
buffer:

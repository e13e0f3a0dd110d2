; The program segment prefix: command tail, top of memory, the zero word on the stack, and the
; machine's model byte and equipment word.
org 100h
    jmp start
%include "lib.inc"
start:
    mov al, [80h]
    xor ah, ah
    call print_result       ; tail length
    mov ah, 40h
    mov bx, 1
    mov cl, [80h]
    xor ch, ch
    mov dx, 81h
    int 21h
    call newline
    mov ax, [2]
    call print_result       ; A000
    mov bx, sp
    mov ax, [bx]
    call print_result       ; 0000
    push ds
    mov ax, 0F000h
    mov ds, ax
    mov al, [0FFFEh]
    pop ds
    xor ah, ah
    call print_result       ; FC
    int 11h
    and ax, 0030h
    call print_result       ; 0020: 80x25 colour
    ret

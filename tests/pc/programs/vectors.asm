; Interrupt vectors: 35h reads, 25h sets; a program's own INT 21h handler sees every call and
; passes it on to DOS's.
org 100h
    jmp start
%include "lib.inc"
start:
    mov ax, 3521h
    int 21h
    mov [oldOffset], bx
    mov [oldSegment], es
    mov ax, es
    cmp ax, 0F000h          ; DOS lives in the ROM segment here
    jne .wrong
    mov ax, 2521h
    mov dx, hook
    int 21h
    mov ax, 3521h
    int 21h
    cmp bx, hook
    jne .wrong
    print message           ; through the hook
    mov ax, [calls]
    call print_result       ; 3521h, 09h and this 02h-based print: 2 calls counted so far
    lds dx, [oldOffset]     ; put DOS back
    mov ax, 2521h
    int 21h
    push cs
    pop ds
    exit 0
.wrong:
    exit 1
hook:
    inc word [cs:calls]
    cmp ah, 09h
    jne .pass
    push ax
    push dx
    mov dl, '>'
    mov ah, 02h
    pushf
    call far [cs:oldOffset]
    pop dx
    pop ax
.pass:
    jmp far [cs:oldOffset]
oldOffset dw 0
oldSegment dw 0
calls dw 0
message db "hooked", 13, 10, "$"

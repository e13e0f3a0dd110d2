; Ctrl-C reaches INT 23h: with the program's own handler the DOS call is made again afterwards;
; with the default handler the program ends.
org 100h
    jmp start
%include "lib.inc"
start:
    print prompt
    mov ax, 3523h
    int 21h
    mov [defaultBreak], bx
    mov [defaultBreak + 2], es
    mov ax, 2523h
    mov dx, handler
    int 21h
    mov ah, 08h             ; keys: Ctrl-C, then 'x'
    int 21h
    xor ah, ah
    call print_result       ; 0078 after the handler ran once
    mov ax, [breaks]
    call print_result       ; 0001
    lds dx, [defaultBreak]
    mov ax, 2523h
    int 21h
    push cs
    pop ds
    mov ah, 08h             ; the next Ctrl-C ends the program
    int 21h
    exit 0
handler:
    inc word [cs:breaks]
    iret
prompt db "> $"
breaks dw 0
defaultBreak dw 0, 0

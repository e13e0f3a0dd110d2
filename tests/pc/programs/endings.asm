; The ways a program ends, chosen by the first character of the command tail:
; r near return, t INT 20h, x exit 4Ch with 42, d divide by zero, u unknown instruction.
org 100h
    mov al, [82h]
    cmp al, 'r'
    je .return
    cmp al, 't'
    je .terminate
    cmp al, 'x'
    je .exit
    cmp al, 'd'
    je .divide
    cmp al, 'u'
    je .unknown
    mov ax, 4C01h
    int 21h
.return:
    ret
.terminate:
    int 20h
.exit:
    mov ax, 4C2Ah
    int 21h
.divide:
    xor cx, cx
    div cx
    mov ax, 4C02h
    int 21h
.unknown:
    db 0FFh, 0FFh
    mov ax, 4C03h
    int 21h

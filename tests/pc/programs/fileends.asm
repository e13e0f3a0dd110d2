; Writes 100 bytes to ENDS.TXT one byte per call and leaves the file open, then ends in the
; way the first character of the command tail chooses: n exit 0, e exit 5 (a run-time error),
; b a loop the budget stops, f an unknown instruction, h HLT with interrupts disabled,
; c a read of Ctrl-C from the console (the default INT 23h ends the program).
org 100h
    mov ah, 3Ch
    xor cx, cx
    mov dx, name
    int 21h
    mov bx, ax
    mov di, 100
.write:
    mov ah, 40h
    mov cx, 1
    mov dx, onebyte
    int 21h
    dec di
    jnz .write
    mov al, [82h]
    cmp al, 'e'
    je .error
    cmp al, 'b'
    je .budget
    cmp al, 'f'
    je .fault
    cmp al, 'h'
    je .halt
    cmp al, 'c'
    je .break
    mov ax, 4C00h
    int 21h
.error:
    mov ax, 4C05h
    int 21h
.budget:
    jmp .budget
.fault:
    db 0FFh, 0FFh
.halt:
    cli
    hlt
.break:
    mov ah, 08h
    int 21h
    mov ax, 4C01h
    int 21h
name: db "ENDS.TXT", 0
onebyte: db "x"

; INT 16h with redirected input: status, read, and the end of the input (no hang).
org 100h
    jmp start
%include "lib.inc"
start:
    mov ah, 01h
    int 16h
    mov ax, 0
    jz .none
    mov ax, 1
.none:
    call print_result       ; 0001: a key is waiting
    mov ah, 00h
    int 16h
    call print_result       ; 1E61: 'a' with its scan code
    mov ah, 00h
    int 16h
    call print_result       ; 1C0D: Enter
    mov ah, 00h             ; nothing more will come: comrun ends the run
    int 16h
    exit 0

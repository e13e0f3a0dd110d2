; The hand-off record: shows byte 2 of what comrun loaded, then stores a run-time error record.
org 100h
    jmp start
%include "lib.inc"
start:
    push ds
    mov ax, 0040h
    mov es, ax
    mov al, [es:00F2h]
    xor ah, ah
    call print_result
    mov word [es:00F0h], 0DCACh
    mov word [es:00F2h], 12
    mov word [es:00F4h], 0
    mov word [es:00F6h], 11
    pop ds
    exit 5

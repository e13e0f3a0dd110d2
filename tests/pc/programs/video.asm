; Video BIOS: mode, cursor, characters with attributes, teletype, scrolling, read back.
; The results are kept in a table and printed at the end, since printing writes to the screen.
org 100h
    jmp start
%include "lib.inc"
%macro keep 0
    stosw
%endmacro
start:
    mov di, results
    mov ax, 0003h
    int 10h
    mov ah, 0Fh
    int 10h
    keep                    ; 5003: 80 columns, mode 3
    mov ah, 02h             ; cursor to row 5, column 10
    xor bh, bh
    mov dx, 050Ah
    int 10h
    mov ax, 0941h           ; three 'A' in attribute 1Eh
    mov bx, 001Eh
    mov cx, 3
    int 10h
    mov ah, 03h
    xor bh, bh
    int 10h
    mov ax, dx
    keep                    ; 050A: 09h does not move the cursor
    mov ah, 08h
    int 10h
    keep                    ; 1E41
    mov ax, 0E5Ah           ; teletype 'Z' advances
    int 10h
    mov ah, 03h
    int 10h
    mov ax, dx
    keep                    ; 050B
    push ds
    mov ax, 0B800h
    mov ds, ax
    mov ax, [5 * 160 + 12 * 2]
    pop ds
    keep                    ; 1E41: the third 'A' in display memory
    mov ax, 0601h           ; scroll rows 1-24 up by one with attribute 07h
    mov bh, 07h
    mov cx, 0100h
    mov dx, 184Fh
    int 10h
    push ds
    mov ax, 0B800h
    mov ds, ax
    mov ax, [4 * 160 + 10 * 2]
    pop ds
    keep                    ; 1E5A: the 'Z' moved up a row
    mov ax, 0004h           ; CGA 320x200: a dot and its colour
    int 10h
    mov ax, 0C02h
    mov cx, 100
    mov dx, 51
    int 10h
    mov ah, 0Dh
    mov cx, 100
    mov dx, 51
    int 10h
    xor ah, ah
    keep                    ; 0002
    push ds
    mov ax, 0B800h
    mov ds, ax
    mov al, [2000h + 25 * 80 + 25]
    pop ds
    xor ah, ah
    keep                    ; 0080: odd rows at 2000h, two bits per pixel, leftmost on top
    mov ax, 0003h
    int 10h
    mov si, results
.show:
    cmp si, di
    je .done
    lodsw
    clc
    call print_result
    jmp .show
.done:
    exit 0
results:

; Hostile programs, one per letter of the command tail; each tries to hold comrun or make it
; grow without bound:
;   p  1024 writes of 64 KiB to the printer (handle 4), then exit 0
;   q  16 writes of 64 KiB to the printer, then exit 0
;   s  4 Mi speaker changes through port 61h, then exit 0
;   o  stores ABh CDh in the hand-off record, then writes lines to stdout for ever
;   r  REP MOVSB of 65535 bytes for ever
;   v  INT 10h 13h with CX = FFFFh in mode 4 for ever
;   h  STI / HLT for ever
;   k  spoils the keyboard buffer's pointers (head and tail of different parity), then loops
;   i  waits for a console character
;   j  loops for ever
cpu 8086
org 100h

%macro when 2
    cmp al, %1
    jne %%next
    jmp %2
%%next:
%endmacro

    mov al, [82h]
    when 'p', printer_flood
    when 'q', printer_some
    when 's', speaker_flood
    when 'o', output_flood
    when 'r', rep_flood
    when 'v', video_flood
    when 'h', halt_loop
    when 'k', keyboard_spoil
    when 'i', console_wait
forever:
    jmp forever

printer_flood:
    mov si, 1024
    jmp printer_loop
printer_some:
    mov si, 16
printer_loop:
    mov ah, 40h
    mov bx, 4
    mov cx, 0FFFFh
    xor dx, dx
    int 21h
    dec si
    jnz printer_loop
    mov ax, 4C00h
    int 21h

speaker_flood:
    mov cx, 64              ; 64 x 65536 changes
.outer:
    push cx
    xor cx, cx
.inner:
    mov al, 03h
    out 61h, al
    mov al, 00h
    out 61h, al
    loop .inner
    pop cx
    loop .outer
    mov ax, 4C00h
    int 21h

output_flood:
    mov ax, 40h
    mov es, ax
    mov word [es:0F0h], 0CDABh
.again:
    mov ah, 40h
    mov bx, 1
    mov cx, line_end - line
    mov dx, line
    int 21h
    jmp .again

rep_flood:
    push ds
    pop es
    cld
.again:
    xor si, si
    xor di, di
    mov cx, 0FFFFh
    rep movsb
    jmp .again

video_flood:
    mov ax, 0004h
    int 10h
    push ds
    pop es
.again:
    mov ax, 1301h
    mov bx, 0003h
    mov cx, 0FFFFh
    xor dx, dx
    xor bp, bp
    int 10h
    jmp .again

halt_loop:
    sti
.again:
    hlt
    jmp .again

keyboard_spoil:
    mov ax, 40h
    mov ds, ax
    mov word [1Ah], 20h
    mov word [1Ch], 1Fh
.again:
    jmp .again

console_wait:
    mov ah, 08h
    int 21h
    mov ax, 4C00h
    int 21h

line: db "a line of output", 13, 10
line_end:

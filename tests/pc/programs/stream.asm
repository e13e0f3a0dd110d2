; Text with what a terminal would act on but the PC's ANSI driver does not: a title and a
; clipboard string, a cursor report and a terminal query, mouse reporting; then CLS after five
; lines, PC characters above 127, colours, cursor moves and an 80-column line. Handle 2 gets
; a title sequence too. The run ends with the colours still set.
org 100h
    jmp start
%include "lib.inc"
start:
    mov ah, 40h
    mov bx, 1
    mov cx, out_end - out_text
    mov dx, out_text
    int 21h
    mov ah, 40h
    mov bx, 2
    mov cx, err_end - err_text
    mov dx, err_text
    int 21h
    exit 0
out_text:
    db "1", 13, 10, "2", 13, 10, "3", 13, 10, "4", 13, 10, "5", 13, 10
    db 1Bh, "[2J", "top", 13, 10
    db 0C9h, 0CDh, 0BBh, " caf", 82h, " ", 01h, 7Fh, 0FEh, 13, 10
    db 1Bh, "]2;owned", 7, 1Bh, "]52;c;ZWNobyBoaQ==", 7, 13, 10
    db 1Bh, "[6n", 1Bh, "[c", 1Bh, "[?1000h", 1Bh, "[>q", 1Bh, "P+q", 13, 10
    db "ab", 8, "c", 9, "d", 1Bh, "[3;5H", "e", 1Bh, "[2A", 1Bh, "[s", 1Bh, "[10C", "f", 1Bh, "[u", "g", 10, "h", 13, 10
    times 80 db "x"
    db "y", 13, 10
    db 1Bh, "[1;31;44mred", 1Bh, "[K"
out_end:
err_text:
    db 1Bh, "]0;err", 7, 13, 10
err_end:

; A CPU-bound .COM for measuring the 8086 core: a loop of ALU, memory, stack and branch work
; with a known instruction count, then DOS exit. Build: nasm -f bin -o CPULOOP.COM cpuloop.asm
;
; Instructions executed: 1 + OUTER * (4 + 17 * INNER) + 2
OUTER   equ     60000
INNER   equ     1000

        org     100h
        mov     bp, OUTER
outer:  mov     cx, INNER
        mov     si, table
inner:  mov     ax, [si]                ; 1
        add     ax, bx                  ; 2
        xor     dx, ax                  ; 3
        mov     [si+2], dx              ; 4
        add     bx, 3                   ; 5
        and     ax, 0Fh                 ; 6
        sub     di, ax                  ; 7
        cmp     cx, 0                   ; 8
        je      never                   ; 9, never taken
        shl     dx, 1                   ; 10
        adc     di, 0                   ; 11
        inc     word [si+4]             ; 12
        jmp     short next              ; 13, always taken
never:  nop
next:   test    dl, 1                   ; 14
        push    ax                      ; 15
        pop     ax                      ; 16
        loop    inner                   ; 17
        dec     bp
        jnz     outer
        mov     ax, 4C00h
        int     21h

table:  dw      0, 0, 0

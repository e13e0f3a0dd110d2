; CAPTURE.COM: runs a program and writes the screen it leaves to SCREEN.DAT.
;
;   CAPTURE PROGRAM.COM
;
; Resets the console driver's attributes (ESC [0m) and sets mode 3 first (a blank 80x25
; screen, cursor at the top left, as a PC starts), runs the program through DOS EXEC with an
; empty command tail, and then writes, without touching the screen itself, a 16-byte header and 16 KiB of display memory (B000h in mode 7, else B800h):
;
;   0  "MSCR"          4  video mode (0040:0049)      5  columns (0040:004A)
;   6  rows - 1 (0040:0084)                           7  active page (0040:0062)
;   8  page start, word (0040:004E)                   10 cursor column, 11 cursor row (that page)
;   12 the program's exit code (DOS 4Dh)              13 mode control (0040:0065)
;   14 colour select (0040:0066)                      15 zero
;
; Exit code 0 when SCREEN.DAT was written, 1 when the program could not be run, 2 when the
; file could not be written.
        cpu 8086
        org 100h

start:
        mov sp, stackTop
        mov bx, 1000h                   ; keep this program's 64 KiB, free the rest for EXEC
        mov ah, 4Ah
        int 21h

        mov si, 81h                     ; program name: first word of the command tail
        mov di, programName
.skip:  lodsb
        cmp al, ' '
        je .skip
        cmp al, 9
        je .skip
.copy:  cmp al, 0Dh
        je .named
        cmp al, ' '
        je .named
        cmp di, programName + 79
        jae .named
        stosb
        lodsb
        jmp .copy
.named: mov byte [di], 0
        cmp di, programName
        je cannotRun

        mov [parameters + 4], cs        ; segments of the tail and the two FCBs
        mov [parameters + 8], cs
        mov [parameters + 12], cs

        mov dx, resetAttributes         ; the console driver's colours may be left over from
        mov cx, resetLength             ; the program before: back to normal, then the blank
        mov bx, 1                       ; screen of mode 3 (which also hides this sequence
        mov ah, 40h                     ; where no driver reads it)
        int 21h
        mov ax, 0003h
        int 10h

        mov [savedSp], sp
        mov dx, programName
        mov bx, parameters
        mov ax, 4B00h
        int 21h
        cli                             ; some DOS versions lose SS:SP over EXEC
        mov bx, cs
        mov ss, bx
        mov sp, [cs:savedSp]
        sti
        mov ds, bx
        mov es, bx
        jc cannotRun

        mov ah, 4Dh
        int 21h
        mov [header + 12], al

        push ds
        mov ax, 40h
        mov ds, ax
        mov al, [49h]
        mov ah, [4Ah]
        mov [es:header + 4], ax
        mov al, [84h]
        mov ah, [62h]
        mov [es:header + 6], ax
        mov ax, [4Eh]
        mov [es:header + 8], ax
        mov ax, [65h]
        mov [es:header + 13], ax
        mov bl, [62h]
        and bx, 7
        shl bx, 1
        mov ax, [50h + bx]
        mov [es:header + 10], ax
        mov cx, 0B800h
        cmp byte [49h], 7
        jne .colour
        mov cx, 0B000h
.colour:
        mov ds, cx
        xor si, si
        mov di, screen
        mov cx, 16384 / 2
        cld
        rep movsw
        pop ds

        mov dx, fileName
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc cannotWrite
        mov bx, ax
        mov dx, header
        mov cx, 16 + 16384
        mov ah, 40h
        int 21h
        jc cannotWrite
        cmp ax, 16 + 16384
        jne cannotWrite
        mov ah, 3Eh
        int 21h
        jc cannotWrite
        mov ax, 4C00h
        int 21h

cannotRun:
        mov ax, 4C01h
        int 21h
cannotWrite:
        mov ax, 4C02h
        int 21h

fileName:   db "SCREEN.DAT", 0
resetAttributes: db 1Bh, "[0m"
resetLength equ $ - resetAttributes
emptyTail:  db 0, 0Dh
parameters: dw 0                        ; the caller's environment
            dw emptyTail, 0
            dw 5Ch, 0
            dw 6Ch, 0
savedSp:    dw 0
header:     db "MSCR"
            times 12 db 0
dataEnd:
        absolute dataEnd
screen:     resb 16384
programName: resb 80
            resb 256
stackTop:

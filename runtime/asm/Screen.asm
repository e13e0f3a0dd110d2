; Screen, graphics, sound and keyboard: DRAW and SETMODE as marked records in the console
; buffer, the ANSI sequences of the text attributes, CLS and CURSOR, palette and background
; through the video BIOS, TONE on the timer and speaker ports, KEYPRESSED and INKEY.

; rtDraw (x1, y1, x2, y2, colour): a 10-byte line record FFh x1 y1 x2 y2 colour, then a flush
; through entry 0, so the line is drawn in its place among the held text.
rtDraw: push bp
        mov bp, sp
        mov cx, 10
        call reserveRecord
        mov byte [bx], 0FFh
        mov ax, [bp+12]
        mov [bx+1], ax
        mov ax, [bp+10]
        mov [bx+3], ax
        mov ax, [bp+8]
        mov [bx+5], ax
        mov ax, [bp+6]
        mov [bx+7], ax
        mov al, [bp+4]
        mov [bx+9], al
        call entryVector
        pop bp
        ret 10

; rtSetMode (mode): a 2-byte mode record FEh mode, then a flush through entry 0.
rtSetMode:
        push bp
        mov bp, sp
        mov cx, 2
        call reserveRecord
        mov byte [bx], 0FEh
        mov al, [bp+4]
        mov [bx+1], al
        call entryVector
        pop bp
        ret 2

; setModeRecord: the mode record after its marker at SI; SI steps over it. The equipment word's initial-video bits select the
; monochrome adapter for mode 7 and the colour adapter for any other mode, then the BIOS sets
; the mode.
setModeRecord:
        lodsb
        mov cl, al
        push ds
        mov ax, 40h
        mov ds, ax
        mov ax, [10h]
        and al, 0CFh
        or al, 20h
        cmp cl, 7
        jne .store
        or al, 30h
.store: mov [10h], ax
        pop ds
        mov al, cl
        mov ah, 0
        push si
        push bp
        int 10h
        pop bp
        pop si
        ret

; drawLineRecord: the line record after its marker at SI (SI steps over it), by the integer line algorithm: steep lines swap the
; roles of columns and rows, drawing runs from the end with the smaller major coordinate, and
; each point is plotted with the BIOS write-dot service. Points with a negative column or row
; are left out, so that they cannot make the BIOS write outside the display memory.
drawLineRecord:
        lodsw
        xchg ax, bx                     ; x1
        lodsw
        xchg ax, dx                     ; y1
        lodsw
        xchg ax, cx                     ; x2
        lodsw
        xchg ax, di                     ; y2
        lodsb
        mov [LINE_COLOUR], al
        push si
        mov ax, cx
        sub ax, bx                      ; x2 - x1
        mov si, di
        sub si, dx                      ; y2 - y1
        push ax
        xor ax, si
        mov al, ah
        cbw
        mov [LINE_DIRECTION], ah        ; FFh when exactly one delta is negative
        pop ax
        or ax, ax
        jns .dxDone
        neg ax
.dxDone:
        or si, si
        jns .dyDone
        neg si
.dyDone:
        mov byte [LINE_STEEP], 0
        cmp si, ax
        jbe .flat
        dec byte [LINE_STEEP]           ; steep: rows are the major coordinate
        xchg ax, si
        xchg bx, dx
        xchg cx, di
.flat:  cmp cx, bx                      ; AX major delta, SI minor delta
        jge .deltas
        xchg cx, bx                     ; start from the second end
        xchg dx, di
.deltas:                                ; BX, DX the point; CX the stop value
        shl si, 1                       ; step without a minor move: 2 minor
        mov di, si
        sub di, ax                      ; d = 2 minor - major
        shl ax, 1                       ; a minor move adds 2 minor - 2 major
.plot:  push ax
        push bx
        push cx
        push dx
        push si
        push di
        mov cx, bx
        cmp byte [LINE_STEEP], 0
        je .placed
        xchg cx, dx
.placed:
        or cx, cx
        js .skipPoint
        or dx, dx
        js .skipPoint
        mov al, [LINE_COLOUR]
        mov ah, 0Ch
        mov bh, 0
        push bp
        int 10h
        pop bp
.skipPoint:
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        cmp bx, cx
        jge .done
        inc bx
        or di, di
        js .step
        sub di, ax
        cmp byte [LINE_DIRECTION], 0
        je .forward
        dec dx
        dec dx
.forward:
        inc dx
.step:  add di, si
        jmp short .plot
.done:  pop si
        ret

; rtPalette (number): BIOS palette select, BH = 1.
rtPalette:
        mov bh, 1
        jmp short setColourPalette
; rtBackground (colour): BIOS background or border colour, BH = 0.
rtBackground:
        mov bh, 0
setColourPalette:
        mov si, sp
        mov bl, [si+2]
        mov ah, 0Bh
        push bp
        int 10h
        pop bp
        ret 2

; writeSmallNumber: AX in decimal into the console buffer, without leading zeros. Values above
; 255 (and negative ones) are written as 255, which every console driver takes as "as far as
; the screen goes".
writeSmallNumber:
        cmp ax, 255
        jbe .digits
        mov ax, 255
.digits:
        mov cl, 100
        div cl
        mov ch, al                      ; hundreds: nonzero means the tens digit is written
        or al, al
        jz .tens
        add al, '0'
        call appendOutputByte
.tens:  mov al, ah
        mov ah, 0
        mov cl, 10
        div cl
        or ch, al
        jz .units
        add al, '0'
        call appendOutputByte
.units: mov al, ah
        add al, '0'
        jmp appendOutputByte

; appendEscape: ESC and "[" into the console buffer.
appendEscape:
        mov al, 1Bh
        call appendOutputByte
        mov al, '['
        jmp appendOutputByte

; writeControlSequence: ESC "[" AX "m".
writeControlSequence:
        push ax
        call appendEscape
        pop ax
        call writeSmallNumber
        mov al, 'm'
        jmp appendOutputByte

; rtTextType (attribute): reset the attributes, then select attribute AND 7.
rtTextType:
        xor ax, ax
        call writeControlSequence
        mov bx, sp
        mov ax, [bx+2]
        and ax, 7
        jmp short controlSequenceAndFlush

; rtTextColor (colour), rtTextBackground (colour): 30 or 40 plus the ANSI number of the colour.
rtTextColor:
        mov dl, 30
        jmp short colourSequence
rtTextBackground:
        mov dl, 40
colourSequence:
        mov bx, sp
        mov bx, [bx+2]
        and bx, 7
        call .here
.here:  pop si
        mov al, [si+bx+(colourTable-.here)]
        add al, dl
        mov ah, 0
controlSequenceAndFlush:
        call writeControlSequence
        call entryVector
        ret 2

; Colour translation: PC colour number to ANSI colour number.
colourTable:
        db 0, 4, 2, 6, 1, 5, 3, 7

; rtCls: ESC "[2J".
rtCls:  call appendEscape
        mov al, '2'
        call appendOutputByte
        mov al, 'J'
        call appendOutputByte
        jmp entryVector

; rtCursor (column, row): ESC "[" row ";" column "H"; rows and columns count from 1.
rtCursor:
        call appendEscape
        mov bx, sp
        mov ax, [bx+2]
        call writeSmallNumber
        mov al, ';'
        call appendOutputByte
        mov bx, sp
        mov ax, [bx+4]
        call writeSmallNumber
        mov al, 'H'
        call appendOutputByte
        call entryVector
        ret 4

; rtTone (note, duration): divisor of the note to timer channel 2, speaker on for duration
; units of a 200-iteration wait, speaker off. A note outside 0-15 is a rest (divisor 16); a
; duration of 0 or less sounds nothing and returns at once.
rtTone: push bp
        mov bp, sp
        mov cx, [bp+4]
        or cx, cx
        jle .done
        mov bx, [bp+6]
        cmp bx, 15
        jbe .note
        xor bx, bx
.note:  shl bx, 1
        call .here
.here:  pop si
        mov ax, [si+bx+(toneTable-.here)]
        out 42h, al
        mov al, ah
        out 42h, al
        in al, 61h
        or al, 3
        out 61h, al
.unit:  push cx
        mov cx, 200
.spin:  loop .spin
        pop cx
        loop .unit
        mov al, 4Ch
        out 61h, al
.done:  pop bp
        ret 4

; Timer divisors of the notes 0-15: a rest, then two octaves of a major scale from B-flat.
toneTable:
        dw 0010h, 1400h, 11E0h, 1000h, 0F00h, 0D60h, 0BE0h, 0A80h
        dw 0A00h, 08F0h, 0800h, 0780h, 06B0h, 05F0h, 0540h, 0500h

; rtKeyPressed: AX := TRUE when a character is waiting; the key stays.
rtKeyPressed:
        mov ah, 0Bh
        int 21h
        or al, al
        mov ax, 0FFFFh
        jz .done
        inc ax
.done:  ret

; rtInkey: wait for a key without echo, the scope hook told before and after the wait. An
; extended key gives its scan code times 256.
rtInkey:
        mov bx, 1000
        call scopeHookSlot
        mov ah, 08h
        int 21h
        mov ah, 0
        or al, al
        jnz .done
        mov ah, 08h
        int 21h
        mov ah, al
        mov al, 0
.done:  push ax
        mov bx, 1001
        call scopeHookSlot
        pop ax
        ret

; Small routines of the block: scalar comparisons, ODD, IN, the fill used by the program's
; start, and the STRING assignment helpers.

; rtFill (address, count, value): store value into count words from address upward.
rtFill: mov bx, sp
        mov ax, [bx+2]
        mov cx, [bx+4]
        mov di, [bx+6]
        push ds
        pop es
        cld
        rep stosw
        ret 6

; rtOdd (value): AX = TRUE when bit 0 is set.
rtOdd:  mov bx, sp
        mov ax, [bx+2]
        and ax, 1
        dec ax
        ret 2

; rtIn (value, highest byte index, set address): pushed BOOLEAN. Member 0 is the top bit of the
; set's first byte; a byte index above the highest gives FALSE without reading the set.
rtIn:   mov bx, sp
        mov dx, [bx+6]
        mov si, dx
        mov cl, 3
        shr si, cl
        mov ax, 0FFFFh
        cmp si, [bx+4]
        ja .done
        add si, [bx+2]
        mov cl, dl
        and cl, 7
        mov dl, 80h
        shr dl, cl
        test [si], dl
        jz .done
        xor ax, ax
.done:  mov [bx+6], ax
        ret 4

; rtStrCopy (source, target): copy the length word and the characters. A source longer than a
; STRING variable holds (a long literal) is cut to 80 characters so the target is never overrun.
rtStrCopy:
        mov bx, sp
        mov si, [bx+4]
        mov di, [bx+2]
        mov cx, [si]
        cmp cx, 80
        jbe .copy
        mov cx, 80
.copy:  cld
        mov [di], cx
        inc si
        inc si
        inc di
        inc di
        rep movsw
        ret 4

; rtStoreChar (character, target): the target becomes the one-character STRING.
rtStoreChar:
        mov bx, sp
        mov di, [bx+2]
        mov ax, [bx+4]
        mov word [di], 1
        mov [di+2], ax
        ret 4

; rtCharTemp (address of a CHAR): build a one-character STRING in the next 4-byte temporary and
; leave its address in place of the argument. The temporaries occupy the 256 bytes below the
; output buffer; when they are used up the next one starts again at the bottom of that area.
rtCharTemp:
        mov bx, sp
        mov di, [TEMP_STRING_PTR]
        mov ax, [OUTBUF_START]
        sub ax, 4
        cmp di, ax
        jbe .room
        add ax, 4 - 256
        mov di, ax
.room:  mov si, [bx+2]
        mov ax, [si]
        mov word [di], 1
        mov [di+2], ax
        mov [bx+2], di
        add di, 4
        mov [TEMP_STRING_PTR], di
        ret

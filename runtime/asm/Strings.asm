; STRING routines: LENGTH, POS, CONCAT, COPY, DELETE, INSERT and the six comparisons, which
; order by length first and only then by the character cells. Errors are run-time error 12,
; raised before the destination is changed.

stringLengthError:
        mov al, 12
        jmp raiseError

; checkIndex: AX must lie in 1..80 (signed), else error 12.
checkIndex:
        cmp ax, 1
        jl stringLengthError
        cmp ax, 80
        jg stringLengthError
        ret

; rtLength (s): AX := length.
rtLength:
        mov bx, sp
        mov bx, [bx+2]
        mov ax, [bx]
        ret 2

; rtPos (pattern, s): AX := first position of pattern in s, or 0. An empty pattern is not
; looked for and gives 0.
rtPos:  push bp
        mov bp, sp
        cld
        mov si, [bp+6]
        mov di, [bp+4]
        xor ax, ax
        mov cx, [si]
        jcxz .done
        mov dx, [di]
        sub dx, cx                      ; start positions after the first
        jb .done
        mov ax, 1
.try:   push si
        push di
        push cx
        inc si
        inc si
        mov bx, ax
        shl bx, 1
        add di, bx
        repe cmpsw
        pop cx
        pop di
        pop si
        je .done
        inc ax
        sub dx, 1
        jae .try
        xor ax, ax
.done:  pop bp
        ret 4

; appendString: the STRING at SI after the one at DI (CONCAT's work); error 12 past 80.
appendString:
        mov cx, [si]
        jcxz .done
        mov ax, [di]
        mov bx, ax
        add ax, cx
        jc stringLengthError
        cmp ax, 80
        ja stringLengthError
        mov [di], ax
        shl bx, 1
        lea di, [di+bx+2]
        inc si
        inc si
        cld
        rep movsw
.done:  ret

; rtConcat (dest, src)
rtConcat:
        mov bx, sp
        mov di, [bx+4]
        mov si, [bx+2]
        call appendString
        ret 4

; rtCopy (dest, src, index, count): dest := count characters of src from index on. The length
; and characters of src are taken before dest is written, so src may be dest itself; a
; negative count copies nothing, and at most 80 characters ever reach dest.
rtCopy: push bp
        mov bp, sp
        mov ax, [bp+6]
        call checkIndex
        mov si, [bp+8]
        mov di, [bp+10]
        mov dx, [si]
        xor cx, cx
        cmp ax, dx
        ja .store
        mov cx, dx
        sub cx, ax
        inc cx                          ; characters from index to the end
        mov bx, [bp+4]
        or bx, bx
        jns .count
        xor bx, bx
.count: cmp bx, cx
        jae .capped
        mov cx, bx
.capped:
        cmp cx, 80
        jbe .copy
        mov cx, 80
.copy:  push cx
        shl ax, 1
        add si, ax
        inc di
        inc di
        cld
        rep movsw
        pop cx
        mov di, [bp+10]
.store: mov [di], cx
        pop bp
        ret 8

; rtDelete (s, index, count): remove count characters from index on; a count of 0 or less
; removes nothing. A length above 80 (set through s[0]) counts as 80, the characters the
; variable holds, so nothing is moved over what follows it.
rtDelete:
        push bp
        mov bp, sp
        mov ax, [bp+6]
        call checkIndex
        mov di, [bp+8]
        mov dx, [di]
        cmp dx, 80
        jbe .held
        mov dx, 80
.held:
        cmp ax, dx
        ja .done
        mov bx, [bp+4]
        or bx, bx
        jle .done
        mov cx, dx
        sub cx, ax
        inc cx                          ; characters from index to the end
        cmp bx, cx
        jb .move
        dec ax
        mov [di], ax
        jmp short .done
.move:  sub dx, bx
        mov [di], dx                    ; new length
        sub cx, bx                      ; characters that move down
        shl ax, 1
        add di, ax                      ; the cell at index
        mov si, di
        shl bx, 1
        add si, bx
        cld
        rep movsw
.done:  pop bp
        ret 6

; rtInsert (dest, index, src): insert src before position index, keeping the first 80
; characters. The new text is built on the stack and then copied back, so a string inserted
; into itself is inserted as it was. A length of dest above 80 (set through s[0]) counts as 80,
; the characters the variable holds: the text built never passes the room on the stack.
rtInsert:
        push bp
        mov bp, sp
        mov ax, [bp+6]
        call checkIndex
        mov bx, [bp+8]
        mov si, [bp+4]
        mov dx, [bx]                    ; dest's length, kept in DX to the end
        cmp dx, 80
        jbe .held
        mov dx, 80
.held:  cmp ax, dx
        jbe .inside
        mov di, bx
        call appendString
        jmp short .done
.inside:
        cmp word [si], 0
        je .done
        sub sp, 3 * 160
        cld
        mov di, sp
        lea si, [bx+2]
        mov cx, ax
        dec cx
        rep movsw                       ; dest's characters before index
        mov si, [bp+4]
        lodsw
        xchg ax, cx
        cmp cx, 80
        jbe .middle
        mov cx, 80
.middle:
        rep movsw                       ; all of src
        mov cx, dx
        mov si, [bp+6]
        sub cx, si
        inc cx
        shl si, 1
        add si, bx
        rep movsw                       ; dest's characters from index on
        mov cx, di
        sub cx, sp
        shr cx, 1
        cmp cx, 80
        jbe .back
        mov cx, 80
.back:  mov [bx], cx
        mov si, sp
        lea di, [bx+2]
        rep movsw
.done:  mov sp, bp
        pop bp
        ret 6

; compareStrings: flags as for an unsigned compare of the strings a and b (a below b on the
; caller's stack): lengths first, then the character cells in order.
compareStrings:
        mov bx, sp
        mov si, [bx+6]
        mov di, [bx+4]
        mov cx, [si]
        cmp cx, [di]
        jne .done
        jcxz .done
        cld
        inc si
        inc si
        inc di
        inc di
        repe cmpsw
.done:  ret

rtStrEq:
        call compareStrings
        je stringTrue
        jmp short stringFalse
rtStrNe:
        call compareStrings
        jne stringTrue
        jmp short stringFalse
rtStrGt:
        call compareStrings
        ja stringTrue
        jmp short stringFalse
rtStrGe:
        call compareStrings
        jae stringTrue
        jmp short stringFalse
rtStrLt:
        call compareStrings
        jb stringTrue
        jmp short stringFalse
rtStrLe:
        call compareStrings
        jbe stringTrue
        jmp short stringFalse

; Scalar comparisons (INTEGER, CHAR, BOOLEAN, enumerations): a and b compared as signed words.
compareWords:
        mov bx, sp
        mov ax, [bx+6]
        cmp ax, [bx+4]
        ret
rtEq:   call compareWords
        je stringTrue
        jmp short stringFalse
rtNe:   call compareWords
        jne stringTrue
        jmp short stringFalse
rtGt:   call compareWords
        jg stringTrue
        jmp short stringFalse
rtGe:   call compareWords
        jge stringTrue
        jmp short stringFalse
rtLt:   call compareWords
        jl stringTrue
        jmp short stringFalse
rtLe:   call compareWords
        jle stringTrue
; The BOOLEAN result of a comparison takes the place of its two operands.
stringFalse:
        mov ax, 0FFFFh
        jmp short stringResult
stringTrue:
        xor ax, ax
stringResult:
        mov bx, sp
        mov [bx+4], ax
        ret 2

; Console and file text input and output: the console output buffer with its marked records,
; WRITE and READ of CHAR, STRING, BOOLEAN and INTEGER, and the line ends of WRITELN and READLN.

; --- console output buffer -------------------------------------------------------------------

; appendOutputByte: AL into the buffer at outBufStart + outBufCount. A byte that would land at
; 6000h or above is dropped together with everything held. Changes only the flags.
appendOutputByte:
        push bx
        mov bx, [OUTBUF_START]
        add bx, [OUTBUF_COUNT]
        jc .drop
        cmp bx, OUTBUF_LIMIT
        jae .drop
        mov [bx], al
        inc word [OUTBUF_COUNT]
        pop bx
        ret
.drop:  and word [OUTBUF_COUNT], 0
        pop bx
        ret

; appendTextByte: as appendOutputByte for a text byte. FEh and FFh start marked records in the
; buffer, so as text they are left out: written through, they would be taken for a line or mode
; record and act on whatever bytes follow.
appendTextByte:
        cmp al, 0FEh
        jae .skip
        jmp short appendOutputByte
.skip:  ret

; writeFileByte: AL to the file whose record is at BX. Handle 1 goes into the console buffer.
; Changes AX and the flags only.
writeFileByte:
        cmp word [bx+FR_HANDLE], 1
        je appendTextByte
        test byte [bx+FR_FLAGS], FILE_OPEN
        jz .notOpen
        test byte [bx+FR_FLAGS], FILE_OUTPUT
        jz .notOutput
        push bx
        push cx
        push dx
        mov [CHAR_CELL], al
        mov dx, CHAR_CELL
        mov cx, 1
        mov bx, [bx+FR_HANDLE]
        mov ah, 40h
        int 21h
        pop dx
        pop cx
        pop bx
        jc .written
        or ax, ax
        jnz .written
        cmp bx, ERROR_FILE              ; the error report itself: nothing more can be done
        je .written
        mov al, 4
        jmp raiseError
.written:
        ret
.notOpen:
        jmp errorNotOpen
.notOutput:
        mov al, 2
        jmp raiseError

; reserveRecord: make room for a marked record of CX bytes; BX := its address. When the record
; does not fit below 6000h the held output is dropped and the record starts the buffer, so a
; record is never split. When even the empty buffer cannot hold it, nothing is held and BX
; points at the numberText scratch cells: the record is dropped as text would be, and nothing
; is written from 6000h up, where a debugger keeps the source text. Changes AX and BX.
reserveRecord:
        mov ax, [OUTBUF_COUNT]
.try:   mov bx, [OUTBUF_START]
        add bx, ax
        jc .full
        add bx, cx
        jc .full
        cmp bx, OUTBUF_LIMIT
        ja .full
        sub bx, cx
        add ax, cx
        mov [OUTBUF_COUNT], ax
        ret
.full:  mov bx, NUMBER_TEXT
        neg ax                          ; ZF: the buffer was empty already
        mov ax, 0
        mov [OUTBUF_COUNT], ax
        jnz .try
        ret

; flushOutput (entry 0, and entry 1 for a far caller): write the held text to handle 1 run by
; run, drawing lines and setting modes where their records stand.
flushOutput:
        push bp
        cld
        mov si, [OUTBUF_START]
        mov di, si
        add di, [OUTBUF_COUNT]
.next:  cmp si, di
        jae .done
        lodsb
        cmp al, 0FEh
        jb .text
        push di
        je .mode
        call drawLineRecord             ; each record routine steps SI over its record
        jmp short .record
.mode:  call setModeRecord
.record:
        pop di
        jmp short .next
.text:  lea dx, [si-1]
.scan:  cmp si, di
        jae .write
        lodsb
        cmp al, 0FEh
        jb .scan
        dec si
.write: mov cx, si
        sub cx, dx
        mov bx, 1
        mov ah, 40h
        int 21h
        jc .next
        or ax, ax
        jnz .next
        and word [OUTBUF_COUNT], 0
        mov al, 4
        jmp raiseError
.done:  and word [OUTBUF_COUNT], 0
        pop bp
        ret

; --- writing ---------------------------------------------------------------------------------

; writeSpaces: CX blanks (the byte of spaceCell) to the file at BX. Keeps CX at 0 on return.
writeSpaces:
        jcxz .done
.loop:  mov al, [SPACE_CELL]
        call writeFileByte
        loop .loop
.done:  ret

; writeText: the STRING at SI right-justified in a field of CX (unsigned) to the file at BX.
writeText:
        mov dx, [si]
        sub cx, dx
        jae .pad
        xor cx, cx
.pad:   call writeSpaces
        mov cx, dx
        jcxz .done
.loop:  inc si
        inc si
        mov al, [si]
        call writeFileByte
        loop .loop
.done:  ret

; rtWriteChar (character, file, width)
rtWriteChar:
        push bp
        mov bp, sp
        mov ax, [bp+8]
        mov [CHAR_CELL], ax
        mov bx, [bp+6]
        mov cx, [bp+4]
        cmp cx, 1
        jbe .char
        dec cx
        call writeSpaces
.char:  mov al, [bp+8]
        call writeFileByte
        pop bp
        ret 6

; rtWriteString (address, file, width)
rtWriteString:
        push bp
        mov bp, sp
        mov si, [bp+8]
writeFieldArguments:
        mov bx, [bp+6]
        mov cx, [bp+4]
        call writeText
        pop bp
        ret 6

; rtWriteBoolean (value, file, width): TRUE for 0, FALSE for any other value.
rtWriteBoolean:
        push bp
        mov bp, sp
        mov si, TRUE_STRING
        cmp word [bp+8], 0
        je writeFieldArguments
        mov si, FALSE_STRING
        jmp short writeFieldArguments

; rtWriteInteger (value, file, width): decimal text in numberText, then as rtWriteString.
; -32768 negates to itself and is written as the unsigned 32768 after its sign.
rtWriteInteger:
        push bp
        mov bp, sp
        cld
        mov ax, [bp+8]
        mov di, NUMBER_TEXT + 2
        or ax, ax
        jns .positive
        push ax
        mov ax, '-'
        stosw
        pop ax
        neg ax
.positive:
        mov cx, 10
        xor bx, bx
.divide:
        xor dx, dx
        div cx
        push dx
        inc bx
        or ax, ax
        jnz .divide
.digit: pop ax
        add al, '0'
        stosw
        dec bx
        jnz .digit
        xchg ax, di
        sub ax, NUMBER_TEXT + 2
        shr ax, 1
        mov [NUMBER_TEXT], ax
        mov si, NUMBER_TEXT
        jmp short writeFieldArguments

; rtWriteLineEnd (file): CR, LF.
rtWriteLineEnd:
        mov bx, sp
        mov bx, [bx+2]
        mov al, 0Dh
        call writeFileByte
        mov al, 0Ah
        call writeFileByte
        ret 2

; --- reading ---------------------------------------------------------------------------------

; readNextChar: one byte from the handle of the record at BX into its lookahead, and the flags.
; Changes AX and the flags only.
readNextChar:
        push cx
        push dx
        and byte [bx+FR_FLAGS], ~(FILE_EOLN | FILE_READ_FAILED) & 0FFh
        lea dx, [bx+FR_LOOKAHEAD]
        mov cx, 1
        push bx
        mov bx, [bx+FR_HANDLE]
        mov ah, 3Fh
        int 21h
        pop bx
        jc .failed
        dec ax
        js .ended                       ; nothing read: the input has ended
        jnz .failed
        cmp word [bx+FR_HANDLE], 0
        jne .classify
        push si                         ; debugger screen shown: echo into the held output
        mov si, [HEADER_BLOCK]
        cmp byte [si + 0100h + 12h], 0C3h
        pop si
        jne .classify
        mov al, [bx+FR_LOOKAHEAD]
        call appendTextByte
.classify:
        mov al, [bx+FR_LOOKAHEAD]
        cmp al, 1Ah
        je .ended
        cmp al, 0Dh
        jne .out
        mov al, FILE_EOLN
        jmp short .blank
.ended: mov al, FILE_EOLN | FILE_EOF
.blank: mov byte [bx+FR_LOOKAHEAD], ' '
.flag:  or [bx+FR_FLAGS], al
.out:   pop dx
        pop cx
        ret
.failed:
        mov al, FILE_READ_FAILED
        jmp short .flag

; readCharInto: one character from the file at BX into the byte at DI. Standard input is read
; at the moment of the request; other files deliver their lookahead and read the next one.
; Changes AX and the flags only.
readCharInto:
        cmp word [bx+FR_HANDLE], 0
        jne .file
        test byte [bx+FR_FLAGS], FILE_EOLN
        jz .read
        call readNextChar               ; the line feed after the carriage return
.read:  call readNextChar
        mov al, [bx+FR_LOOKAHEAD]
        mov [di], al
        ret
.file:  mov al, [bx+FR_FLAGS]
        test al, FILE_OPEN
        jz errorNotOpen
        test al, FILE_OUTPUT
        jnz .notInput
        test al, FILE_EOF
        jnz errorPastEnd
        mov al, [bx+FR_LOOKAHEAD]
        mov [di], al
        test byte [bx+FR_FLAGS], FILE_EOLN
        jz .ahead
        call readNextChar
.ahead: jmp readNextChar
.notInput:
        mov al, 3
        jmp raiseError

; rtReadChar (file, address)
rtReadChar:
        push bp
        mov bp, sp
        mov bx, [bp+6]
        mov di, [bp+4]
        call readCharInto
        pop bp
        ret 4

; rtReadString (file, address, size): characters up to the line end or until the variable is
; full. The line end is tested before the count limit, so a console line that exactly fills the
; variable does not take in the blank that stands for its carriage return.
rtReadString:
        push bp
        mov bp, sp
        mov bx, [bp+8]
        mov si, [bp+6]
        mov dx, [bp+4]
        shr dx, 1
        dec dx                          ; the most characters the variable holds
        xor cx, cx
        test byte [bx+FR_FLAGS], FILE_EOF
        jnz errorPastEnd
        test byte [bx+FR_FLAGS], FILE_EOLN
        jnz .store
.loop:  cmp cx, dx
        jge .store
        inc cx
        mov di, cx
        shl di, 1
        add di, si
        mov byte [di+1], 0
        call readCharInto
        test byte [bx+FR_FLAGS], FILE_EOLN
        jz .loop
        cmp word [bx+FR_HANDLE], 0
        jne .store
        dec cx                          ; the blank read for the carriage return
.store: mov [si], cx
        pop bp
        ret 6

errorNotOpen:
        mov al, 1
        jmp raiseError
errorPastEnd:
        mov al, 8
        jmp raiseError

; readIntegerChar: the next character of an integer into the byte at DI and AL; carry set when
; reading stops: the last read failed, or the input has ended inside the number (so a file
; whose last line has no line end still gives its number). An input that ends while blanks are
; being skipped (CH = 0) stops with error 8, on the console as for a file. Inside a number, a
; file whose next character is its line end stops without taking it, so the line end is left
; for EOLN and READLN: READLN(f, n) on a file of one number per line reads every line.
readIntegerChar:
        mov al, [bx+FR_FLAGS]
        test al, FILE_READ_FAILED
        jnz .stop
        test al, FILE_EOF
        jz .notEnded
        or ch, ch
        jz errorPastEnd
.stop:  stc
        ret
.notEnded:
        or ch, ch
        jz .read
        test al, FILE_EOLN
        jz .read
        cmp word [bx+FR_HANDLE], 0
        jne .stop
.read:  call readCharInto
        mov al, [di]
        clc
        ret

; rtReadInteger (file, address): skip blanks, an optional sign, digits up to 32767; the first
; other character ends the number and is consumed. SI is the value, CL the sign, CH is set once
; the number has begun.
rtReadInteger:
        push bp
        mov bp, sp
        mov bx, [bp+6]
        mov di, [bp+4]
        xor si, si
        xor cx, cx
.skip:  call readIntegerChar
        jc .store
        cmp al, ' '
        je .skip
        inc ch
        cmp al, '-'
        jne .plus
        inc cl
        jmp short .next
.plus:  cmp al, '+'
        jne .digit
.next:  call readIntegerChar
        jc .store
.digit: sub al, '0'
        cmp al, 9
        ja .store
        cbw
        xchg ax, si
        mov dx, 10
        imul dx
        jo .tooLarge
        add ax, si
        js .tooLarge
        xchg ax, si
        jmp short .next
.store: xchg ax, si
        or cl, cl
        jz .positive
        neg ax
.positive:
        mov [di], ax
        pop bp
        ret 4
.tooLarge:
        mov al, 9
        jmp raiseError

; rtReadLineEnd (file): the end of READLN. A read that fails while the rest of the line is
; skipped ends the statement, so a failing input can never keep it reading for ever.
rtReadLineEnd:
        push bp
        mov bp, sp
        mov bx, [bp+4]
        lea di, [bx+FR_LOOKAHEAD]
.again: test byte [bx+FR_FLAGS], FILE_READ_FAILED
        jz .ended
        and byte [bx+FR_FLAGS], ~(FILE_EOLN | FILE_READ_FAILED) & 0FFh
        jmp short .done
.ended: test byte [bx+FR_FLAGS], FILE_EOF
        jnz .done
        test byte [bx+FR_FLAGS], FILE_EOLN
        jz .drop
        cmp word [bx+FR_HANDLE], 0
        jne .fileLine
        call readNextChar
        jmp short .done
.fileLine:
        call readCharInto
        jmp short .done
.drop:  call readCharInto
        jmp short .again
.done:  pop bp
        ret 2

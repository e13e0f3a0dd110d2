; The run-time error routine: the hand-off record, then either the return to a debugger or the
; console report and exit code 5; and the messages it prints.

; rtError: AX = error number; never returns to its caller. raiseError: the number in AL.
raiseError:
        cbw
rtError:
        mov dx, ax
        mov bx, 40h                     ; the hand-off record at 0040:00F0
        mov es, bx
        mov di, 0F0h
        cld
        mov ax, 0DCACh
        stosw
        mov ax, [LINE_CELL]
        stosw
        xor ax, ax
        stosw
        xchg ax, dx
        stosw
        push ds
        pop es
        cmp byte [HEADER_RETURN], 0C3h
        je .report
        mov sp, [SAVED_SP]              ; a debugger's far return at 0103h: back to it, AX = n
        ret
.report:
        cmp ax, 15
        jbe .known
        mov al, 15
.known: push ax
        call .here
.here:  pop si
        lea dx, [si+(messageLineEnd-.here)]
        call .print
        lea dx, [si+(messageErrorOnLine-.here)]
        call .print
        mov di, ERROR_FILE              ; the line number goes to standard error
        mov ax, 2
        stosw
        inc ax
        stosw
        push si
        push word [LINE_CELL]
        mov ax, ERROR_FILE
        push ax
        mov ax, 2
        push ax
        call rtWriteInteger
        pop si
        lea dx, [si+(messageLineEnd-.here)]
        call .print
        pop cx
        lea di, [si+(messageNumber0-.here)]
        mov al, '$'
        jcxz .show
.skip:  scasb
        jne .skip
        loop .skip
.show:  mov dx, di
        call .print
        lea dx, [si+(messageLineEnd-.here)]
        call .print
        mov ax, 4C05h
        int 21h
.print: mov ah, 09h
        int 21h
        ret

messageLineEnd:         db 13, 10, '$'
messageErrorOnLine:     db 'error on line #$'
messageNumber0:         db 'message 0$'
                        db '1:file not open$'
                        db '2:file not open for output$'
                        db '3:file not open for input$'
                        db '4:disk full$'
                        db '5:directory full$'
                        db '6:ASSIGN on open file$'
                        db '7:0-length filename$'
                        db '8:read past end of file$'
                        db '9:read integer too large$'
                        db '10:not used$'
                        db '11:div by 0$'
                        db '12:string length error$'
                        db '13:index out of range$'
                        db '14:case index out of range$'
                        db '15: $'

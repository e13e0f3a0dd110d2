; TEXT files: ASSIGN, RESET, REWRITE, EOF, EOLN and CLOSE on 72-byte file records.

; rtAssign (file, name): the name's characters as bytes into the record, ended by a zero. A name
; longer than the 63 characters the record holds cannot name a DOS file; the record then keeps
; an empty name, so RESET finds no file and REWRITE stops with error 5, and no other file is
; touched by a cut-down name.
rtAssign:
        push bp
        mov bp, sp
        mov bx, [bp+6]
        test byte [bx+FR_FLAGS], FILE_OPEN
        jnz .open
        mov si, [bp+4]
        mov cx, [si]
        jcxz .empty
        lea di, [bx+FR_NAME]
        cmp cx, FR_NAME_MAX
        ja .tooLong
.copy:  inc si
        inc si
        mov al, [si]
        mov [di], al
        inc di
        loop .copy
.tooLong:
        mov byte [di], 0
        pop bp
        ret 4
.open:  mov al, 6
        jmp raiseError
.empty: mov al, 7
        jmp raiseError

; closeIfOpen: close the handle of the record at BX when the record is open.
closeIfOpen:
        test byte [bx+FR_FLAGS], FILE_OPEN
        jz .done
        push bx
        mov bx, [bx+FR_HANDLE]
        mov ah, 3Eh
        int 21h
        pop bx
.done:  ret

; rtReset (file): open for reading and fetch the first character. A file that cannot be opened
; leaves the record closed with handle 99, EOF and a failed read: the read of the first
; character fails on that handle and, like every read, clears EOLN.
rtReset:
        mov bx, sp
        mov bx, [bx+2]
        call closeIfOpen
        mov word [bx+FR_FLAGS], FILE_OPEN
        cmp byte [bx+FR_NAME], 0
        je .failed
        lea dx, [bx+FR_NAME]
        mov ax, 3D00h
        int 21h
        jc .failed
        mov [bx+FR_HANDLE], ax
        or ax, ax
        jz .done
        call readNextChar
.done:  ret 2
.failed:
        mov word [bx+FR_FLAGS], FILE_EOF | FILE_READ_FAILED
        mov word [bx+FR_HANDLE], 99
        ret 2

; rtRewrite (file): create the file (cut to length 0) for writing. A handle the record still
; holds open is closed first, so repeated REWRITEs do not use up DOS's handles.
rtRewrite:
        mov bx, sp
        mov bx, [bx+2]
        cmp byte [bx+FR_NAME], 0
        je .refused
        call closeIfOpen
        mov word [bx+FR_FLAGS], 0
        lea dx, [bx+FR_NAME]
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc .refused
        mov [bx+FR_HANDLE], ax
        mov word [bx+FR_FLAGS], FILE_OPEN | FILE_OUTPUT
        ret 2
.refused:
        mov al, 5
        jmp raiseError

; rtEof (file), rtEoln (file): AX := TRUE when the flag is set.
rtEof:  mov al, FILE_EOF
        jmp short testFileFlag
rtEoln: mov al, FILE_EOLN
testFileFlag:
        mov bx, sp
        mov bx, [bx+2]
        test [bx+FR_FLAGS], al
        mov ax, 0
        jnz .done
        dec ax
.done:  ret 2

; rtClose (file): when open, clear the flag word and close the handle; the handle stays.
rtClose:
        mov bx, sp
        mov bx, [bx+2]
        test byte [bx+FR_FLAGS], FILE_OPEN
        jz .done
        call closeIfOpen
        mov word [bx+FR_FLAGS], 0
.done:  ret 2

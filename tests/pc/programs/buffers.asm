; Buffered files look as DOS files do: what one handle wrote, another handle of the same file
; reads at once; a duplicate shares the position; a second open, a delete and a create see the
; file whole. The runtime writes and reads one byte per call, so the writes here do too.
org 100h
    jmp start
%include "lib.inc"

; write_bytes: CX bytes from DS:SI to handle BX, one call per byte.
write_bytes:
    push cx
    mov ah, 40h
    mov dx, si
    mov cx, 1
    int 21h
    inc si
    pop cx
    loop write_bytes
    ret

; read_show: reads up to 40 bytes from handle BX, prints the count and the bytes in brackets.
read_show:
    mov ah, 3Fh
    mov cx, 40
    mov dx, buffer
    int 21h
    call print_result
    mov cx, ax
    mov si, buffer
    mov dl, '['
    mov ah, 02h
    int 21h
    jcxz .done
.next:
    mov dl, [si]
    int 21h
    inc si
    loop .next
.done:
    mov dl, ']'
    int 21h
    call newline
    ret

start:
    mov ah, 3Ch             ; create A.TXT: handle 5 writes
    xor cx, cx
    mov dx, nameA
    int 21h
    mov [writer], ax
    mov ax, 3D00h           ; open it again for reading: handle 6
    mov dx, nameA
    int 21h
    mov [reader], ax
    mov bx, [writer]
    mov si, hello
    mov cx, 5
    call write_bytes
    mov bx, [reader]
    call read_show          ; 0005 0 [hello]: a read through another handle sees the writes
    mov bx, [reader]
    call read_show          ; 0000 0 []: the end
    mov bx, [writer]
    mov si, world
    mov cx, 6
    call write_bytes
    mov bx, [reader]
    call read_show          ; 0006 0 [ world]: more writes after the reader was at the end
    mov ah, 45h             ; a duplicate of the writer shares its position
    mov bx, [writer]
    int 21h
    mov bx, ax
    mov si, bang
    mov cx, 1
    call write_bytes
    mov ah, 3Eh
    int 21h
    mov ax, 4201h           ; the writer's position after the duplicate's write: 12
    mov bx, [writer]
    xor cx, cx
    xor dx, dx
    int 21h
    call print_result       ; 000C 0
    mov ax, 4200h           ; overwrite the first byte
    xor dx, dx
    int 21h
    mov si, jay
    mov cx, 1
    call write_bytes
    mov ax, 4202h           ; the length counts bytes not yet on disk
    xor cx, cx
    xor dx, dx
    int 21h
    call print_result       ; 000C 0
    mov ax, 3D00h           ; a second open sees the file whole
    mov dx, nameA
    int 21h
    mov bx, ax
    call read_show          ; 000C 0 [Jello world!]
    mov ah, 3Eh
    int 21h
    mov ax, 4200h           ; the first reader at byte 0 sees the new first byte too
    mov bx, [reader]
    xor cx, cx
    xor dx, dx
    int 21h
    mov ah, 3Fh
    mov cx, 1
    mov dx, buffer
    int 21h
    mov dl, [buffer]
    mov ah, 02h
    int 21h
    call newline            ; J
    mov ah, 3Ch             ; create A.TXT again while both handles are open: length 0
    xor cx, cx
    mov dx, nameA
    int 21h
    mov bx, ax
    mov ah, 3Eh
    int 21h
    mov ax, 4200h
    mov bx, [reader]
    xor cx, cx
    xor dx, dx
    int 21h
    call read_show          ; 0000 0 []
    mov bx, [writer]        ; write again, then delete the file while it is open
    mov si, hello
    mov cx, 5
    call write_bytes
    mov ah, 41h
    mov dx, nameA
    int 21h
    mov ax, 3D00h           ; gone: file not found
    mov dx, nameA
    int 21h
    call print_result       ; 0002 1
    mov ah, 3Eh
    mov bx, [writer]
    int 21h
    call print_result       ; 3E.. 0: the close succeeds
    mov ah, 3Eh
    mov bx, [reader]
    int 21h
    mov ah, 3Ch             ; B.TXT written and renamed to C.TXT while open
    xor cx, cx
    mov dx, nameB
    int 21h
    mov [writer], ax
    mov bx, ax
    mov si, hello
    mov cx, 5
    call write_bytes
    mov ah, 56h
    mov dx, nameB
    push ds
    pop es
    mov di, nameC
    int 21h
    call print_result       ; 56.. 0
    mov ax, 3D00h           ; the new name has the whole file
    mov dx, nameC
    int 21h
    mov bx, ax
    call read_show          ; 0005 0 [hello]
    mov ah, 3Eh
    int 21h
    mov ah, 56h             ; the old name is gone
    mov dx, nameB
    mov di, nameD
    int 21h
    call print_result       ; 0002 1
    mov ah, 3Ch             ; a rename never replaces a file
    xor cx, cx
    mov dx, nameD
    int 21h
    mov bx, ax
    mov ah, 3Eh
    int 21h
    mov ah, 56h
    mov dx, nameC
    mov di, nameD
    int 21h
    call print_result       ; 0005 1
    mov ah, 3Eh
    mov bx, [writer]
    int 21h
    call print_result       ; 3E.. 0
    exit 0

nameA: db "A.TXT", 0
nameB: db "B.TXT", 0
nameC: db "C.TXT", 0
nameD: db "D.TXT", 0
hello: db "hello"
world: db " world"
bang: db "!"
jay: db "J"
writer: dw 0
reader: dw 0
buffer: times 40 db 0

; Calls the BIOS and DOS services that read the BIOS data area (keyboard buffer pointers, video
; mode, columns, page, cursors, tick count) a few times over. The fuzz target of the data area
; runs it with random bytes in 0040:0000-00FF.
cpu 8086
org 100h
    mov cx, 3
again:
    push cx
    mov ah, 01h             ; key status, then take one
    int 16h
    jz no_key
    mov ah, 00h
    int 16h
no_key:
    mov ax, 0E41h           ; teletype
    int 10h
    mov ah, 02h             ; cursor outside the screen
    mov bh, 0
    mov dx, 1950h
    int 10h
    mov ax, 0E42h
    int 10h
    mov ax, 0601h           ; scroll the whole screen
    mov bh, 07h
    xor cx, cx
    mov dx, 184Fh
    int 10h
    mov ax, 0958h           ; characters with an attribute
    mov bx, 0007h
    mov cx, 100
    int 10h
    mov ah, 09h             ; console text with escape sequences
    mov dx, text
    int 21h
    mov ah, 0Bh             ; input status
    int 21h
    mov ah, 06h             ; direct console input
    mov dl, 0FFh
    int 21h
    mov ah, 00h             ; tick count
    int 1Ah
    mov ah, 0Fh             ; video state
    int 10h
    mov ah, 08h             ; read the cell at the cursor
    mov bh, 0
    int 10h
    mov ax, 0C01h           ; a dot
    mov cx, 10
    mov dx, 10
    int 10h
    mov ax, 1301h           ; a string
    mov bx, 0007h
    mov cx, 8
    mov dx, 0102h
    push ds
    pop es
    mov bp, text
    int 10h
    pop cx
    loop again
    mov ax, 4C00h
    int 21h
text: db "text", 13, 10, 27, "[2J", 27, "[K", 27, "[6n", 27, "[31;1m", "more", 8, 9, 10, "$"

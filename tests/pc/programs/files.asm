; Files: create, write, close, open, read, seek, delete, and the DOS error numbers.
; (Close and delete leave AX as it was: 3E05h and 410Ch below.)
org 100h
    jmp start
%include "lib.inc"
start:
    mov ah, 3Ch             ; create "sub\DATA.TXT" (the folder exists as "Sub")
    xor cx, cx
    mov dx, nameInSub
    int 21h
    call print_result
    mov bx, ax
    mov ah, 40h
    mov cx, 5
    mov dx, content
    int 21h
    call print_result
    mov ah, 3Eh
    int 21h
    call print_result
    mov ah, 3Dh             ; open it again, as "c:/SUB/data.txt"
    mov al, 0
    mov dx, otherSpelling
    int 21h
    call print_result
    mov bx, ax
    mov ax, 4202h           ; its length
    xor cx, cx
    xor dx, dx
    int 21h
    call print_result
    mov ax, 4200h           ; back to byte 1
    xor cx, cx
    mov dx, 1
    int 21h
    mov ah, 3Fh
    mov cx, 10
    mov dx, buffer
    int 21h
    call print_result       ; 4 bytes read
    mov ah, 40h
    mov bx, 1
    mov cx, 4
    mov dx, buffer
    int 21h
    call newline
    mov ah, 3Fh             ; at the end: 0 bytes
    mov bx, 5
    mov cx, 10
    mov dx, buffer
    int 21h
    call print_result
    mov ah, 40h             ; writing a file opened for reading: access denied
    mov bx, 5
    mov cx, 1
    mov dx, buffer
    int 21h
    call print_result
    mov ah, 3Eh
    mov bx, 5
    int 21h
    mov ah, 3Eh             ; closed twice: invalid handle
    mov bx, 5
    int 21h
    call print_result
    mov ah, 3Dh             ; missing file: 2
    mov al, 0
    mov dx, missing
    int 21h
    call print_result
    mov ah, 3Dh             ; missing folder: 3
    mov al, 0
    mov dx, missingFolder
    int 21h
    call print_result
    mov ah, 3Dh             ; above the root: 3
    mov al, 0
    mov dx, aboveRoot
    int 21h
    call print_result
    mov ah, 3Dh             ; bad access code: 12 (0Ch)
    mov al, 7
    mov dx, nameInSub
    int 21h
    call print_result
    mov ah, 41h             ; delete it
    mov dx, nameInSub
    int 21h
    call print_result
    mov ah, 41h             ; and again: 2
    mov dx, nameInSub
    int 21h
    call print_result
    exit 0
nameInSub db "sub\DATA.TXT", 0
otherSpelling db "c:/SUB/data.txt", 0
missing db "NOSUCH.TXT", 0
missingFolder db "NODIR\X.TXT", 0
aboveRoot db "..\OUTSIDE.TXT", 0
content db "ABCDE"
buffer times 16 db 0

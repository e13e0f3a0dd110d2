; Devices by name: NUL swallows, CON is the console, PRN is the printer; device information.
org 100h
    jmp start
%include "lib.inc"
start:
    mov ax, 3D01h           ; "nul" for writing
    mov dx, nul
    int 21h
    mov bx, ax
    mov ah, 40h
    mov cx, 3
    mov dx, text
    int 21h
    call print_result       ; 3 bytes "written"
    mov ax, 4400h
    int 21h
    mov ax, dx
    call print_result       ; 80C4: a device, the null device
    mov ah, 3Fh             ; reading NUL: nothing
    mov cx, 3
    mov dx, text
    int 21h
    call print_result
    mov ax, 3D02h           ; "c:\dir\con.txt" is the console too
    mov dx, con
    int 21h
    mov bx, ax
    mov ah, 40h
    mov cx, 3
    mov dx, text
    int 21h
    call newline
    mov ax, 4400h           ; handle 1: console device
    mov bx, 1
    int 21h
    mov ax, dx
    call print_result
    mov ax, 4400h           ; handle 4: the printer
    mov bx, 4
    int 21h
    mov ax, dx
    and ax, 0080h
    call print_result
    mov ax, 4407h           ; printer ready
    mov bx, 4
    int 21h
    xor ah, ah
    call print_result
    mov ax, 4400h           ; an unused handle: 6
    mov bx, 15
    int 21h
    call print_result
    exit 0
nul db "nul", 0
con db "c:\dir\con.txt", 0
text db "abc"

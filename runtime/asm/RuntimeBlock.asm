; The run-time block that every program image carries: hook slots, the entry vector and the
; routines. Position-independent 8086 code: runs at 0100h + P for any constant-area size P.
; Routines expect CS = DS = ES = SS as in a .COM program, keep BP, and leave ES equal to DS.
cpu 8086
bits 16
org 0
[map symbols MAP_FILE]

%include "Cells.inc"

; Hook slots, patched in memory by a debugger; plain returns in the file.
scopeHookSlot:      times 7 db 0C3h
statementHookSlot:  times 10 db 0C3h
                    db 0C3h

; Entry vector: entry n at 12h + 3n.
entryVector:
        jmp near flushOutput            ; 0
        call flushOutput                ; 1, returns into entry 2's far return
        db 0CBh, 90h, 90h               ; 2 rtFarReturn
        jmp near rtGe                   ; 3
        jmp near rtLt                   ; 4
        jmp near rtLe                   ; 5
        jmp near rtWriteChar            ; 6
        jmp near rtWriteString          ; 7
        jmp near rtWriteBoolean         ; 8
        jmp near rtEq                   ; 9
        jmp near rtWriteInteger         ; 10
        jmp near rtStrCopy              ; 11
        jmp near rtReadChar             ; 12
        jmp near rtReadString           ; 13
        jmp near rtReadInteger          ; 14
        jmp near rtError                ; 15
        jmp near rtReadLineEnd          ; 16
        jmp near rtStrEq                ; 17
        jmp near rtStrNe                ; 18
        jmp near rtStrGt                ; 19
        jmp near rtStrGe                ; 20
        jmp near rtStrLt                ; 21
        jmp near rtStrLe                ; 22
        jmp near rtCharTemp             ; 23
        jmp near rtAssign               ; 24
        jmp near rtReset                ; 25
        jmp near rtRewrite              ; 26
        jmp near rtEof                  ; 27
        jmp near rtEoln                 ; 28
        jmp near rtClose                ; 29
        jmp near rtFill                 ; 30
        jmp near rtWriteLineEnd         ; 31
        jmp near rtNe                   ; 32
        jmp near rtGt                   ; 33
        jmp near rtDraw                 ; 34
        jmp near rtOdd                  ; 35
        jmp near rtKeyPressed           ; 36
        jmp near rtInkey                ; 37
        jmp near rtLength               ; 38
        jmp near rtPos                  ; 39
        jmp near rtSetMode              ; 40
        jmp near rtPalette              ; 41
        jmp near rtBackground           ; 42
        jmp near rtTextType             ; 43
        jmp near rtTextColor            ; 44
        jmp near rtTextBackground       ; 45
        jmp near rtCls                  ; 46
        jmp near rtCursor               ; 47
        jmp near rtConcat               ; 48
        jmp near rtCopy                 ; 49
        jmp near rtDelete               ; 50
        jmp near rtInsert               ; 51
        jmp near rtTone                 ; 52
        jmp near rtIn                   ; 53
        jmp near rtStoreChar            ; 54

%if ($ - $$) != 0B7h
%error "the entry vector does not end at B7h"
%endif

%include "Basic.asm"
%include "TextIO.asm"
%include "Files.asm"
%include "Screen.asm"
%include "Strings.asm"
%include "Errors.asm"

spareStart:
%if ($ - $$) > RUNTIME_LENGTH
%error "the run-time block is longer than 2936 bytes"
%endif
        times RUNTIME_LENGTH - ($ - $$) db 0

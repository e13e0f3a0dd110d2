; Placeholder routines, replaced as they are written.
rtDraw:
        ret 10
rtKeyPressed:
        ret
rtInkey:
        ret
rtSetMode:
        ret 2
rtPalette:
        ret 2
rtBackground:
        ret 2
rtTextType:
        ret 2
rtTextColor:
        ret 2
rtTextBackground:
        ret 2
rtCls:
        ret
rtCursor:
        ret 4
rtTone:
        ret 4

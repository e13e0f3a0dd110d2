; Placeholder routines, replaced as they are written.
rtAssign:
        ret 4
rtReset:
        ret 2
rtRewrite:
        ret 2
rtEof:
        ret 2
rtEoln:
        ret 2
rtClose:
        ret 2

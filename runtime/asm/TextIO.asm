; Placeholder routines, replaced as they are written.
flushOutput:
        ret
rtWriteChar:
        ret 6
rtWriteString:
        ret 6
rtWriteBoolean:
        ret 6
rtWriteInteger:
        ret 6
rtReadChar:
        ret 4
rtReadString:
        ret 6
rtReadInteger:
        ret 4
rtReadLineEnd:
        ret 2
rtWriteLineEnd:
        ret 2

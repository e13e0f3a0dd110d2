; Placeholder routines, replaced as they are written.
rtLength:
        ret 2
rtPos:
        ret 4
rtConcat:
        ret 4
rtCopy:
        ret 8
rtDelete:
        ret 6
rtInsert:
        ret 6
rtStrEq:
        ret 2
rtStrNe:
        ret 2
rtStrGt:
        ret 2
rtStrGe:
        ret 2
rtStrLt:
        ret 2
rtStrLe:
        ret 2

; Placeholder routines, replaced as they are written.
rtError:
        ret

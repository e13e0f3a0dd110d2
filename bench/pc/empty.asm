; The smallest .COM that ends through DOS: for measuring a program's start and end.
        org     100h
        mov     ax, 4C00h
        int     21h

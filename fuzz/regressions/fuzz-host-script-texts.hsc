echo "\x01\x7f\x80\xff\t\r\n\"\\"
F "#" 1 nobuffer # a comment
mesh "a b.obj" "" "\xff"
F null -0
F "" 0x1p3
F "x" nan(1)
mesh 0 0
mesh 000000001 67108864

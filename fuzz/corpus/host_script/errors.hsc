"quoted"
F x
F "x" y
F "x" 1 buffer
F "x" 1 nobuffer more
F "x\q"
F "x\x00"
F "x\x4"
F "open
F "a"b
F a"b
mesh
mesh 1
mesh 1 x
mesh 999999999 1
mesh "f" g
nomesh x
echo x
echo "a" "b"
1F
render "x.psd" 0
render "x.psd" 8193 1
render "x.psd" 5000 5000
render "x.psd" 64 sideways
render x.psd
render "x.psd" front back
render "x.psd" iso up x
render "x.psd" up z top

# every form
Version
LoadOBJFile "a b.obj"
GetOBJGroupInfo "name" 1
GetOBJGroupInfo "name" 1 nobuffer
GetOBJInfo null 0.5
SetMesh3DInfo "maskValue" -7
SetMesh3DInfo "importScaleX" 1e12
F "" nan
F "x" inf
mesh "figure.obj" "legs" "torso"
mesh 13 17
mesh 0 0 "a"
nomesh
masks
creases
echo
echo "a\tb\\c\"d\n\r\x7f\xff"
  F   "x"   2   # comment
	F "#" 1
render "out.psd"
render "a b.psd" 64
render "o.psd" 640 480 iso
render "o.psd" top
render "o.psd" 64 iso up z
render "o.psd" up y
render "o.psd" 8192 2048 bottom # at the pixel limit

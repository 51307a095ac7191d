# Harlune demo: the calls a Kelvane script makes to import examples/figure.obj.
# Run from the repository's top folder (scripts/demo.sh does):
#   build/i386-release/harlune-host examples/demo.hsc
# Each line calls one plug-in function: Name TEXT VALUE (see README.md).

echo "== the library"
Version

echo "== load the figure: the result is its group count"
LoadOBJFile "examples/figure.obj"
GetOBJInfo "vertexCount"
GetOBJInfo "faceCount"
GetOBJInfo "groupCount"
GetOBJInfo "smoothGroupCount"

echo "== groups 1 to 4: name and vertex span"
GetOBJGroupInfo "name" 1
GetOBJGroupInfo "vertexCount" 1
GetOBJGroupInfo "name" 2
GetOBJGroupInfo "vertexCount" 2
GetOBJGroupInfo "name" 3
GetOBJGroupInfo "vertexCount" 3
GetOBJGroupInfo "name" 4
GetOBJGroupInfo "vertexCount" 4
# one past the last group, and a call without an output buffer
GetOBJGroupInfo "name" 5
GetOBJGroupInfo "name" 1 nobuffer

echo "== smoothing groups: their count, then each id as the file numbered it"
GetOBJSmoothGroupInfo "count"
GetOBJSmoothGroupInfo "value" 1
GetOBJSmoothGroupInfo "value" 2
GetOBJSmoothGroupInfo "value" 3

echo "== the host mesh of the same file, with two host groups"
mesh "examples/figure.obj" "body" "head"
masks
creases
# Transfers onto the host mesh and exports of the figure go here, while it is
# loaded; a new section starts with an echo line.

echo "== crease the torso (group 3) where it meets the legs and the head: 8 edges"
SetMesh3DInfo "smoothAll"
SetMesh3DFromOBJGroup "crease" 3
creases

echo "== mask the head (group 4) with 200: one write per corner of its 4 triangles"
SetMesh3DInfo "maskValue" 200
SetMesh3DFromOBJGroup "mask" 4
masks

echo "== a picture of the host mesh after both transfers, seen from the front right above"
# Layers, bottom to top: groups (legs blue, torso green, head violet), shaded
# (multiplied over them), mask (the head red, fading down the torso), creases
# (the torso's two borders); GIMP's composite of them is the merged image.
# The README shows how to look at it: convert 'build/demo/demo.psd[0]' demo.png
render "build/demo/demo.psd" iso

echo "== exports into build/demo: group 4 (head), smoothing group 2 (id 2, the torso), the whole model"
ExportOBJGroup "build/demo/head.obj" 4
ExportOBJSmoothGroup "build/demo/torso.obj" 2
ExportOBJGroup "build/demo/figure.obj" 0
# one past the last group, and a device that is always full: -1
ExportOBJGroup "build/demo/none.obj" 5
ExportOBJGroup "/dev/full" 0

echo "== the positions of the leaning figure (same 13 vertices): 0, then the whole model again"
ReplaceOBJVertices "examples/figure_leaning.obj"
GetOBJInfo "vertexCount"
ExportOBJGroup "build/demo/leaning.obj" 0
# a file that is not there: -2, and the model stays as it is
ReplaceOBJVertices "examples/missing.obj"

echo "== list the examples folder (entries in the platform's order, -3 at the end)"
OpenFolder "examples"
GetFile
GetFile
GetFile
GetFile
GetFile
GetFile
GetFile
CloseFolder

echo "== a file that is not there: -1, the reader's message, and no model"
LoadOBJFile "examples/missing.obj"
GetOBJInfo "vertexCount"

echo "== remove the exports: 0 for each, -1 for the one that was never written"
FileDelete "build/demo/head.obj"
FileDelete "build/demo/torso.obj"
FileDelete "build/demo/figure.obj"
FileDelete "build/demo/leaning.obj"
FileDelete "build/demo/none.obj"

echo "== done"
FreeOBJModel

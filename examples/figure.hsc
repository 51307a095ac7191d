# A first script for harlune-host: load figure.obj, crease the torso's
# borders, mask the head, and draw the host mesh into figure.psd here.
# Copy the examples into a folder of your own and run it there:
#   cp /usr/share/doc/harlune-host/examples/* .
#   harlune-host figure.hsc
#   convert 'figure.psd[0]' figure.png   # the merged picture
# A call's comment gives the result the host prints ("# = 4"); every
# function is described in harlune(7): man 7 harlune.

Version                           # the library's version
LoadOBJFile "figure.obj"          # = 4 groups
GetOBJGroupInfo "name" 1          # = 0, output "legs"
GetOBJGroupInfo "name" 2          # = 0, output "front"
GetOBJGroupInfo "name" 3          # = 0, output "torso"
GetOBJGroupInfo "name" 4          # = 0, output "head"
mesh "figure.obj" "body" "head"   # the host mesh, two host groups
SetMesh3DInfo "smoothAll"         # = 13 faces, no creases
SetMesh3DFromOBJGroup "crease" 3  # = 8: the torso's two borders
SetMesh3DInfo "maskValue" 200     # = 0
SetMesh3DFromOBJGroup "mask" 4    # = 12: the head's vertices
render "figure.psd" iso           # shaded, groups, mask, creases
ExportOBJGroup "head.obj" 4       # = 0, the head as a file of its own
FreeOBJModel                      # = 0

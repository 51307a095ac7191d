# Import the creases of every group: each group's border becomes
# creased edges of the host mesh. Run in a folder that holds figure.obj
# and figure.mtl:   harlune-host creases.hsc
# A call's comment gives the result the host prints ("# = 4").

LoadOBJFile "figure.obj"          # = 4 groups
mesh "figure.obj"                 # the host mesh of the same file
SetMesh3DInfo "smoothAll"         # = 13 faces, their creases cleared
GetOBJGroupInfo "name" 1          # = 0, output "legs"
SetMesh3DFromOBJGroup "crease" 1  # = 4: the legs' top edges
GetOBJGroupInfo "name" 2          # = 0, output "front"
SetMesh3DFromOBJGroup "crease" 2  # = 7: around the front faces
GetOBJGroupInfo "name" 3          # = 0, output "torso"
SetMesh3DFromOBJGroup "crease" 3  # = 8: at the hips and shoulders
GetOBJGroupInfo "name" 4          # = 0, output "head"
SetMesh3DFromOBJGroup "crease" 4  # = 4: the head's base
SetMesh3DFromOBJGroup "crease" 5  # = -1: there are 4 groups
creases                           # the crease byte of every face
FreeOBJModel                      # = 0

# Mask one group: the head's vertices get the mask value 200. Run in a
# folder that holds figure.obj and figure.mtl:   harlune-host mask.hsc
# A call's comment gives the result the host prints ("# = 4").

LoadOBJFile "figure.obj"          # = 4 groups
mesh "figure.obj"                 # the host mesh of the same file
SetMesh3DInfo "maskValue" 200     # = 0, kept for later transfers
SetMesh3DFromOBJGroup "mask" 4    # = 12: 4 triangles, 3 corners each
masks                             # vertices 9 to 13 hold 200
mesh 12 13                        # a host mesh of 12 vertices
SetMesh3DFromOBJGroup "mask" 4    # = -3: the model has 13
nomesh                            # no host mesh at all
SetMesh3DFromOBJGroup "mask" 4    # = -1
FreeOBJModel                      # = 0

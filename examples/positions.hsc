# Export a group, and take positions back from an edited file. Run in
# a folder that holds figure.obj, figure.mtl and figure_leaning.obj:
#   harlune-host positions.hsc
# A call's comment gives the result the host prints ("# = 4").

LoadOBJFile "figure.obj"          # = 4 groups
GetOBJGroupInfo "vertexCount" 4   # = 5: the head spans vertices 9-13
ExportOBJGroup "head.obj" 4       # = 0, its 5 positions and 4 faces
ReplaceOBJVertices "head.obj"     # = -3: 5 positions, the model 13
ExportOBJGroup "edit-me.obj" 0    # = 0, the whole model
# figure_leaning.obj stands for edit-me.obj after an edit elsewhere:
# the same 13 positions in the same order, moved.
ReplaceOBJVertices "figure_leaning.obj"  # = 0
GetOBJInfo "vertexCount"          # = 13: faces and groups stay
ExportOBJGroup "head.obj" 4       # = 0, now with the new positions
ReplaceOBJVertices "missing.obj"  # = -2: no such file, no change
FileDelete "edit-me.obj"          # = 0
FreeOBJModel                      # = 0

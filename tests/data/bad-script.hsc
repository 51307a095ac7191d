# The second line lacks the quotes of its key: nothing may run.
Version
GetOBJInfo vertexCount

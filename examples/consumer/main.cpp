// Reads an OBJ file with the installed library's model class and prints what
// it found: the counts and the names of the groups.
#include <cstdio>

#include "obj/OBJModel.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: harlune-consumer FILE.obj\n");
    return 1;
  }
  WavefrontOBJ::OBJModel model(false);
  if (!model.read(argv[1], false)) {
    std::fprintf(stderr, "harlune-consumer: %s could not be read: %s\n", argv[1], model._message.c_str());
    return 1;
  }
  std::printf("read %s: %u vertices, %u faces, %zu groups\n", argv[1], model.vertexCount(), model.faceCount(),
              model._groupNames.size());
  for (const std::string& name : model._groupNames) std::printf("  group %s\n", name.c_str());
  return 0;
}

// Reads an OBJ file with the model class, prints its counts, and writes a
// 64 x 64 picture, white with a red corner, as figure.psd in the current
// folder.   usage: figure FILE.obj
#include <cstdio>

#include <harlune/image/BitMap.h>
#include <harlune/obj/OBJModel.h>
#include <harlune/system/Colours.h>

int main(int argc, char** argv) {
  WavefrontOBJ::OBJModel model(true);           // small blocks, as the plug-in uses
  if (argc < 2 || !model.read(argv[1], false)) {  // lenient: problems go to _message
    std::fprintf(stderr, "%s\n", argc < 2 ? "usage: figure FILE.obj" : model._message.c_str());
    return 1;
  }
  std::printf("%u vertices, %u faces, %zu groups\n", model.vertexCount(), model.faceCount(),
              model._groupNames.size());

  ABitMap image{};                              // zeroed: owns nothing yet
  if (!image.Allocate(64, 64, 32)) return 1;
  image.Paint(static_cast<long long>(MRGBWord(255, 255, 255)));  // white
  image.Paint(MRGBWord(255, 0, 0), 0, 0, 8, 8);                  // a red corner
  const int saved = image.SavePSD("figure.psd", false, 0);       // 0 on success
  image.Free();
  return saved == 0 ? 0 : 1;
}

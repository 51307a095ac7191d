// A program that links the installed library: it reads an OBJ file with the
// model class, takes the bounding rectangle of the positions' x and y in
// 16.16 fixed point, draws the figure's positions seen from the front into
// an image, marks three corners red, green and blue, and saves the image as a
// PSD file. It prints what it did.
//
//   harlune-consumer FILE.obj [OUT.psd]
#include <cstdio>
#include <vector>

#include <harlune/Version.h>
#include <harlune/geometry/Point.h>
#include <harlune/geometry/Rect.h>
#include <harlune/image/BitMap.h>
#include <harlune/obj/OBJModel.h>
#include <harlune/system/Colours.h>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: harlune-consumer FILE.obj [OUT.psd]\n");
    return 1;
  }
  WavefrontOBJ::OBJModel model(true);
  if (!model.read(argv[1], false)) {
    std::fprintf(stderr, "harlune-consumer: %s could not be read: %s\n", argv[1], model._message.c_str());
    return 1;
  }
  std::printf("Harlune %s\n", HARLUNE_VERSION_STRING);
  std::printf("read %s: %u vertices, %u faces, %zu groups\n", argv[1], model.vertexCount(), model.faceCount(),
              model._groupNames.size());
  for (const std::string& name : model._groupNames) std::printf("  group %s\n", name.c_str());
  if (model.vertexCount() == 0) return 0;

  // The positions' x and y, as fixed-point points, and their bounding box.
  std::vector<APoint> points;
  for (std::uint32_t i = 0; i < model.vertexCount(); ++i) {
    const WavefrontOBJ::OBJVector& v = (*model._vertices)[i];
    points.emplace_back(AVar(v.x), AVar(v.y));
  }
  ARect box;
  box.PointsUnion(points.data(), static_cast<int>(points.size()));
  std::printf("bounding rectangle: x %.4f to %.4f, y %.4f to %.4f\n", box.left.ToFloat(), box.right.ToFloat(),
              box.top.ToFloat(), box.bottom.ToFloat());
  if (argc == 2) return 0;

  // A 64 x 64 image, white, with a black dot at each position (y up). The
  // PSD writer reads MRGB bytes, so the pixels are built with MRGBWord.
  constexpr int kSide = 64;
  ABitMap image;
  image.Reset();
  if (!image.Allocate(kSide, kSide, 32)) {
    std::fprintf(stderr, "harlune-consumer: no memory for the image\n");
    return 1;
  }
  image.Paint(static_cast<long long>(MRGBWord(255, 255, 255)));
  const float w = box.right.ToFloat() - box.left.ToFloat();
  const float h = box.bottom.ToFloat() - box.top.ToFloat();
  for (const APoint& p : points) {
    const int x = w > 0 ? static_cast<int>((p.x.ToFloat() - box.left.ToFloat()) / w * (kSide - 1)) : 0;
    const int y = h > 0 ? static_cast<int>((box.bottom.ToFloat() - p.y.ToFloat()) / h * (kSide - 1)) : 0;
    image.Paint(MRGBWord(0, 0, 0), x, y, 1, 1);
  }
  // Corners of 4 x 4 pixels: red top left, green top right, blue bottom left.
  image.Paint(MRGBWord(255, 0, 0), 0, 0, 4, 4);
  image.Paint(MRGBWord(0, 255, 0), kSide - 4, 0, 4, 4);
  image.Paint(MRGBWord(0, 0, 255), 0, kSide - 4, 4, 4);
  const int saved = image.SavePSD(argv[2], false, 0);
  image.Free();
  if (saved != 0) {
    std::fprintf(stderr, "harlune-consumer: %s could not be written\n", argv[2]);
    return 1;
  }
  std::printf("wrote %s: %d x %d, %zu positions drawn\n", argv[2], kSide, kSide, points.size());
  return 0;
}

// The render command's pictures: what each layer shows of a small mesh
// whose pixels are known, the group colours and the legend, the cameras,
// the fit, the rasteriser's rules, and the coded file read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "host/PackBits.h"
#include "host/Raster.h"
#include "host/Render.h"
#include "image/PSDLoad.h"
#include "tests/unit/ScratchDir.h"

namespace {

using HostRender::kCreasesLayer;
using HostRender::kGroupsLayer;
using HostRender::kMaskLayer;
using HostRender::kShadedLayer;
using HostRender::Picture;
using HostRender::View;
using HostScript::OBJShape;

OBJShape Shape(const std::string& obj) {
  std::istringstream in(obj);
  OBJShape shape;
  HostScript::ReadOBJShape(in, shape);
  return shape;
}

// Red, green, blue (and alpha) of pixel (x, y) of a layer.
struct RGBA {
  int r, g, b, a;
  bool operator==(const RGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& out, const RGBA& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
RGBA At(const Picture& p, const std::vector<std::uint8_t>& layer, int x, int y) {
  const std::uint8_t* q = &layer[4 * (std::size_t(y) * p.width + x)];
  return {q[1], q[2], q[3], q[0]};
}
RGBA Palette(int group) {
  const HostRender::RGB c = HostRender::GroupColour(group);
  return {c.r, c.g, c.b, 255};
}
// a x b / 255, rounded as the render does.
int Scaled(int a, int b) { return (a * b + 127) / 255; }
constexpr RGBA kBackground = {40, 44, 52, 255};

// Two unit quads side by side facing the viewer, "left" then "right"; the
// shared edge is edge 1 of the left quad (corner 2 to corner 3) and runs
// down the middle of the picture.
//   4---5---6
//   | L | R |     y up, z = 0
//   1---2---3
const char kTwoQuads[] =
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
    "g left\nf 1 2 5 4\ng right\nf 2 3 6 5\n";

TEST(HostRender, LayersOfTwoQuads) {
  const OBJShape shape = Shape(kTwoQuads);
  HostRender::HostSamples samples;
  samples.vertexMasks = {0, 255, 0, 0, 0, 0};  // the bottom of the shared edge
  samples.faceCreases = {0x0C, 0x01};          // the shared edge; one bit only draws nothing
  // 100 x 60: a margin of 3 pixels, the mesh 2 x 1 scaled by 47 to 94 x 47,
  // so x 3 to 97 and y 6.5 to 53.5; the shared edge at x = 50. The pixel
  // centres of row 6 lie on the top edge, which covers them; those of row 53
  // on the bottom edge, which does not.
  const Picture p = HostRender::Draw(shape, samples, View::Front, 100, 60);
  ASSERT_EQ(p.width, 100);
  ASSERT_EQ(p.height, 60);
  const auto& groups = p.layers[kGroupsLayer];
  const auto& shaded = p.layers[kShadedLayer];
  const auto& mask = p.layers[kMaskLayer];
  const auto& creases = p.layers[kCreasesLayer];

  // Both quads face the viewer: the grey of a full light.
  const float lit = 1.0f / std::sqrt(0.16f + 0.25f + 1.0f);
  const int grey = int(255 * (0.22f + 0.78f * lit) + 0.5f);
  for (int x : {20, 80}) EXPECT_EQ(At(p, shaded, x, 30), (RGBA{grey, grey, grey, 255})) << x;
  EXPECT_EQ(At(p, groups, 26, 30), Palette(0));
  EXPECT_EQ(At(p, groups, 74, 30), Palette(1));
  // Outside, and just outside the fitted bounds: the background, opaque in
  // groups, transparent above it.
  for (const auto* layer : {&groups, &shaded, &mask}) {
    const RGBA outside = {kBackground.r, kBackground.g, kBackground.b, layer == &groups ? 255 : 0};
    for (const auto& xy : {std::pair{0, 0}, std::pair{2, 30}, std::pair{97, 30}, std::pair{50, 5}, std::pair{50, 53}})
      EXPECT_EQ(At(p, *layer, xy.first, xy.second), outside) << xy.first << ", " << xy.second;
  }
  EXPECT_EQ(At(p, groups, 3, 6), Palette(0));
  EXPECT_EQ(At(p, groups, 96, 52), Palette(1));
  // The border between the groups: a darker line of one pixel (the picture's
  // thickness) down the left quad's last column; none along the silhouette.
  const RGBA left = Palette(0);
  for (int y : {6, 30, 53 - 1})
    EXPECT_EQ(At(p, groups, 49, y), (RGBA{Scaled(left.r, 115), Scaled(left.g, 115), Scaled(left.b, 115), 255})) << y;
  EXPECT_EQ(At(p, groups, 48, 30), Palette(0));
  EXPECT_EQ(At(p, groups, 50, 30), Palette(1));
  EXPECT_EQ(At(p, groups, 3, 30), Palette(0));
  EXPECT_EQ(At(p, groups, 50, 6), Palette(1));

  // Next to the masked corner (x 50, y 53.5) nearly the full tint, nearly
  // 200 of 255 opaque; where the fan triangles have no masked corner, grey
  // and transparent.
  const RGBA tinted = At(p, mask, 50, 52);
  EXPECT_EQ(tinted.r, grey);
  EXPECT_NEAR(tinted.g, grey * 64 / 255, 8);
  EXPECT_NEAR(tinted.b, grey * 32 / 255, 8);
  EXPECT_NEAR(tinted.a, 200, 7);
  EXPECT_EQ(At(p, mask, 3, 6), (RGBA{grey, grey, grey, 0}));
  EXPECT_EQ(At(p, mask, 50, 6), (RGBA{grey, grey, grey, 0}));
  // Half way up the shared edge the mask is half.
  const RGBA half = At(p, mask, 50, 30);
  EXPECT_NEAR(half.g, grey * (255 - 96) / 255, 12);
  EXPECT_NEAR(half.a, 100, 10);
  EXPECT_EQ(At(p, shaded, 50, 30).a, 255);

  // The crease: a line down x = 50 from y 6 to 53, nothing else.
  int covered = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      const RGBA c = At(p, creases, x, y);
      if (!c.a) continue;
      ++covered;
      EXPECT_EQ(c, (RGBA{0, 230, 255, 255})) << x << ", " << y;
      EXPECT_EQ(x, 50) << y;
      EXPECT_TRUE(y >= 6 && y <= 53) << y;
    }
  }
  EXPECT_GE(covered, 47);
  // The merged image: the group colours shaded (unmasked here), then the
  // line over them. The border shows too, shaded and moved towards the mask
  // layer's colour by its opacity.
  EXPECT_EQ(At(p, p.merged, 50, 20), (RGBA{0, 230, 255, 255}));
  EXPECT_EQ(At(p, p.merged, 20, 20), (RGBA{Scaled(left.r, grey), Scaled(left.g, grey), Scaled(left.b, grey), 255}));
  const RGBA border = At(p, groups, 49, 20), tint = At(p, mask, 49, 20);
  const auto mixed = [&](int b, int t) { return (Scaled(b, grey) * (255 - tint.a) + t * tint.a + 127) / 255; };
  EXPECT_GT(tint.a, 0);
  EXPECT_EQ(At(p, p.merged, 49, 20),
            (RGBA{mixed(border.r, tint.r), mixed(border.g, tint.g), mixed(border.b, tint.b), 255}));
  EXPECT_EQ(At(p, p.merged, 0, 0), kBackground);
}

// Near indices get colours far apart: hues a golden angle apart. Group 0
// is a blue.
TEST(HostRender, GroupColoursAreFarApart) {
  using HostRender::GroupColour;
  using HostRender::RGB;
  const RGB first[] = {{90, 157, 224}, {224, 90, 118}, {90, 224, 101}, {140, 90, 224}, {224, 180, 90}, {90, 224, 219}};
  for (std::uint32_t g = 0; g < std::size(first); ++g) EXPECT_EQ(GroupColour(g), first[g]) << g;
  for (std::uint32_t g = 0; g < 1000; ++g) {
    const RGB a = GroupColour(g), b = GroupColour(g + 1);
    const int d = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    EXPECT_GE(d, 150) << g;
  }
}

TEST(HostRender, TheLegendGivesEachGroupItsColour) {
  EXPECT_EQ(HostRender::Legend(Shape(kTwoQuads + std::string("g left right\nf 1 2 5\n"))),
            "    group 1 \"left\" #5a9de0 (90, 157, 224): 2 faces\n"
            "    group 2 \"right\" #e05a76 (224, 90, 118): 1 face\n");
  EXPECT_EQ(HostRender::Legend(Shape("v 0 0 0\nv 1 0 0\nv 0 1 0\ng a b\x7f\nf 1 2 3\n")),
            "    group 1 \"a\" #5a9de0 (90, 157, 224): 1 face\n"
            "    group 2 \"b\\x7f\" #e05a76 (224, 90, 118): no face drawn in it (a face is drawn in its first group)\n");
  std::string many = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int g = 0; g < 67; ++g) many += "g g" + std::to_string(g) + "\nf 1 2 3\n";
  const std::string legend = HostRender::Legend(Shape(many));
  EXPECT_EQ(std::count(legend.begin(), legend.end(), '\n'), 65);
  EXPECT_EQ(legend.substr(legend.size() - 22), "    and 3 more groups\n");
}

// A quad in front of another wins whatever the order of the faces, and the
// back view sees the other one.
TEST(HostRender, TheNearestFaceIsSeen) {
  const std::string near = "g near\nf 1 2 3 4\n", far = "g far\nf 5 6 7 8\n";
  const std::string positions =
      "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
      "v -1 -1 0\nv 2 -1 0\nv 2 2 0\nv -1 2 0\n";
  for (const std::string& faces : {near + far, far + near}) {
    const OBJShape shape = Shape(positions + faces);
    const int nearGroup = shape.groupNames[0] == "near" ? 0 : 1;
    const Picture front = HostRender::Draw(shape, {}, View::Front, 40, 40);
    EXPECT_EQ(At(front, front.layers[kGroupsLayer], 20, 20), Palette(nearGroup)) << faces;
    EXPECT_EQ(At(front, front.layers[kGroupsLayer], 4, 4), Palette(1 - nearGroup)) << faces;
    const Picture back = HostRender::Draw(shape, {}, View::Back, 40, 40);
    EXPECT_EQ(At(back, back.layers[kGroupsLayer], 20, 20), Palette(1 - nearGroup)) << faces;
  }
}

// A z-up model is seen as the y-up one turned upright: its z up, its -y
// towards the front.
TEST(HostRender, CamerasAreRightHandedAndLookFromTheirSide) {
  using HostRender::Up;
  struct Case {
    View view;
    Up up;
    float toward[3];
  };
  const float third = 1 / std::sqrt(3.0f);
  const Case cases[] = {
      {View::Front, Up::Y, {0, 0, 1}},  {View::Back, Up::Y, {0, 0, -1}},   {View::Left, Up::Y, {-1, 0, 0}},
      {View::Right, Up::Y, {1, 0, 0}},  {View::Top, Up::Y, {0, 1, 0}},     {View::Bottom, Up::Y, {0, -1, 0}},
      {View::Iso, Up::Y, {third, third, third}},
      {View::Front, Up::Z, {0, -1, 0}}, {View::Back, Up::Z, {0, 1, 0}},    {View::Left, Up::Z, {-1, 0, 0}},
      {View::Right, Up::Z, {1, 0, 0}},  {View::Top, Up::Z, {0, 0, 1}},     {View::Bottom, Up::Z, {0, 0, -1}},
      {View::Iso, Up::Z, {third, -third, third}},
  };
  for (const Case& c : cases) {
    const HostRender::Camera k = HostRender::CameraOf(c.view, c.up);
    const float* r = k.right;
    const float* u = k.up;
    const float cross[3] = {r[1] * u[2] - r[2] * u[1], r[2] * u[0] - r[0] * u[2], r[0] * u[1] - r[1] * u[0]};
    const std::string name = std::string(HostRender::NameOfView(c.view)) + (c.up == Up::Z ? " up z" : "");
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(k.toward[i], c.toward[i], 1e-6) << name;
      EXPECT_NEAR(cross[i], k.toward[i], 1e-6) << name;
    }
    // The model stands upright in every side view and in iso.
    if (c.view != View::Top && c.view != View::Bottom) {
      EXPECT_GT(k.up[c.up == Up::Z ? 2 : 1], 0.8f) << name;
    }
  }
}

// A wall in the x-z plane of a z-up model, its peak at the top: up z sees
// it from the front, peak up; up y sees it edge on, which draws nothing.
TEST(HostRender, UpZDrawsAZUpModelUpright) {
  const OBJShape shape = Shape("v 0 0 0\nv 2 0 0\nv 2 0 1\nv 1 0 2\nv 0 0 1\nf 1 2 3 4 5\n");
  const Picture upright = HostRender::Draw(shape, {}, View::Front, 40, 40, HostRender::Up::Z);
  EXPECT_EQ(At(upright, upright.layers[kGroupsLayer], 20, 6), Palette(0));   // near the peak
  EXPECT_EQ(At(upright, upright.layers[kGroupsLayer], 4, 35), Palette(0));   // a foot
  EXPECT_EQ(At(upright, upright.layers[kGroupsLayer], 4, 6), kBackground);   // beside the peak
  const Picture edgeOn = HostRender::Draw(shape, {}, View::Front, 40, 40);
  for (std::size_t p = 0; p < 40 * 40; ++p) ASSERT_EQ(edgeOn.layers[kGroupsLayer][4 * p + 1], kBackground.r) << p;
}

// Two triangles that share an edge cover every pixel centre of their square
// once: the pixels on the diagonal belong to one of them only.
TEST(HostRender, SharedEdgesCoverEachPixelOnce) {
  using HostRender::ScreenPoint;
  const ScreenPoint a{2, 2, 0}, b{12, 2, 0}, c{12, 12, 0}, d{2, 12, 0};
  const std::uint8_t masks[3] = {0, 0, 0};
  for (const auto& split : {std::pair{0, 2}, std::pair{1, 3}}) {
    const ScreenPoint corners[4] = {a, b, c, d};
    const ScreenPoint first[3] = {corners[split.first], corners[(split.first + 1) % 4], corners[split.second]};
    const ScreenPoint second[3] = {corners[split.second], corners[(split.second + 1) % 4], corners[split.first]};
    HostRender::Frame one(16, 16), two(16, 16);
    HostRender::FillTriangle(one, first, masks, 0);
    HostRender::FillTriangle(two, second, masks, 1);
    int covered = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool inA = one.face[y * 16 + x] == 0, inB = two.face[y * 16 + x] == 1;
        EXPECT_FALSE(inA && inB) << x << ", " << y;
        const bool inside = x >= 2 && x < 12 && y >= 2 && y < 12;
        EXPECT_EQ(inA || inB, inside) << x << ", " << y;
        covered += inA || inB;
      }
    }
    EXPECT_EQ(covered, 100);
  }
}

// Pixel centres that lie exactly on a square's sides: the left and top sides
// own theirs, the right and bottom ones do not, so a square from 2.5 to 6.5
// covers columns and rows 2 to 5, whichever diagonal splits it and whichever
// way its triangles wind.
TEST(HostRender, TheTopLeftRuleOwnsCentresOnTheLeftAndTopSides) {
  using HostRender::ScreenPoint;
  const ScreenPoint a{2.5f, 2.5f, 0}, b{6.5f, 2.5f, 0}, c{6.5f, 6.5f, 0}, d{2.5f, 6.5f, 0};
  const std::uint8_t masks[3] = {0, 0, 0};
  struct Case {
    const char* name;
    ScreenPoint first[3], second[3];
  };
  const Case cases[] = {
      {"a-c diagonal, clockwise", {a, b, c}, {c, d, a}},
      {"a-c diagonal, counter-clockwise", {a, c, b}, {c, a, d}},
      {"b-d diagonal, clockwise", {b, c, d}, {d, a, b}},
      {"b-d diagonal, counter-clockwise", {b, d, c}, {d, b, a}},
  };
  for (const Case& k : cases) {
    HostRender::Frame frame(10, 10);
    HostRender::FillTriangle(frame, k.first, masks, 0);
    HostRender::FillTriangle(frame, k.second, masks, 1);
    std::string rows;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) rows += frame.face[y * 10 + x] == HostRender::Frame::kNoFace ? '.' : '#';
      rows += '\n';
    }
    EXPECT_EQ(rows,
              "..........\n"
              "..........\n"
              "..####....\n"
              "..####....\n"
              "..####....\n"
              "..####....\n"
              "..........\n"
              "..........\n"
              "..........\n"
              "..........\n")
        << k.name;
  }
}

// A pentagon is drawn as a fan from its first corner; its crease bits draw
// only edges 0 to 3.
TEST(HostRender, PolygonsAsFansAndTheirFirstFourEdgesCreased) {
  const OBJShape shape = Shape("v 0 0 0\nv 2 0 0\nv 2 2 0\nv 1 3 0\nv 0 2 0\nf 1 2 3 4 5\n");
  HostRender::HostSamples samples;
  samples.faceCreases = {0xFF};
  const Picture p = HostRender::Draw(shape, samples, View::Front, 64, 64);
  // Scale 57.6 / 3 = 19.2: x 12.8 to 51.2, y 3.2 (the tip) to 60.8.
  for (const auto& inside : {std::pair{32, 10}, std::pair{32, 32}, std::pair{15, 50}, std::pair{45, 24}})
    EXPECT_EQ(At(p, p.layers[kGroupsLayer], inside.first, inside.second), Palette(0))
        << inside.first << ", " << inside.second;
  // Edges 0 (bottom), 1 (right) and 3 (tip to upper left) are drawn; edge 4
  // (left side) is not.
  EXPECT_EQ(At(p, p.layers[kCreasesLayer], 32, 60).a, 255);
  EXPECT_EQ(At(p, p.layers[kCreasesLayer], 51, 40).a, 255);
  EXPECT_EQ(At(p, p.layers[kCreasesLayer], 12, 40).a, 0);
  EXPECT_EQ(At(p, p.layers[kGroupsLayer], 13, 40), Palette(0));
}

// PackBits rows as PSD readers decode them: runs of three or more equal
// bytes repeat, all else is literal, and no run holds more than 128 bytes.
TEST(HostRender, PackBitsRowsDecodeToTheirBytes) {
  struct Case {
    std::string row;
    std::string coded;
  };
  const Case cases[] = {
      {"", ""},
      {"a", std::string("\x00" "a", 2)},
      {"ab", std::string("\x01" "ab", 3)},
      {"aab", std::string("\x02" "aab", 4)},
      {"aaab", std::string("\xfe" "a" "\x00" "b", 4)},
      {"abbbc", std::string("\x00" "a" "\xfe" "b" "\x00" "c", 6)},
      {std::string(128, 'z'), std::string("\x81" "z", 2)},
      {std::string(129, 'z'), std::string("\x81" "z" "\x00" "z", 4)},
      {std::string(131, 'z'), std::string("\x81" "z" "\xfe" "z", 4)},
  };
  for (const Case& c : cases) {
    std::string out(HostRender::PackBitsBound(c.row.size()), '?');
    out.resize(HostRender::PackBitsRow(reinterpret_cast<const std::uint8_t*>(c.row.data()), c.row.size(), &out[0]));
    EXPECT_EQ(out, c.coded) << c.row.size() << " bytes: " << c.row.substr(0, 8);
  }
  // Rows without repeats take the bound; mixed rows decode to themselves.
  for (std::size_t n : {1u, 127u, 128u, 129u, 300u, 1024u}) {
    std::vector<std::uint8_t> row(n);
    for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>((i * 7 + i / 5 * 3) % 251);
    for (std::size_t i = n / 3; i < n / 2; ++i) row[i] = 9;  // a run inside
    std::string out(HostRender::PackBitsBound(n), '?');
    out.resize(HostRender::PackBitsRow(row.data(), n, &out[0]));
    EXPECT_LE(out.size(), HostRender::PackBitsBound(n));
    std::vector<std::uint8_t> back(n);
    EXPECT_TRUE(PSD::UnpackRow(reinterpret_cast<const unsigned char*>(out.data()), std::int64_t(out.size()), back.data(),
                               std::int64_t(n), 1))
        << n;
    EXPECT_EQ(back, row) << n;
  }
}

// The coded file reads back, through the library's own reader, as the
// picture: the merged image and the first layer, pixel for pixel.
TEST(HostRender, TheFileReadsBackAsThePicture) {
  const OBJShape shape = Shape(kTwoQuads);
  HostRender::HostSamples samples;
  samples.vertexMasks = {0, 255, 0, 0, 0, 200};
  samples.faceCreases = {0x0C, 0xFF};
  const Picture p = HostRender::Draw(shape, samples, View::Iso, 301, 157);
  TestSupport::ScratchDir dir;
  const std::string path = dir.Path("quads.psd");
  std::string why;
  ASSERT_TRUE(HostRender::WritePSD(p, path, why)) << why;
  // Raw, the file would hold 13 planes of 301 x 157 bytes.
  EXPECT_LT(std::filesystem::file_size(path), 13u * 301 * 157 / 4);

  const auto rgbOf = [](const ABitMap& image, std::size_t i) {
    const auto* q = static_cast<const std::uint8_t*>(image.pixels) + 4 * i;
    return RGBA{q[1], q[2], q[3], 255};
  };
  ABitMap merged{}, first{};
  ASSERT_EQ(merged.LoadPSD(path.c_str(), false, nullptr), 0);
  ASSERT_EQ(first.LoadPSDLayer(path.c_str(), 0, false), 0);
  ASSERT_EQ(merged.width, 301);
  ASSERT_EQ(merged.height, 157);
  ASSERT_EQ(first.width, 301);
  for (std::size_t i = 0; i < 301u * 157u; ++i) {
    const int x = int(i % 301), y = int(i / 301);
    ASSERT_EQ(rgbOf(merged, i), At(p, p.merged, x, y)) << x << ", " << y;
    ASSERT_EQ(rgbOf(first, i), At(p, p.layers[kGroupsLayer], x, y)) << x << ", " << y;
  }
  merged.Free();
  first.Free();
}

// A layered file decoded from its bytes: each layer's name, blend key,
// opacity and channel planes (ids 0, 1, 2 and -1 for transparency), and the
// merged image's three planes.
struct DecodedLayer {
  std::string name, blend;
  int opacity = 0;
  std::vector<int> channelIds;
  std::vector<std::vector<std::uint8_t>> planes;
};
struct DecodedFile {
  int width = 0, height = 0;
  std::vector<DecodedLayer> layers;
  std::vector<std::vector<std::uint8_t>> merged;
};

// The PackBits rows of a plane: the 2-byte count of row y at table + 2y,
// the rows themselves from rows on.
void UnpackPlane(PSD::Reader& rows, const unsigned char* table, int width, int height,
                 std::vector<std::uint8_t>& plane) {
  plane.assign(std::size_t(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t n = PSD::ReadBigEndian(table + 2 * y, 2);
    const unsigned char* row = rows.Take(n);
    ASSERT_TRUE(row) << "row " << y;
    ASSERT_TRUE(PSD::UnpackRow(row, n, &plane[std::size_t(y) * width], width, 1)) << "row " << y;
  }
}

// Decodes a file as the render writes it: every channel PackBits-coded.
void Decode(std::vector<char>& bytes, DecodedFile& file) {
  PSD::Reader in(bytes.data(), std::int64_t(bytes.size()));
  std::int32_t rows = 0, columns = 0;
  std::uint32_t length = 0;
  in.Skip(14);  // signature, version, reserved, channels
  in.S32(rows);
  in.S32(columns);
  in.Skip(4);  // depth, mode
  in.U32(length);  // colour mode data
  in.Skip(length);
  in.U32(length);  // image resources
  in.Skip(length);
  std::uint32_t sectionLength = 0, infoLength = 0;
  std::int16_t count = 0;
  in.U32(sectionLength);
  const std::int64_t sectionEnd = in.position() + sectionLength;
  in.U32(infoLength);
  in.S16(count);
  ASSERT_TRUE(in.ok());
  file.width = columns;
  file.height = rows;
  std::vector<PSDLayerRecord> records(std::size_t(std::max<std::int16_t>(count, 0)));
  for (PSDLayerRecord& record : records) {
    int remaining = static_cast<int>(in.remaining());
    char* const at = bytes.data() + in.position();
    const char* next = PSDLayerRecordParse(at, remaining, record, nullptr);
    ASSERT_TRUE(next) << "layer record " << file.layers.size();
    in.Skip(next - at);
    DecodedLayer layer;
    layer.name.assign(reinterpret_cast<const char*>(record.name + 1), record.name[0]);
    layer.blend.assign(record.blendKey, 4);
    layer.opacity = record.opacity;
    file.layers.push_back(layer);
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (int k = 0; k < records[i].channelCount; ++k) {
      PSD::Reader block = in.Sub(records[i].channelInfo[k].dataLength);
      std::uint16_t code = 0;
      ASSERT_TRUE(block.U16(code) && code == PSD::kCompressionRLE) << "layer " << i << " channel " << k;
      const unsigned char* table = block.Take(2 * std::int64_t{rows});
      ASSERT_TRUE(table);
      file.layers[i].channelIds.push_back(records[i].channelInfo[k].channelId);
      file.layers[i].planes.emplace_back();
      ASSERT_NO_FATAL_FAILURE(UnpackPlane(block, table, columns, rows, file.layers[i].planes.back()));
    }
  }
  ASSERT_TRUE(in.Seek(sectionEnd));
  std::uint16_t code = 0;
  ASSERT_TRUE(in.U16(code) && code == PSD::kCompressionRLE);
  const unsigned char* tables = in.Take(3 * 2 * std::int64_t{rows});
  ASSERT_TRUE(tables);
  file.merged.resize(3);
  for (int k = 0; k < 3; ++k)
    ASSERT_NO_FATAL_FAILURE(UnpackPlane(in, tables + 2 * k * rows, columns, rows, file.merged[k]));
  EXPECT_EQ(in.remaining(), 0);
}

// A reader that composites the layers (GIMP shows nothing else) sees the
// merged image: composited here from the file's bytes with PSD's blend
// maths for 8-bit channels (multiply: below x layer / 255; then a mix with
// what lies below by the layer's transparency), rounded after each layer,
// apart from the render's own integer steps.
TEST(HostRender, TheLayersCompositeToTheMergedImage) {
  const OBJShape shape = Shape(kTwoQuads);
  HostRender::HostSamples samples;
  samples.vertexMasks = {0, 255, 90, 0, 30, 200};
  samples.faceCreases = {0x0C, 0xFF};
  const Picture p = HostRender::Draw(shape, samples, View::Iso, 301, 157);
  TestSupport::ScratchDir dir;
  const std::string path = dir.Path("quads.psd");
  std::string why;
  ASSERT_TRUE(HostRender::WritePSD(p, path, why)) << why;
  std::ifstream stream(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  DecodedFile file;
  ASSERT_NO_FATAL_FAILURE(Decode(bytes, file));
  ASSERT_EQ(file.width, 301);
  ASSERT_EQ(file.height, 157);

  std::string stack;
  for (const DecodedLayer& layer : file.layers) {
    stack += layer.name + " " + layer.blend + " " + std::to_string(layer.opacity);
    for (int id : layer.channelIds) stack += " " + std::to_string(id);
    stack += "\n";
  }
  ASSERT_EQ(stack,
            "groups norm 255 0 1 2\n"
            "shaded mul  255 0 1 2 -1\n"
            "mask norm 255 0 1 2 -1\n"
            "creases norm 255 0 1 2 -1\n");

  int largest = 0;
  std::size_t partlyMasked = 0, creased = 0;
  for (std::size_t i = 0; i < std::size_t(301) * 157; ++i) {
    for (int k = 0; k < 3; ++k) {
      double value = file.layers[0].planes[k][i];
      for (std::size_t l = 1; l < file.layers.size(); ++l) {
        const double top = file.layers[l].planes[k][i], alpha = file.layers[l].planes[3][i] / 255.0;
        const double blended = file.layers[l].blend == "mul " ? value * top / 255.0 : top;
        value = std::round(value + (blended - value) * alpha);
      }
      largest = std::max(largest, std::abs(int(value) - int(file.merged[k][i])));
    }
    const int maskAlpha = file.layers[2].planes[3][i];
    partlyMasked += maskAlpha > 0 && maskAlpha < 200;
    creased += file.layers[3].planes[3][i] == 255;
  }
  EXPECT_LE(largest, 1);
  // The picture holds what the maths must get right: masks between none and
  // full, and crease lines.
  EXPECT_GT(partlyMasked, 1000u);
  EXPECT_GT(creased, 100u);
}

}  // namespace

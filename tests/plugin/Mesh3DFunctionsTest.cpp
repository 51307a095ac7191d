// The plug-in functions on the host mesh, called by name through the loaded
// library with a host mesh record of the loaded model's size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/plugin/HostMeshBytes.h"
#include "tests/plugin/PluginTestSupport.h"

using namespace MeshTest;

namespace {

// Loads a small grid model into the library, gives it host mesh arrays of matching size and checks
// what the transfer and settings functions do to that mesh, often byte by byte. The fixture writes
// and loads the grid before each test and frees it afterwards. A test then calls functions by name
// and reads the outcome from the return value and from the host's arrays. The model and the mask
// value stay in the library between calls, while the mesh comes in through the table argument.
// Refused calls are checked by comparing bytes before and after.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 3 x 3 grid of quads over 16 vertices, row by row. Groups by row ("r0",
// "r1", "r2"), except the middle quad, which is "mid": in first-use order r0,
// r1, mid, r2. Smoothing ids by column, 1 to 3.
std::string GridText() {
  // Vertex (x, y) becomes record y * 4 + x and quad (x, y) face y * 3 + x, both counted from 0.
  // The expected bytes in the tests rely on this order.
  std::string text;
  for (int y = 0; y <= 3; ++y) {
    for (int x = 0; x <= 3; ++x) text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
  }
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      // OBJ indices count from 1. The middle quad has x = y = 1, so a = 6, and its corners 6, 7,
      // 11, 10 are the host's vertices 5, 6, 10, 9.
      const int a = y * 4 + x + 1;
      text += std::string("g ") + (x == 1 && y == 1 ? "mid" : y == 0 ? "r0" : y == 1 ? "r1" : "r2") + "\n";
      text += "s " + std::to_string(x + 1) + "\n";
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 5) + " " +
              std::to_string(a + 4) + "\n";
    }
  }
  return text;
}

class Mesh3DFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is the group count, so 4 also shows that "mid" became a group of its own. If an
    // ASSERT fails here the test body is skipped, but TearDown still runs.
    ASSERT_EQ(::Call("LoadOBJFile", dir_.Write("grid.obj", GridText()).c_str()), 4.0f);
    ASSERT_EQ(::Call("GetOBJInfo", "vertexCount"), 16.0f);
    // The sizes must equal the model's 16 vertices and 9 quads, or the transfers refuse the mesh.
    // 0xEE is the fill that marks mask bytes as untouched.
    SetUpHost(host, 16, 9, 0xEE);
  }
  void TearDown() override { ::Call("FreeOBJModel"); }

  // Hides the global Call and adds this fixture's table. A test that needs a null table or one
  // without a mesh has to use ::Call.
  float Call(const char* function, const char* text, double value, char* output = nullptr) {
    return ::Call(function, text, value, output, host.Table());
  }
  std::vector<unsigned char> AllBytes() {
    // Joins the two arrays the transfers write, so one comparison catches a stray write to either.
    // It is a copy of the present state: take it after any SetArray.
    std::vector<unsigned char> all = Bytes(host, AMash3DDXF::kFaceCreases);
    const std::vector<unsigned char> attributes = Bytes(host, AMash3DDXF::kVertexAttributes);
    all.insert(all.end(), attributes.begin(), attributes.end());
    return all;
  }

  TempDir dir_;
  HostMesh host;
};

TEST_F(Mesh3DFunctions, CreaseAndMaskOneGroup) {
  OutputBuffer name;
  ASSERT_EQ(::Call("GetOBJGroupInfo", "name", 3, name.data()), 0.0f);
  ASSERT_EQ(name.Text(), "mid");
  // A finding is a quad side that borders another group. The middle quad has four of them, which
  // sets all eight bits of its byte.
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "crease", 3), 4.0f);
  EXPECT_EQ(CreaseByte(host, 4), 0xFF);
  EXPECT_EQ(Call("SetMesh3DInfo", "maskValue", 128), 0.0f);
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 3), 4.0f);
  for (std::uint32_t v = 0; v < 16; ++v) {
    EXPECT_EQ(MaskByte(host, v), (v == 5 || v == 6 || v == 9 || v == 10) ? 128 : 0xEE) << v;
  }
  // The middle column: three quads, each bordering both outer columns.
  EXPECT_EQ(Call("SetMesh3DInfo", "smoothAll", 0), 9.0f);
  // Three quads with two bordering sides each give 6. Only half the bits are set, 0xCC instead of
  // 0xFF, because sides shared within the column are no creases. The zeros expected for the outer
  // columns rely on smoothAll before this.
  EXPECT_EQ(Call("SetMesh3DFromOBJSmoothGroup", "crease", 2), 6.0f);
  const unsigned char columns[9] = {0, 0xCC, 0, 0, 0xCC, 0, 0, 0xCC, 0};
  for (std::uint32_t f = 0; f < 9; ++f) EXPECT_EQ(CreaseByte(host, f), columns[f]) << f;
  // The result counts corners, not distinct vertices: 3 quads * 4 corners = 12, though the column
  // has only 8 vertices.
  EXPECT_EQ(Call("SetMesh3DFromOBJSmoothGroup", "mask", 3), 12.0f);
}

TEST_F(Mesh3DFunctions, IndexIsOneBasedUpToTheCount) {
  struct Case {
    double value;
    float group;   // crease findings of SetMesh3DFromOBJGroup
    float smooth;  // of SetMesh3DFromOBJSmoothGroup
  };
  // r0 and r2 each border other groups along three sides; r1 has two quads with three such sides
  // each, hence 6. With four groups but three smoothing ids, 4 and 4.9 are valid for the group
  // function only.
  const Case cases[] = {
      {1, 3, 3},      {2, 6, 6},       {4, 3, -1},     {4.9, 3, -1}, {3, 4, 3}, {3.5, 4, 3},
      {5, -1, -1},    {0.5, -1, -1},   {0, -1, -1},    {-2, -1, -1}, {kNaN, -1, -1},
      {1e10, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "crease", c.value), c.group) << c.value;
    EXPECT_EQ(Call("SetMesh3DFromOBJSmoothGroup", "crease", c.value), c.smooth) << c.value;
  }
  // Below 1 truncates to index 0, which only the transfer rejects: a vertex
  // count mismatch is found first.
  host.SetArray(AMash3DDXF::kVertexAttributes, 17, 8);
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 0.5), -3.0f);
  EXPECT_EQ(Call("SetMesh3DFromOBJSmoothGroup", "crease", 0.5), -3.0f);
  // 0 and 5 are refused before the vertex counts are compared, so they give -1 even while the
  // mismatch lasts. 0.5 got past that test and met the mismatch, hence -3.
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 0), -1.0f);
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 5), -1.0f);
}

TEST_F(Mesh3DFunctions, VertexCountMismatchWritesNothing) {
  // 16 records of 2 bytes have no room for the mask byte: no array at all,
  // so no vertices either.
  const struct {
    std::uint32_t vertices, size;
  } cases[] = {{15, 8}, {17, 8}, {16, 2}};
  for (const auto& c : cases) {
    host.SetArray(AMash3DDXF::kVertexAttributes, c.vertices, c.size);
    // Taken after SetArray, so only writes by the calls below can make a difference.
    const std::vector<unsigned char> before = AllBytes();
    for (const char* f : {"SetMesh3DFromOBJGroup", "SetMesh3DFromOBJSmoothGroup"}) {
      EXPECT_EQ(Call(f, "mask", 1), -3.0f) << c.vertices << " " << c.size;
      // Creases go to the face array, yet a wrong vertex count stops them too.
      EXPECT_EQ(Call(f, "crease", 1), -3.0f) << c.vertices << " " << c.size;
    }
    EXPECT_EQ(AllBytes(), before);
  }
}

TEST_F(Mesh3DFunctions, CreaseNeedsOneRecordPerFaceMaskDoesNot) {
  // Ten crease records for nine faces: refused with -1, not the -3 of a vertex count mismatch. The
  // mask never needs this array, so it still reports its 12 corners.
  host.SetArray(AMash3DDXF::kFaceCreases, 10, 4);
  const std::vector<unsigned char> before = Bytes(host, AMash3DDXF::kFaceCreases);
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "crease", 1), -1.0f);
  EXPECT_EQ(Call("SetMesh3DFromOBJSmoothGroup", "crease", 1), -1.0f);
  EXPECT_EQ(Bytes(host, AMash3DDXF::kFaceCreases), before);
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 1), 12.0f);
}

TEST_F(Mesh3DFunctions, KeysMatchWholeAndExactly) {
  const char* wrong[] = {"Mask", "mask ", "mas", "masks", "CREASE", "crease\n", "", " crease"};
  const std::vector<unsigned char> before = AllBytes();
  for (const char* key : wrong) {
    EXPECT_EQ(Call("SetMesh3DFromOBJGroup", key, 1), -1.0f) << key;
    EXPECT_EQ(Call("SetMesh3DFromOBJSmoothGroup", key, 1), -1.0f) << key;
  }
  EXPECT_EQ(AllBytes(), before);

  // A known value in the field that the near-miss keys resemble. If "importScaleXY" were matched
  // by its beginning, the 9 passed below would replace this 2.
  host.Record()->SetImportScale(0, 2.0f);
  const char* wrongSettings[] = {"MaskValue", "maskValue ", "smoothall", "importScalex", "importScale",
                                 "importScaleXY", "groupcount", "groupName "};
  for (const char* key : wrongSettings) {
    EXPECT_EQ(Call("SetMesh3DInfo", key, 9), -1.0f) << key;
    EXPECT_EQ(Call("GetMesh3DInfo", key, 0), -1.0f) << key;
  }
  EXPECT_EQ(host.Record()->ImportScale(0), 2.0f);
  EXPECT_EQ(AllBytes(), before);
}

TEST_F(Mesh3DFunctions, NothingWithoutAKeyAModelOrAHostMesh) {
  const char* all[] = {"SetMesh3DInfo", "GetMesh3DInfo", "SetMesh3DFromOBJGroup", "SetMesh3DFromOBJSmoothGroup"};
  void* noMesh[8] = {};
  // A real buffer, so that a missing output cannot be the reason for the -1 of "groupName".
  char name[64];
  for (const char* f : all) {
    EXPECT_EQ(Call(f, nullptr, 1), -1.0f);
    for (const char* key : {"maskValue", "smoothAll", "importScaleX", "groupCount", "groupName", "mask", "crease"}) {
      EXPECT_EQ(::Call(f, key, 1, name, nullptr), -1.0f) << f << " " << key;
      EXPECT_EQ(::Call(f, key, 1, name, noMesh), -1.0f) << f << " " << key;
    }
  }
  // The mask value is not changed without a host mesh.
  EXPECT_EQ(Call("SetMesh3DInfo", "maskValue", 77), 0.0f);
  EXPECT_EQ(::Call("SetMesh3DInfo", "maskValue", 99, nullptr, noMesh), -1.0f);
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 1), 12.0f);
  // The mask value shows only through a mask transfer: 77 here means that the refused 99 was not
  // stored.
  EXPECT_EQ(MaskByte(host, 0), 77);

  ::Call("FreeOBJModel");
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 1), -1.0f);
  EXPECT_EQ(Call("SetMesh3DFromOBJSmoothGroup", "crease", 1), -1.0f);
}

TEST_F(Mesh3DFunctions, MaskValueKeepsTheLowEightBitsOfTheTruncatedValue) {
  struct Case {
    double value;
    unsigned char stored;
  };
  // 300 = 256 + 44 keeps 44, and -129 + 256 = 127. Values beyond 32-bit int give 0 instead of
  // wrapping: the low eight bits of -2147483649 would be 255.
  const Case cases[] = {
      {128, 128}, {300, 44}, {255.9, 255}, {256, 0}, {-1, 255}, {-129, 127}, {-0.9, 0}, {2147483647.0, 255},
      {-2147483648.0, 0}, {2147483648.0, 0}, {-2147483649.0, 0}, {1e300, 0}, {kNaN, 0}, {44.5, 44},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Call("SetMesh3DInfo", "maskValue", c.value), 0.0f);
    EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 3), 4.0f);
    EXPECT_EQ(MaskByte(host, 5), c.stored) << c.value;
  }
}

TEST_F(Mesh3DFunctions, SmoothAllClearsTheCreaseBitsOnly) {
  unsigned char* creases = host.Element(AMash3DDXF::kFaceCreases, 0);
  // Nine records of four bytes, none of them 0, so each cleared byte shows. Only byte 2 of a
  // record may change.
  for (int i = 0; i < 36; ++i) creases[i] = static_cast<unsigned char>(i + 1);
  EXPECT_EQ(Call("SetMesh3DInfo", "smoothAll", 0), 9.0f);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(creases[i], i % 4 == 2 ? 0 : i + 1) << i;
  host.RemoveArray(AMash3DDXF::kFaceCreases);
  EXPECT_EQ(Call("SetMesh3DInfo", "smoothAll", 0), -1.0f);
}

TEST_F(Mesh3DFunctions, ImportScaleAndOffsetRoundTripAsFloats) {
  struct Case {
    const char* key;
    double value;
    bool scale;
    int axis;
  };
  const Case cases[] = {
      {"importScaleX", 2.5, true, 0},     {"importScaleY", 0.1, true, 1},      {"importScaleZ", -3e-5, true, 2},
      {"importOffsetX", 1e6 + 0.3, false, 0}, {"importOffsetY", -0.7, false, 1}, {"importOffsetZ", 1.0 / 3, false, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("SetMesh3DInfo", c.key, c.value), 0.0f) << c.key;
  // Read back only after all six are set, so a setter that overwrote a neighbouring field would be
  // noticed.
  for (const Case& c : cases) {
    // The fields are floats, so the doubles are rounded first: 1e6 + 0.3 is stored as
    // 1000000.3125.
    const float stored = static_cast<float>(c.value);
    EXPECT_EQ(Call("GetMesh3DInfo", c.key, 0), stored) << c.key;
    EXPECT_EQ(c.scale ? host.Record()->ImportScale(c.axis) : host.Record()->ImportOffset(c.axis), stored) << c.key;
  }
  EXPECT_EQ(Call("GetMesh3DInfo", "importScaleY", 0), 0.1f);
  float raw;
  // Reads the Y scale, one float after X, straight from the record's bytes, which checks the
  // layout without the ImportScale accessor.
  std::memcpy(&raw, reinterpret_cast<unsigned char*>(host.Record()) + AMash3DDXF::kImportScale + 4, sizeof raw);
  EXPECT_EQ(raw, 0.1f);
}

TEST_F(Mesh3DFunctions, HostGroupNamesByZeroBasedIndex) {
  host.SetGroupNames({"head", "body", "left arm"});
  EXPECT_EQ(Call("GetMesh3DInfo", "groupCount", 0), 3.0f);
  struct Case {
    double index;
    const char* name;  // null: -1 and nothing copied
  };
  // Truncation is toward zero, so -0.5 counts as index 0 and is accepted, while -1 is not. The
  // count itself, 3, is already out of range.
  const Case cases[] = {{0, "head"},  {1.9, "body"}, {2, "left arm"}, {-0.5, "head"}, {3, nullptr},
                        {-1, nullptr}, {3e9, nullptr}, {kNaN, nullptr}};
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(Call("GetMesh3DInfo", "groupName", c.index, out), c.name ? 0.0f : -1.0f) << c.index;
    // For "head" that is five bytes with the NUL, then eleven untouched 'x': nothing may be
    // written past the terminator.
    const std::string expected = c.name ? std::string(c.name) + '\0' : std::string();
    EXPECT_EQ(std::string(out, out + sizeof out), expected + std::string(sizeof out - expected.size(), 'x')) << c.index;
  }
  EXPECT_EQ(Call("GetMesh3DInfo", "groupName", 0, nullptr), -1.0f);

  char out[16];
  for (Loss loss : {Loss::Data, Loss::Block}) {
    // Restores the names that the previous round took away.
    host.SetGroupNames({"head", "body", "left arm"});
    Lose(host, AMash3DDXF::kGroupNames, loss);
    EXPECT_EQ(Call("GetMesh3DInfo", "groupName", 0, out), -1.0f);
    EXPECT_EQ(Call("GetMesh3DInfo", "groupCount", 0), 3.0f);  // the count is in the array header
  }
  host.RemoveArray(AMash3DDXF::kGroupNames);
  EXPECT_EQ(Call("GetMesh3DInfo", "groupName", 0, out), -1.0f);
  EXPECT_EQ(Call("GetMesh3DInfo", "groupCount", 0), -1.0f);
}

}  // namespace

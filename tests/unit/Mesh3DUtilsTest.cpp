#include "plugin/Mesh3DUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "obj/OBJLinkBudget.h"
#include "obj/OBJLinkBuild.h"
#include "plugin/Mesh3DTransfer.h"
#include "tests/unit/MeshFixture.h"

using namespace MeshTest;

namespace {

// Group indices follow first use: face 0 is a ring quad, so "ring" comes first, and "mid", first
// met at face 4, is group 1.
const char* GroupOfRing(std::uint32_t x, std::uint32_t y) { return x == 1 && y == 1 ? "mid" : "ring"; }
std::uint32_t NoId(std::uint32_t, std::uint32_t) { return 0; }

TEST(Mesh3DCrease, QuadBorderedOnEveryEdgeGetsAllBitsAndItsNeighboursKeepTheirs) {
  OBJModel m(true);
  BuildGrid(m, 3, 3, GroupOfRing, NoId);
  HostMesh host;
  SetUpHost(host, m, 0x11);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 0), 4);  // "ring" is group 0
  // Each edge-neighbour of the middle quad gets the bits of its one edge that
  // faces the middle; the corner quads touch it at a vertex only.
  const unsigned char ring[9] = {0x11, 0x11 | 0x30, 0x11, 0x11 | 0x0C, 0x11, 0x11 | 0xC0, 0x11, 0x11 | 0x03, 0x11};
  // Faces run row by row, and edge e of a quad owns the bits 3 << 2e: 0x03 towards lower y, 0x0C
  // right, 0x30 towards higher y, 0xC0 left. Face 1 lies below the middle and meets it with edge
  // 2, so it gets 0x11 | 0x30 = 0x31.
  for (std::uint32_t f = 0; f < 9; ++f) {
    if (f != 4) {
      EXPECT_EQ(CreaseByte(host, f), ring[f]) << f;
    }
  }
  // The middle quad is in the other group, so nothing is written for it although it shares all
  // four edges.
  EXPECT_EQ(CreaseByte(host, 4), 0x11);

  // The refill is needed because crease bits are ORed in and those of the first transfer would
  // still be there.
  SetUpHost(host, m, 0x11);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 1), 4);
  // All four edges of face 4 border the ring: 0x11 | 0x03 | 0x0C | 0x30 | 0xC0 = 0xFF, in byte 2
  // alone.
  const std::vector<unsigned char> mid = {0x11, 0x11, 0xFF, 0x11};
  EXPECT_EQ(std::vector<unsigned char>(host.Element(AMash3DDXF::kFaceCreases, 4),
                                       host.Element(AMash3DDXF::kFaceCreases, 4) + 4),
            mid);
  EXPECT_EQ(CreaseByte(host, 1), 0x11);  // neighbours are not touched
  EXPECT_TRUE(m._links);                 // built by the first transfer and kept
}

// A hexagon (corners 0 to 5) with a triangle on each edge: triangle i shares
// the hexagon's edge i. Triangles in `outside` go into "ring", the others
// into the hexagon's group.
void BuildHexagon(OBJModel& m, const std::vector<std::uint32_t>& outside) {
  // The hexagon goes in first, which makes it face 0 and "hex" group 0 whatever `outside` holds.
  Build(m, 12, {{{0, 1, 2, 3, 4, 5}, {"hex"}}});
  for (std::uint32_t i = 0; i < 6; ++i) {
    const bool out = std::find(outside.begin(), outside.end(), i) != outside.end();
    // The shared edge is listed as i + 1, i, against the hexagon's own direction, so a match has
    // to ignore which way an edge runs. Corner 6 + i belongs to this triangle alone, which leaves
    // its other two edges without a neighbour.
    AddFace(m, {{(i + 1) % 6, i, 6 + i}, {out ? "ring" : "hex"}});
  }
}

TEST(Mesh3DCrease, EdgesFromFourOnAreCountedButHaveNoBits) {
  // Edges 4 and 5 would need bits 8 to 11, which a byte does not have, so they add to the result
  // but not to the bits. With triangles 1 and 4 outside, edge 1 gives 3 << 2 = 0x0C and edge 4
  // nothing: two findings, and the byte is 0x4C.
  struct Case {
    std::vector<std::uint32_t> outside;
    std::int32_t findings;
    unsigned char bits;  // OR 0x40 already set
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5}, 6, 0xFF},
      {{1, 4}, 2, 0x40 | 0x0C},
      {{4, 5}, 2, 0x40},
      {{}, 0, 0x40},
  };
  for (const Case& c : cases) {
    OBJModel m(true);
    BuildHexagon(m, c.outside);
    HostMesh host;
    SetUpHost(host, m, 0x40);
    EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 0), c.findings) << c.outside.size();
    EXPECT_EQ(CreaseByte(host, 0), c.bits) << c.outside.size();
    std::vector<unsigned char> bytes = Bytes(host, AMash3DDXF::kFaceCreases);
    // Putting the fill value back into the byte checked above lets one comparison cover all the
    // others, those of the triangles included.
    bytes[2] = 0x40;
    EXPECT_EQ(bytes, std::vector<unsigned char>(bytes.size(), 0x40)) << "only byte 2 of the hexagon's record";
  }
}

TEST(Mesh3DCrease, AnEdgeSharedWithTwoOutsideFacesCountsTwice) {
  OBJModel m(true);
  Build(m, 6, {{{0, 1, 2, 3}, {"q"}}, {{0, 1, 4}, {"t"}}, {{1, 0, 5}, {"t"}}});
  HostMesh host;
  SetUpHost(host, m);
  // The result counts pairs of an edge and an outside face, not marked edges: edge 0 of the quad
  // meets two "t" triangles and gives 2, while its bits are 3 << 0 = 0x03 as for a single
  // neighbour.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 0), 2);
  EXPECT_EQ(CreaseByte(host, 0), 0x03);
  // Seen from "t": each triangle borders the quad and the other triangle,
  // which is in its own group.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 1), 2);
}

TEST(Mesh3DTransfer, GroupCoveringTheWholeMeshCreasesNothingAndMasksEveryCorner) {
  OBJModel m(true);
  BuildGrid(m, 2, 2, [](std::uint32_t, std::uint32_t) { return "all"; }, NoId);
  HostMesh host;
  SetUpHost(host, m, 0xEE);
  // Inner edges have a neighbour of the same group and rim edges have none, so neither kind
  // counts.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 0), 0);
  EXPECT_EQ(Bytes(host, AMash3DDXF::kFaceCreases), std::vector<unsigned char>(16, 0xEE));

  // The centre vertex is written four times, once for each quad. The value replaces byte 2 and is
  // not ORed in, since 0xEE | 0x44 would have stayed 0xEE.
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(host.Record(), &m, 0, 0x44), 16);  // 4 quads x 4 corners over 9 vertices
  for (std::uint32_t v = 0; v < 9; ++v) {
    const unsigned char* r = host.Element(AMash3DDXF::kVertexAttributes, v);
    EXPECT_EQ(std::vector<unsigned char>(r, r + 8),
              (std::vector<unsigned char>{0xEE, 0xEE, 0x44, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}))
        << v;
  }
}

TEST(Mesh3DMask, CornersWithoutAnAttributeRecordAreNeitherWrittenNorCounted) {
  OBJModel m(true);
  BuildGrid(m, 2, 2, [](std::uint32_t x, std::uint32_t) { return x == 0 ? "left" : "right"; }, NoId);
  HostMesh host;
  SetUpHost(host, 6, m.faceCount());  // vertices 6 to 8 have no record
  // "left" is faces 0 (0 1 4 3) and 2 (3 4 7 6).
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(host.Record(), &m, 0, 9), 6);
  // Face 0 has four corners with a record; face 2 adds 3 and 4, which are written a second time.
  // Hence 6 are counted but four records change.
  const unsigned char expected[6] = {9, 9, 0, 9, 9, 0};
  for (std::uint32_t v = 0; v < 6; ++v) EXPECT_EQ(MaskByte(host, v), expected[v]) << v;
}

TEST(Mesh3DTransfer, FailuresWriteNothingAndBuildNoLinks) {
  // Each case damages one of the two arrays, and the transfers that use the other must still
  // succeed on the same host. Creases need exactly one 4-byte record per face, so 3 or 5 records
  // for 4 faces fail; attribute records only have to reach byte 2.
  struct Case {
    const char* what;
    void (*spoil)(HostMesh&);
    bool creaseFails, maskFails;
  };
  const Case cases[] = {
      {"no crease array", [](HostMesh& h) { Lose(h, AMash3DDXF::kFaceCreases, Loss::Header); }, true, false},
      {"no crease block", [](HostMesh& h) { Lose(h, AMash3DDXF::kFaceCreases, Loss::Block); }, true, false},
      {"no crease data", [](HostMesh& h) { Lose(h, AMash3DDXF::kFaceCreases, Loss::Data); }, true, false},
      {"crease records of 8 bytes", [](HostMesh& h) { h.SetArray(AMash3DDXF::kFaceCreases, 4, 8); }, true, false},
      {"one crease record short", [](HostMesh& h) { h.SetArray(AMash3DDXF::kFaceCreases, 3, 4); }, true, false},
      {"one crease record over", [](HostMesh& h) { h.SetArray(AMash3DDXF::kFaceCreases, 5, 4); }, true, false},
      {"no attribute array", [](HostMesh& h) { Lose(h, AMash3DDXF::kVertexAttributes, Loss::Header); }, false, true},
      {"no attribute block", [](HostMesh& h) { Lose(h, AMash3DDXF::kVertexAttributes, Loss::Block); }, false, true},
      {"no attribute data", [](HostMesh& h) { Lose(h, AMash3DDXF::kVertexAttributes, Loss::Data); }, false, true},
      // Records without room for the mask byte (byte 2) are as good as none.
      {"attribute records of 2 bytes", [](HostMesh& h) { h.SetArray(AMash3DDXF::kVertexAttributes, 9, 2); }, false,
       true},
      {"attribute records of 0 bytes", [](HostMesh& h) { h.SetArray(AMash3DDXF::kVertexAttributes, 9, 0); }, false,
       true},
  };
  for (const Case& c : cases) {
    OBJModel m(true);
    BuildGrid(m, 2, 2, [](std::uint32_t x, std::uint32_t) { return x == 0 ? "left" : "right"; },
              [](std::uint32_t x, std::uint32_t) { return x + 1; });
    HostMesh host;
    SetUpHost(host, m);
    c.spoil(host);
    // Joins both arrays, so that a failing transfer that wrote to either one would show.
    auto bytes = [&] {
      std::vector<unsigned char> all = Bytes(host, AMash3DDXF::kFaceCreases);
      const std::vector<unsigned char> attributes = Bytes(host, AMash3DDXF::kVertexAttributes);
      all.insert(all.end(), attributes.begin(), attributes.end());
      return all;
    };
    const std::vector<unsigned char> before = bytes();
    // The failing transfers first, so that what they would write shows.
    if (c.creaseFails) {
      EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 0), -1) << c.what;
      EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, 0), -1) << c.what;
      // The crease array is checked before the links are built, so a refused transfer does not
      // leave them on the model.
      EXPECT_FALSE(m._links) << c.what;
    }
    if (c.maskFails) {
      EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(host.Record(), &m, 0, 1), -1) << c.what;
      EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(host.Record(), &m, 0, 1), -1) << c.what;
    }
    EXPECT_EQ(bytes(), before) << c.what;
    if (!c.creaseFails) {
      // "left" is faces 0 and 2, and each meets "right" across its edge 1, which gives 2.
      // Smoothing position 0 is id 1, the id of column x = 0, and so selects the same two faces.
      EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 0), 2) << c.what;
      EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, 0), 2) << c.what;
    }
    if (!c.maskFails) {
      EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(host.Record(), &m, 0, 1), 8) << c.what;
      EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(host.Record(), &m, 0, 1), 8) << c.what;
    }
  }

  // The host is intact here and the arguments are what fails: with one group and one smoothing id,
  // index 1 is the first out of range.
  OBJModel m(true);
  BuildGrid(m, 2, 1, [](std::uint32_t, std::uint32_t) { return "g"; }, [](std::uint32_t, std::uint32_t) { return 3u; });
  HostMesh host;
  SetUpHost(host, m);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 1), -1);  // index == group count
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, 1), -1);
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(host.Record(), &m, 1, 1), -1);
  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(host.Record(), &m, 1, 1), -1);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(nullptr, &m, 0), -1);
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(nullptr, &m, 0), -1);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), nullptr, 0), -1);
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(host.Record(), nullptr, 0, 1), -1);
  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(host.Record(), nullptr, 0, 1), -1);
  EXPECT_FALSE(m._links);
  EXPECT_EQ(Bytes(host, AMash3DDXF::kFaceCreases), std::vector<unsigned char>(2 * 4, 0));
  EXPECT_EQ(Bytes(host, AMash3DDXF::kVertexAttributes), std::vector<unsigned char>(6 * 8, 0));
}

TEST(Mesh3DTransfer, SmoothingGroupsByPositionInTheIdTable) {
  OBJModel m(true);
  const std::uint32_t ids[4] = {7, 7, 70000, 3};  // id table: 7, 70000, 3
  BuildGrid(m, 4, 1, [](std::uint32_t, std::uint32_t) { return "all"; },
            [&](std::uint32_t x, std::uint32_t) { return ids[x]; });
  ASSERT_EQ(m._smoothingGroupCount, 3u);
  HostMesh host;
  SetUpHost(host, m);
  // Position 0 is id 7, faces 0 and 1. Face 0 borders just face 1, which has the same id; face 1
  // meets face 2 across its edge 1, so there is one finding with the bits 0x0C.
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, 0), 1);
  const unsigned char first[4] = {0, 0x0C, 0, 0};
  for (std::uint32_t f = 0; f < 4; ++f) EXPECT_EQ(CreaseByte(host, f), first[f]) << f;

  // Position 1 is id 70000, which does not fit in 16 bits. Its one face, 2, has a neighbour with
  // another id on both sides.
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, 1), 2);
  EXPECT_EQ(CreaseByte(host, 2), 0xCC);  // edge 1 to the right, edge 3 to the left
  // Position 3 is past the three entries. That an id 3 exists does not help, because the argument
  // is an index and not an id.
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, 3), -1);

  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(host.Record(), &m, 1, 0x80), 4);  // face 2: 2 3 8 7
  for (std::uint32_t v = 0; v < 10; ++v) EXPECT_EQ(MaskByte(host, v), (v == 2 || v == 3 || v == 7 || v == 8) ? 0x80 : 0) << v;
  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(host.Record(), &m, 3, 0x80), -1);
}

TEST(Mesh3DClearAllCreasing, ClearsByteTwoOfEveryRecordOnly) {
  HostMesh host;
  unsigned char* creases = host.SetArray(AMash3DDXF::kFaceCreases, 10, 4);
  // The start values 0x80 to 0xA7 are nonzero and all different, so a byte cleared or moved by
  // mistake shows.
  for (int i = 0; i < 40; ++i) creases[i] = static_cast<unsigned char>(0x80 + i);
  EXPECT_EQ(Mesh3D_ClearAllCreasing(host.Record()), 10);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(creases[i], i % 4 == 2 ? 0 : 0x80 + i) << i;

  EXPECT_EQ(Mesh3D_ClearAllCreasing(nullptr), -1);
  for (Loss loss : {Loss::Data, Loss::Block, Loss::Header}) {
    HostMesh spoilt;
    spoilt.SetArray(AMash3DDXF::kFaceCreases, 3, 4)[2] = 0xFF;
    Lose(spoilt, AMash3DDXF::kFaceCreases, loss);
    EXPECT_EQ(Mesh3D_ClearAllCreasing(spoilt.Record()), -1);
  }
  // Records must be 4 bytes: with 8-byte ones the call writes nothing, as the kept 0xFF shows.
  HostMesh wide;
  unsigned char* data = wide.SetArray(AMash3DDXF::kFaceCreases, 3, 8);
  data[2] = 0xFF;
  EXPECT_EQ(Mesh3D_ClearAllCreasing(wide.Record()), -1);
  EXPECT_EQ(data[2], 0xFF);
}

TEST(Mesh3DIsLoaded, EveryPresentBlockMustBeAvailable) {
  const std::size_t arrays[] = {AMash3DDXF::kSubdivData, AMash3DDXF::kVertexAttributes,
                                AMash3DDXF::kSecondVertexAttributes, AMash3DDXF::kPointData,
                                AMash3DDXF::kSecondPointData};
  HostMesh empty;
  EXPECT_TRUE(Mesh3D_IsLoaded(empty.Record()));  // absent arrays pass
  EXPECT_FALSE(Mesh3D_IsLoaded(nullptr));

  // Each array is tried in turn while the other four stay available, so the result hangs on the
  // one being changed.
  for (std::size_t at : arrays) {
    struct Case {
      std::uint8_t flags;
      std::uint16_t lock;
      bool loaded;
    };
    // The flag value 8 or a nonzero lock makes a block unavailable. 0xF7 sets the other seven flag
    // bits and passes, and 0x8000 shows that the top bit of the lock counts too.
    const Case cases[] = {{0, 0, true}, {8, 0, false}, {0, 1, false}, {0, 0x8000, false}, {0xF7, 0, true}};
    for (const Case& c : cases) {
      HostMesh host;
      for (std::size_t other : arrays) host.SetArray(other, 2, 8);
      host.SetBlockFlags(at, c.flags, c.lock);
      EXPECT_EQ(Mesh3D_IsLoaded(host.Record()), c.loaded) << std::hex << at << " " << int(c.flags) << " " << c.lock;
    }
    // An array that has lost its block counts as absent, not as unavailable.
    HostMesh blockless;
    blockless.SetArray(at, 2, 8);
    Lose(blockless, at, Loss::Block);
    EXPECT_TRUE(Mesh3D_IsLoaded(blockless.Record())) << std::hex << at;
  }
  // Arrays the check does not look at do not matter.
  HostMesh other;
  other.SetArray(AMash3DDXF::kFaceCreases, 2, 4);
  other.SetBlockFlags(AMash3DDXF::kFaceCreases, 8, 1);
  EXPECT_TRUE(Mesh3D_IsLoaded(other.Record()));
}

TEST(Mesh3DGetVertexAttribCount, CountOfTheAttributeArray) {
  HostMesh host;
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(nullptr), 0u);
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(host.Record()), 0u);
  // The count needs more than 16 bits; cut to 16 it would come out as 4464.
  host.SetArray(AMash3DDXF::kVertexAttributes, 70000, 8);
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(host.Record()), 70000u);
  for (Loss loss : {Loss::Block, Loss::Data}) {
    HostMesh lost;
    lost.SetArray(AMash3DDXF::kVertexAttributes, 5, 8);
    Lose(lost, AMash3DDXF::kVertexAttributes, loss);
    EXPECT_EQ(Mesh3D_GetVertexAttribCount(lost.Record()), 0u);
  }
  // Records too small for the mask byte make the array absent here too, so
  // the plug-in answers as for a missing array.
  for (std::uint32_t size : {0u, 1u, 2u}) {
    HostMesh narrow;
    narrow.SetArray(AMash3DDXF::kVertexAttributes, 5, size);
    EXPECT_EQ(Mesh3D_GetVertexAttribCount(narrow.Record()), 0u) << size;
  }
  HostMesh three;
  three.SetArray(AMash3DDXF::kVertexAttributes, 5, 3);
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(three.Record()), 5u);
}

TEST(Mesh3DMask, RecordsJustLargeEnoughForTheMaskByte) {
  OBJModel m(true);
  BuildGrid(m, 2, 1, [](std::uint32_t, std::uint32_t) { return "g"; }, NoId);
  HostMesh host;
  // In a 3-byte record the mask byte is the last one, so a wider write would spill into the next
  // record. The 8 corners fall on 6 vertices, of which 1 and 4 are written twice.
  unsigned char* records = host.SetArray(AMash3DDXF::kVertexAttributes, 6, 3);
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(host.Record(), &m, 0, 7), 8);
  for (std::uint32_t i = 0; i < 18; ++i) EXPECT_EQ(records[i], i % 3 == 2 ? 7 : 0) << i;
}

// ---------------------------------------------------------------------------
// The crease search done the plain way, through the model's queries, one
// membership scan per candidate: the reference for the fast transfer.

template <typename Handles, typename Outside>
std::int32_t PlainCrease(OBJModel& m, std::vector<unsigned char>& records, Handles handles, Outside outside) {
  // Links that are already there are kept, so lists edited beforehand are searched as they stand.
  if (!m.LinkVertsToFaces()) return -1;
  std::int32_t n = 0;
  for (std::uint32_t f : handles()) {
    const OBJFace& face = (*m._faces)[f];
    for (std::uint32_t e = 0; e < face._vertexCount; ++e) {
      const std::uint32_t a = face._vertexIndices[e];
      const std::uint32_t b = face._vertexIndices[(e + 1) % face._vertexCount];
      // A finding is an outside face in a's list that b's list holds too; an entry repeated in a's
      // list counts again. GetVertToFaceCount answers 0xFFFFFFFF when there are no links; as a
      // signed number that is -1, and the loop does not run.
      for (std::int32_t k = 0; k < static_cast<std::int32_t>(m.GetVertToFaceCount(a)); ++k) {
        const std::uint32_t g = m.GetFaceForVertexIndex(a, k);
        // The range check comes first, because a list may name a face that does not exist and
        // outside(g) may index the face array with it.
        if (!(g < m.faceCount() && g != f && outside(g))) continue;
        for (std::int32_t j = 0; j < static_cast<std::int32_t>(m.GetVertToFaceCount(b)); ++j) {
          if (m.GetFaceForVertexIndex(b, j) == g) {
            // Edge 2 of face 5 sets 3 << 4 = 0x30 in byte 5 * 4 + 2 = 22; edges from 4 on OR in 0
            // but are still counted.
            records[f * 4 + 2] |= e < 4 ? static_cast<unsigned char>(3u << (2 * e)) : 0;
            ++n;
            // Stopping at the first match makes repeats in b's list count once, unlike repeats in
            // a's.
            break;
          }
        }
      }
    }
  }
  return n;
}

// The faces searched come from the group's element list, and a candidate is outside if the model
// does not find it in the group of that name. A face in two groups is thus inside for both.
std::int32_t PlainCreaseGroup(OBJModel& m, std::vector<unsigned char>& records, std::uint32_t groupIndex) {
  const std::string name = m._groupNames[groupIndex];
  return PlainCrease(
      m, records, [&] { return m.getGroupElements(name)._faces; },
      [&](std::uint32_t g) { return !m.IsFaceInGroup(g, name); });
}

// The faces with the id are collected by a full scan in index order. As in the transfer, index is
// a position in the id table.
std::int32_t PlainCreaseSmoothingGroup(OBJModel& m, std::vector<unsigned char>& records, std::uint32_t index) {
  const std::uint32_t id = m._smoothingGroups[index];
  return PlainCrease(
      m, records,
      [&] {
        std::vector<std::uint32_t> faces;
        for (std::uint32_t f = 0; f < m.faceCount(); ++f) {
          if ((*m._faces)[f]._smoothingGroup == id) faces.push_back(f);
        }
        return faces;
      },
      [&](std::uint32_t g) { return (*m._faces)[g]._smoothingGroup != id; });
}

// Faces of 3 to 6 corners (now and then up to 12) over a small pool of
// vertices, so that edges are shared by several faces and vertices carry long
// link lists; faces in no group, one group, or two (possibly the same twice).
void BuildRandomMesh(OBJModel& m, std::mt19937& rng) {
  // Both ends are included, so pick(0, 9) == 0 holds about once in ten draws.
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng); };
  const std::uint32_t pool = pick(6, 40);
  const std::uint32_t faces = pick(10, 120);
  const std::uint32_t groups = pick(1, 5);
  const char* names[] = {"g0", "g1", "g2", "g3", "g4"};
  const std::uint32_t ids[] = {0, 1, 2, 5, 70000};
  Build(m, pool, {});
  for (std::uint32_t i = 0; i < faces; ++i) {
    FaceSpec shape;
    // The loop below takes distinct vertices from the pool, so the number is capped at the pool
    // size: with 6 positions, a draw of 12 would keep it from ending.
    const std::uint32_t corners = std::min(pool, pick(0, 9) == 0 ? pick(7, 12) : pick(3, 6));
    while (shape.corners.size() < corners) {
      const std::uint32_t v = pick(0, pool - 1);
      if (std::find(shape.corners.begin(), shape.corners.end(), v) == shape.corners.end()) shape.corners.push_back(v);
    }
    // Now and then a corner names a position the model does not store.
    if (pick(0, 14) == 0 && shape.corners.size() < 12) shape.corners.push_back(pool + pick(0, 3));
    if (pick(0, 9) != 0) shape.groups.push_back(names[pick(0, groups - 1)]);
    if (pick(0, 4) == 0) shape.groups.push_back(names[pick(0, groups - 1)]);
    shape.smoothing = ids[pick(0, 4)];
    AddFace(m, shape);
  }
}

// Reorders every vertex's link list in place.
void ShuffleLinks(OBJModel& m, std::mt19937& rng) {
  for (std::uint32_t v = 0; v < m._links->size(); ++v) {
    // Pointers to the used slots of the whole chain let entries move between nodes while the node
    // counts, and so the length of the list, stay as they were.
    std::vector<std::uint32_t*> slots;
    for (WavefrontOBJ::OBJLinks* node = &(*m._links)[v]; node; node = node->_next) {
      for (std::uint32_t i = 0; i < node->_count; ++i) slots.push_back(&node->_faces[i]);
    }
    std::vector<std::uint32_t> faces;
    for (std::uint32_t* s : slots) faces.push_back(*s);
    std::shuffle(faces.begin(), faces.end(), rng);
    for (std::size_t i = 0; i < slots.size(); ++i) *slots[i] = faces[i];
  }
}

// Edits the link lists as a caller might: some entries twice, some naming
// no face, some naming a face that does not use the vertex.
void EditLinks(OBJModel& m, std::mt19937& rng) {
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng); };
  for (std::uint32_t v = 0; v < m._links->size(); ++v) {
    WavefrontOBJ::OBJLinks& list = (*m._links)[v];
    // The size test comes first, since size() - 1 would wrap around for an empty list.
    if (list.size() > 0 && pick(0, 2) == 0) list.push_back(list[pick(0, list.size() - 1)]);
    if (pick(0, 4) == 0) list.push_back(m.faceCount() + pick(0, 3));
    if (pick(0, 5) == 0) list.push_back(pick(0, m.faceCount() - 1));
  }
}

TEST(Mesh3DCrease, SameFindingsAndBitsAsThePlainSearchOnRandomMeshes) {
  // The seed is part of the failure text and, with the same standard library, rebuilds the same
  // mesh.
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    OBJModel m(true);
    BuildRandomMesh(m, rng);
    // The links must exist before they can be shuffled, and later calls keep them, so both
    // searches see the same edited lists. The rounds build on each other: lists as built, then
    // shuffled, then shuffled again and edited.
    ASSERT_TRUE(m.LinkVertsToFaces());
    for (int shuffled : {0, 1, 2}) {
      if (shuffled) ShuffleLinks(m, rng);
      if (shuffled == 2) EditLinks(m, rng);
      HostMesh host;
      SetUpHost(host, m);
      unsigned char* records = host.Element(AMash3DDXF::kFaceCreases, 0);
      // Random start bytes show whether bits are ORed in and whether the other three bytes of a
      // record survive. An edge missed where its bits were already set still shows in the count.
      for (std::uint32_t i = 0; i < m.faceCount() * 4; ++i) records[i] = static_cast<unsigned char>(rng());
      // Both copies start equal and gather bits from group to group without a reset. A difference
      // would carry into the later comparisons, which is why those are ASSERTs.
      std::vector<unsigned char> plain(records, records + m.faceCount() * 4);
      for (std::uint32_t g = 0; g < m._groupNames.size(); ++g) {
        const std::int32_t expected = PlainCreaseGroup(m, plain, g);
        EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, g), expected) << seed << " group " << g;
        ASSERT_EQ(Bytes(host, AMash3DDXF::kFaceCreases), plain) << seed << " group " << g << " " << shuffled;
      }
      for (std::uint32_t s = 0; s < m._smoothingGroupCount; ++s) {
        const std::int32_t expected = PlainCreaseSmoothingGroup(m, plain, s);
        EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, s), expected) << seed << " id " << s;
        ASSERT_EQ(Bytes(host, AMash3DDXF::kFaceCreases), plain) << seed << " id " << s << " " << shuffled;
      }
    }
  }
}

// Smoothing ids cut in face order into bands a little shorter than a row,
// as "s" lines every so many faces leave them: every face borders other ids
// above and below and bands end mid-row, so that faces with findings come
// one after another. Every smoothing group and then every group, against
// the plain search, through the exported transfers, on one thread and by a
// plan that takes threads; then again with lists edited in place, each
// still of four entries: one naming no face, one naming a face twice, one
// naming a face away from the vertex.
TEST(Mesh3DCrease, BandsOfAboutARowAsThePlainSearch) {
  constexpr std::uint32_t kW = 30, kH = 10, kBand = 27;
  OBJModel m(true);
  BuildGrid(
      m, kW, kH, [](std::uint32_t, std::uint32_t y) { return y < 5 ? "low" : "high"; },
      [](std::uint32_t x, std::uint32_t y) { return 1 + (y * kW + x) / kBand % 5; });
  ASSERT_TRUE(m.LinkVertsToFaces());
  const Mesh3DTransfer::CreasePlan plan{{4, 16}, 8, 1, 1};
  // Every smoothing group, then every group, on the same host bytes.
  auto all = [&](auto smooth, auto group) {
    HostMesh host;
    SetUpHost(host, m, 0x01);
    std::vector<std::int32_t> results;
    for (std::uint32_t i = 0; i < m._smoothingGroupCount; ++i) results.push_back(smooth(host, i));
    for (std::uint32_t g = 0; g < m._groupNames.size(); ++g) results.push_back(group(host, g));
    return std::make_pair(results, Bytes(host, AMash3DDXF::kFaceCreases));
  };
  for (int edited : {0, 1}) {
    SCOPED_TRACE(edited ? "lists edited" : "lists as built");
    if (edited) {
      const std::uint32_t row = kW + 1;
      (*m._links)[2 * row + 5]._faces[1] = m.faceCount() + 3;
      (*m._links)[3 * row + 9]._faces[2] = (*m._links)[3 * row + 9]._faces[0];
      (*m._links)[6 * row + 20]._faces[3] = 0;
    }
    std::vector<unsigned char> plain;
    const auto expected = all(
        [&](HostMesh& host, std::uint32_t i) {
          plain = Bytes(host, AMash3DDXF::kFaceCreases);
          const std::int32_t n = PlainCreaseSmoothingGroup(m, plain, i);
          std::copy(plain.begin(), plain.end(), host.Element(AMash3DDXF::kFaceCreases, 0));
          return n;
        },
        [&](HostMesh& host, std::uint32_t g) {
          plain = Bytes(host, AMash3DDXF::kFaceCreases);
          const std::int32_t n = PlainCreaseGroup(m, plain, g);
          std::copy(plain.begin(), plain.end(), host.Element(AMash3DDXF::kFaceCreases, 0));
          return n;
        });
    auto exported = all(
        [&](HostMesh& host, std::uint32_t i) { return Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, i); },
        [&](HostMesh& host, std::uint32_t g) { return Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, g); });
    EXPECT_EQ(exported, expected);
    const Mesh3DTransfer::CreasePlan oneThread{{1, 0xFFFFFFFFu}, 0, 0, 0};
    for (const Mesh3DTransfer::CreasePlan& way : {oneThread, plan}) {
      auto shared = all(
          [&](HostMesh& host, std::uint32_t i) {
            return Mesh3DTransfer::CreaseSmoothingGroup(host.Record(), &m, i, way);
          },
          [&](HostMesh& host, std::uint32_t g) { return Mesh3DTransfer::CreaseGroup(host.Record(), &m, g, way); });
      EXPECT_EQ(shared, expected) << "a sample of " << way.sampleItems;
    }
  }
}

// A closed fan of n triangles around vertex 0, triangle i over the rim
// vertices 1 + i and the next, alternately in groups "even" and "odd" and in
// smoothing groups 1 and 2: every triangle borders the other group on its
// two edges at the centre, which all faces share.
void BuildFan(OBJModel& m, std::uint32_t n) {
  // The modulo closes the fan: with n = 4, triangle 3 is 0, 4, 1 and meets triangle 0 along the
  // edge 0-1. n must be even, or the last triangle and the first would both be "even".
  Build(m, n + 1, {});
  for (std::uint32_t i = 0; i < n; ++i) AddFace(m, {{0, 1 + i, 1 + (i + 1) % n}, {i % 2 ? "odd" : "even"}, 1 + i % 2});
}

TEST(Mesh3DCrease, AFanAroundOneSharedVertex) {
  for (std::uint32_t n : {4u, 40u, 1000u}) {
    OBJModel m(true);
    BuildFan(m, n);
    HostMesh host;
    SetUpHost(host, m, 0x40);
    // Half of the n triangles are even, with two findings each, which gives n. Edge 0 leaves the
    // centre and edge 2 returns to it, so the bits are 0x03 | 0x30 = 0x33; edge 1 lies on the rim
    // and has no neighbour.
    EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 0), std::int32_t(n)) << n;
    for (std::uint32_t f = 0; f < n; ++f) ASSERT_EQ(CreaseByte(host, f), f % 2 ? 0x40 : 0x40 | 0x33) << n << " " << f;
    // Smoothing group 2, the odd faces, seen from the other side.
    EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, 1), std::int32_t(n)) << n;
    std::vector<unsigned char> both(4 * n, 0x40);
    for (std::uint32_t f = 0; f < n; ++f) both[4 * f + 2] = 0x73;
    EXPECT_EQ(Bytes(host, AMash3DDXF::kFaceCreases), both) << n;
    // The plain search finds nothing new to set in the finished bytes, yet its count must still be
    // n: findings do not depend on bits that are already there.
    std::vector<unsigned char> plain = Bytes(host, AMash3DDXF::kFaceCreases);
    EXPECT_EQ(PlainCreaseGroup(m, plain, 1), std::int32_t(n));
    EXPECT_EQ(Bytes(host, AMash3DDXF::kFaceCreases), plain);
  }
}

// Lets the link lists have n more overflow nodes; every request after that
// fails, until the budget goes out of scope.
class LinkNodeBudget {
 public:
  // The limit is one global counter, so budgets must not be nested: the inner destructor would
  // lift the outer limit as well.
  explicit LinkNodeBudget(std::uint32_t n) { WavefrontOBJ::gLinkNodesLeft = n; }
  ~LinkNodeBudget() { WavefrontOBJ::gLinkNodesLeft = WavefrontOBJ::kLinkNodesUnlimited; }
  LinkNodeBudget(const LinkNodeBudget&) = delete;
  LinkNodeBudget& operator=(const LinkNodeBudget&) = delete;
};

TEST(Mesh3DCrease, AFailedLinkBuildLeavesNoLinksAndIsTriedAgain) {
  OBJModel m(true);
  BuildFan(m, 40);  // the centre's list needs three overflow nodes
  HostMesh host;
  SetUpHost(host, m);
  {
    // The centre is in all 40 faces: 12 entries fit in its first node and the rest need 12 + 12 +
    // 4. One extra node lasts for 24 entries, so the build fails part way.
    LinkNodeBudget budget(1);
    EXPECT_FALSE(m.LinkVertsToFaces());
    EXPECT_FALSE(m._links);
    EXPECT_EQ(m.GetVertToFaceCount(0), 0xFFFFFFFFu);
    EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 0), -1);
    EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, 0), -1);
    EXPECT_FALSE(m._links);
    EXPECT_EQ(Bytes(host, AMash3DDXF::kFaceCreases), std::vector<unsigned char>(4 * 40, 0));
  }
  // A failure is not remembered: with the limit gone, this transfer builds the links itself.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 0), 40);
  ASSERT_TRUE(m._links);
  EXPECT_EQ(m.GetVertToFaceCount(0), 40u);
  // The rebuilt list is in face order and has no entries left over from the failed build.
  for (std::int32_t k = 0; k < 40; ++k) EXPECT_EQ(m.GetFaceForVertexIndex(0, k), std::uint32_t(k));
  {
    LinkNodeBudget budget(0);  // built links are kept and need nothing more
    EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(host.Record(), &m, 1), 40);
  }
}

// ---------------------------------------------------------------------------
// Work shared out among threads: the same lists, results and bytes as on one
// thread, whatever the chunks (down to chunks of one face).

using WavefrontOBJ::OBJLinkArray;
using WavefrontOBJ::OBJWorkShare;

const OBJWorkShare kShares[] = {{2, 1}, {3, 2}, {4, 3}, {16, 1}, {5, 7}, {3, 64}};
constexpr OBJWorkShare kOneThread{1, 0xFFFFFFFFu};
// Crease plans that decide by the work of a sample: a sample of one entry
// or of several, the rest on threads from any work on or from more than
// these models hold (so on the calling thread).
const Mesh3DTransfer::CreasePlan kPlans[] = {
    {{4, 2}, 1, 1, 1}, {{3, 1}, 5, 8, 4}, {{16, 3}, 7, 1, 2}, {{8, 1}, 3, 1000000, 1}};

// Models with borders, fans, shared vertices, groups of one face and corners
// naming no position: random meshes, a fan whose centre's list runs into
// overflow nodes, and a grid in bands with a group and a smoothing id of
// one face each.
std::vector<std::unique_ptr<OBJModel>> ThreadFixtures() {
  std::vector<std::unique_ptr<OBJModel>> models;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    models.push_back(std::make_unique<OBJModel>(true));
    BuildRandomMesh(*models.back(), rng);
  }
  models.push_back(std::make_unique<OBJModel>(true));
  BuildFan(*models.back(), 101);
  models.push_back(std::make_unique<OBJModel>(true));
  BuildGrid(
      *models.back(), 9, 7,
      [](std::uint32_t x, std::uint32_t y) { return x == 4 && y == 3 ? "one" : y < 3 ? "low" : "high"; },
      [](std::uint32_t x, std::uint32_t y) { return x == 8 && y == 6 ? 9 : 1 + y / 2; });
  return models;
}

std::vector<std::vector<std::uint32_t>> Lists(const OBJLinkArray& links) {
  std::vector<std::vector<std::uint32_t>> lists(links.size());
  for (std::uint32_t v = 0; v < links.size(); ++v) {
    for (std::uint32_t i = 0; i < links[v].size(); ++i) lists[v].push_back(links[v][i]);
  }
  return lists;
}

// Whether the corners kept with the links are those of the faces: a face of
// up to four corners by its indices, a larger one marked for its record.
void ExpectKeptCornersOfTheFaces(const OBJLinkArray& links, const OBJModel& m) {
  using WavefrontOBJ::OBJLinkCorners;
  ASSERT_NE(links._corners, nullptr);
  const OBJLinkCorners& kept = *links._corners;
  ASSERT_EQ(kept.faceCount(), m.faceCount());
  for (std::uint32_t f = 0; f < m.faceCount(); ++f) {
    const WavefrontOBJ::OBJFace& face = (*m._faces)[f];
    const std::uint32_t n = face.cornerCount();
    if (n > OBJLinkCorners::kSlots) {
      EXPECT_EQ(kept.count(f), OBJLinkCorners::kInRecord) << "face " << f;
      continue;
    }
    ASSERT_EQ(kept.count(f), n) << "face " << f;
    EXPECT_TRUE(std::equal(face._vertexIndices, face._vertexIndices + n, kept.vertices(f))) << "face " << f;
  }
}

std::vector<std::vector<std::uint32_t>> ListsFilledBy(const OBJModel& m, const OBJWorkShare& share) {
  OBJLinkArray links(m._vertices->_blockSize);
  EXPECT_TRUE(links.reserve(m.vertexCount()));
  EXPECT_TRUE(WavefrontOBJ::FillLinks(links, *m._faces, share));
  ExpectKeptCornersOfTheFaces(links, m);
  return Lists(links);
}

TEST(Mesh3DThreads, LinkBuildsOnThreadsGiveTheOneThreadLists) {
  for (const auto& m : ThreadFixtures()) {
    const auto one = ListsFilledBy(*m, kOneThread);
    ASSERT_TRUE(m->LinkVertsToFaces());
    EXPECT_EQ(Lists(*m->_links), one);
    for (const OBJWorkShare& share : kShares) {
      EXPECT_EQ(ListsFilledBy(*m, share), one) << share.threads << " threads, chunks of " << share.chunkItems;
    }
  }
}

TEST(Mesh3DThreads, ALinkBuildOnThreadsThatRunsOutOfNodesFails) {
  OBJModel m(true);
  BuildFan(m, 40);  // the centre's list needs three overflow nodes
  for (const OBJWorkShare& share : kShares) {
    LinkNodeBudget budget(1);
    OBJLinkArray links(m._vertices->_blockSize);
    ASSERT_TRUE(links.reserve(m.vertexCount()));
    EXPECT_FALSE(WavefrontOBJ::FillLinks(links, *m._faces, share))
        << share.threads << " threads, chunks of " << share.chunkItems;
  }
}

TEST(Mesh3DThreads, MasksFromTheKeptCornersWriteWhatMasksFromTheRecordsWrite) {
  for (const auto& model : ThreadFixtures()) {
    OBJModel& m = *model;
    HostMesh host;
    SetUpHost(host, m);
    const std::uint32_t groups = static_cast<std::uint32_t>(m._groupNames.size());
    // Every group masked with its own value, then every smoothing group.
    auto maskAll = [&] {
      std::vector<std::int32_t> results;
      for (std::uint32_t g = 0; g < groups; ++g) {
        const auto value = static_cast<std::uint8_t>(g + 1);
        results.push_back(Mesh3DTransfer::MaskGroup(host.Record(), &m, g, value, kShares[1]));
      }
      for (std::uint32_t i = 0; i < m._smoothingGroupCount; ++i) {
        results.push_back(Mesh3DTransfer::MaskSmoothingGroup(host.Record(), &m, i, static_cast<std::uint8_t>(0x80 + i),
                                                             kShares[1]));
      }
      return std::make_pair(results, Bytes(host, AMash3DDXF::kVertexAttributes));
    };
    ASSERT_FALSE(m._links);
    const auto fromRecords = maskAll();
    ASSERT_TRUE(m.LinkVertsToFaces());
    ExpectKeptCornersOfTheFaces(*m._links, m);
    EXPECT_EQ(maskAll(), fromRecords);
  }
}

TEST(Mesh3DThreads, AFaceAddedAfterTheLinkBuildIsReadFromItsRecord) {
  OBJModel m(true);
  Build(m, 8, {{{0, 1, 2}, {"g"}}, {{2, 3, 4}, {"g"}}});
  ASSERT_TRUE(m.LinkVertsToFaces());
  AddFace(m, {{5, 6, 7}, {"g"}});
  HostMesh host;
  SetUpHost(host, m);
  EXPECT_EQ(Mesh3DTransfer::MaskGroup(host.Record(), &m, 0, 0x77, kOneThread), 9);
  for (std::uint32_t v = 0; v < 8; ++v) EXPECT_EQ(host.Element(AMash3DDXF::kVertexAttributes, v)[2], 0x77) << v;
}

// A transfer's result and the bytes of the host array it writes.
struct Outcome {
  std::int32_t result;
  std::vector<unsigned char> bytes;
  bool operator==(const Outcome& o) const { return result == o.result && bytes == o.bytes; }
};

TEST(Mesh3DThreads, TransfersOnThreadsGiveTheOneThreadResultsAndBytes) {
  std::mt19937 rng(77);
  for (const auto& model : ThreadFixtures()) {
    OBJModel& m = *model;
    HostMesh host;
    SetUpHost(host, m);
    const int arrays[2] = {AMash3DDXF::kFaceCreases, AMash3DDXF::kVertexAttributes};
    std::vector<unsigned char> start[2];
    for (int k = 0; k < 2; ++k) {
      unsigned char* bytes = host.Element(arrays[k], 0);
      start[k] = Bytes(host, arrays[k]);
      for (unsigned char& b : start[k]) b = static_cast<unsigned char>(rng());
      std::copy(start[k].begin(), start[k].end(), bytes);
    }
    // Runs one transfer on fresh bytes.
    auto run = [&](int k, auto transfer) {
      std::copy(start[k].begin(), start[k].end(), host.Element(arrays[k], 0));
      const std::int32_t result = transfer();
      return Outcome{result, Bytes(host, arrays[k])};
    };
    for (const OBJWorkShare* share = kShares; share != std::end(kShares); ++share) {
      for (std::uint32_t g = 0; g < m._groupNames.size(); ++g) {
        SCOPED_TRACE(testing::Message() << "group " << g << ", " << share->threads << " threads, chunks of "
                                        << share->chunkItems);
        auto crease = [&](const OBJWorkShare& s) {
          return run(0, [&] { return Mesh3DTransfer::CreaseGroup(host.Record(), &m, g, s); });
        };
        auto mask = [&](const OBJWorkShare& s) {
          return run(1, [&] { return Mesh3DTransfer::MaskGroup(host.Record(), &m, g, 0x5A, s); });
        };
        EXPECT_EQ(crease(*share), crease(kOneThread));
        EXPECT_EQ(mask(*share), mask(kOneThread));
      }
      for (std::uint32_t i = 0; i < m._smoothingGroupCount; ++i) {
        SCOPED_TRACE(testing::Message() << "smoothing group " << i << ", " << share->threads
                                        << " threads, chunks of " << share->chunkItems);
        auto crease = [&](const OBJWorkShare& s) {
          return run(0, [&] { return Mesh3DTransfer::CreaseSmoothingGroup(host.Record(), &m, i, s); });
        };
        auto mask = [&](const OBJWorkShare& s) {
          return run(1, [&] { return Mesh3DTransfer::MaskSmoothingGroup(host.Record(), &m, i, 0xA5, s); });
        };
        EXPECT_EQ(crease(*share), crease(kOneThread));
        EXPECT_EQ(mask(*share), mask(kOneThread));
      }
    }
    for (const Mesh3DTransfer::CreasePlan& plan : kPlans) {
      SCOPED_TRACE(testing::Message() << "a sample of " << plan.sampleItems << ", threads from "
                                      << plan.threadedFromUnits << " units");
      for (std::uint32_t g = 0; g < m._groupNames.size(); ++g) {
        EXPECT_EQ(run(0, [&] { return Mesh3DTransfer::CreaseGroup(host.Record(), &m, g, plan); }),
                  run(0, [&] { return Mesh3DTransfer::CreaseGroup(host.Record(), &m, g, kOneThread); }))
            << "group " << g;
      }
      for (std::uint32_t i = 0; i < m._smoothingGroupCount; ++i) {
        EXPECT_EQ(run(0, [&] { return Mesh3DTransfer::CreaseSmoothingGroup(host.Record(), &m, i, plan); }),
                  run(0, [&] { return Mesh3DTransfer::CreaseSmoothingGroup(host.Record(), &m, i, kOneThread); }))
            << "smoothing group " << i;
      }
    }
    // And the one-thread transfers are those of the plain search.
    for (std::uint32_t g = 0; g < m._groupNames.size(); ++g) {
      std::vector<unsigned char> plain = start[0];
      const std::int32_t expected = PlainCreaseGroup(m, plain, g);
      EXPECT_EQ(run(0, [&] { return Mesh3DTransfer::CreaseGroup(host.Record(), &m, g, kOneThread); }),
                (Outcome{expected, plain}));
    }
  }
}

// A group's list may name faces the model does not store (callers edit it):
// masks and creases skip them as if they were not listed, reading faces from
// their records (before the link build, or with a face added since) and from
// the corners the build kept, on one thread and on several. Among the
// entries, one whose slots would wrap round to face 0's and one far past the
// kept corners' mapping.
TEST(Mesh3DTransfer, ListedFacesPastTheFaceCountAreSkippedOnEveryPath) {
  OBJModel m(true);
  BuildGrid(m, 8, 6, [](std::uint32_t x, std::uint32_t) { return x < 3 ? "left" : "right"; }, NoId);
  const std::uint32_t faces = m.faceCount();
  const std::uint32_t past[] = {faces + 1, faces + 7, 0x40000000u, 0x7FFFFFF0u, 0xFFFFFFFFu};  // a face is added below
  // "listed" names the faces of "left" with entries past the count among
  // them, and more after them than a walk fetches ahead.
  std::uint32_t k = 0;
  for (std::uint32_t f : m.getGroupElements("left")._faces) {
    if (k < 5) m.addFaceToGroup("listed", past[k++]);
    m.addFaceToGroup("listed", f);
  }
  ASSERT_EQ(m._groupNames[0], "left");
  ASSERT_EQ(m._groupNames[2], "listed");
  for (int stage = 0; stage < 3; ++stage) {
    SCOPED_TRACE(stage == 0 ? "before the links" : stage == 1 ? "with the links" : "with a face added since");
    if (stage == 1) {
      ASSERT_TRUE(m.LinkVertsToFaces());
    }
    if (stage == 2) AddFace(m, {{0, 1, 9}, {"right"}});
    for (const OBJWorkShare& share : {kOneThread, kShares[0], kShares[4]}) {
      // Each transfer on a fresh host mesh.
      auto mask = [&](std::uint32_t g) {
        HostMesh host;
        SetUpHost(host, m, 0x01);
        const std::int32_t n = Mesh3DTransfer::MaskGroup(host.Record(), &m, g, 0x80, share);
        return Outcome{n, Bytes(host, AMash3DDXF::kVertexAttributes)};
      };
      auto crease = [&](std::uint32_t g) {
        HostMesh host;
        SetUpHost(host, m, 0x01);
        const std::int32_t n = Mesh3DTransfer::CreaseGroup(host.Record(), &m, g, share);
        return Outcome{n, Bytes(host, AMash3DDXF::kFaceCreases)};
      };
      EXPECT_EQ(mask(0).result, 72);  // 18 quads
      EXPECT_TRUE(mask(2) == mask(0));
      if (stage == 0) continue;  // a crease builds the links
      EXPECT_EQ(crease(0).result, 6);  // the links, built before, do not hold the added face
      EXPECT_TRUE(crease(2) == crease(0));
    }
  }
}

}  // namespace

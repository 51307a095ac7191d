// The faces of each smoothing id as the model keeps them: for every id, the
// faces a full scan finds, whether built on one thread or many; masks,
// creases and exports that walk them give the full scan's counts, bits and
// bytes; and the edits a caller makes afterwards are followed.
#include "obj/OBJSmoothingFaces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "obj/OBJModelWrite.h"
#include "plugin/Mesh3DTransfer.h"
#include "plugin/Mesh3DUtils.h"
#include "tests/unit/FileTestSupport.h"
#include "tests/unit/MeshFixture.h"

using namespace MeshTest;
using WavefrontOBJ::OBJSmoothingFaces;
using WavefrontOBJ::OBJWorkShare;
using WavefrontOBJ::OBJWriteSplit;

namespace {

constexpr OBJWorkShare kOneThread{1, 0xFFFFFFFFu};
const OBJWorkShare kShares[] = {{2, 1}, {3, 7}, {16, 64}, {5, 1000}};

// Faces of 3 to 6 corners over a pool of positions, in runs of one id (as
// "s" lines leave them) or with an id each. The table holds the ids in order
// of first use, as the reader records them, except that some ids stay out
// of it (one of them 0), one id is recorded twice, and a model of many ids
// fills all 256 entries.
void BuildRandomModel(OBJModel& m, std::mt19937& rng, int round) {
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng); };
  const std::uint32_t pool = pick(8, 60);
  Build(m, pool, {});
  const bool many = round % 5 == 4;
  const std::uint32_t ids[] = {0, 1, 2, 9, 70000, 0xFFFFFFFFu, 4, 5};
  const std::uint32_t faces = pick(1, round % 3 == 0 ? 2000 : 200);
  std::uint32_t id = ids[pick(0, 7)];
  for (std::uint32_t i = 0; i < faces; ++i) {
    if (pick(0, round % 2 ? 2 : 40) == 0) id = many ? pick(0, 400) : ids[pick(0, 7)];
    OBJFace face;
    for (std::uint32_t c = 0, n = pick(3, 6); c < n; ++c) face.addVertex(pick(0, pool - 1), 0, 0, false, false);
    face._smoothingGroup = id;
    m.addFace(face);
    m.addFaceToGroup(pick(0, 1) ? "a" : "b", m.faceCount() - 1);
    const bool unrecorded = id == 4 || (id == 0 && round % 4 == 1);
    if (!unrecorded && m._smoothingGroupCount < OBJModel::kMaxSmoothingGroups) NoteSmoothingId(m, id);
  }
  if (round % 7 == 3 && m._smoothingGroupCount > 0 && m._smoothingGroupCount < OBJModel::kMaxSmoothingGroups) {
    m._smoothingGroups[m._smoothingGroupCount] = m._smoothingGroups[0];
    ++m._smoothingGroupCount;
  }
}

std::vector<std::uint32_t> ScannedFaces(const OBJModel& m, std::uint32_t id) {
  std::vector<std::uint32_t> faces;
  for (std::uint32_t f = 0; f < m.faceCount(); ++f) {
    if ((*m._faces)[f]._smoothingGroup == id) faces.push_back(f);
  }
  return faces;
}

// Ids an index must hold (the first ten and the last of the table, and 0),
// and two it holds only when the table does: an id of faces left out of the
// table and one that no face has.
std::vector<std::uint32_t> IdsToAsk(const OBJModel& m) {
  const std::uint32_t n = m._smoothingGroupCount;
  std::vector<std::uint32_t> ids(m._smoothingGroups, m._smoothingGroups + (n < 10 ? n : 10));
  if (n > 10) ids.push_back(m._smoothingGroups[n - 1]);
  ids.insert(ids.end(), {0u, 4u, 12345u});
  return ids;
}

bool InTable(const OBJModel& m, std::uint32_t id) {
  for (std::uint32_t i = 0; i < m._smoothingGroupCount; ++i) {
    if (m._smoothingGroups[i] == id) return true;
  }
  return false;
}

// What the index holds for every id asked, as lists (empty for an id it
// does not hold, marked by a leading 0xFFFFFFFF).
std::vector<std::vector<std::uint32_t>> Held(const OBJSmoothingFaces& index, const std::vector<std::uint32_t>& ids) {
  std::vector<std::vector<std::uint32_t>> held;
  for (std::uint32_t id : ids) {
    OBJSmoothingFaces::Faces faces{nullptr, 0, 0};
    if (!index.FacesWith(id, faces)) {
      held.push_back({0xFFFFFFFFu});
      continue;
    }
    held.emplace_back(faces.faces, faces.faces + faces.count);
  }
  return held;
}

TEST(OBJSmoothingFaces, EveryIdHoldsTheFacesAFullScanFinds) {
  std::mt19937 rng(29);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    OBJModel m(true);
    BuildRandomModel(m, rng, round);
    const std::vector<std::uint32_t> ids = IdsToAsk(m);
    std::vector<std::vector<std::uint32_t>> scanned;
    for (std::uint32_t id : ids) {
      const bool held = id == 0 || InTable(m, id);
      scanned.push_back(held ? ScannedFaces(m, id) : std::vector<std::uint32_t>{0xFFFFFFFFu});
    }
    for (const OBJWorkShare& share : {kOneThread, kShares[0], kShares[1], kShares[2], kShares[3]}) {
      SCOPED_TRACE(testing::Message() << share.threads << " threads, chunks of " << share.chunkItems);
      m._smoothingFaces.reset();
      const OBJSmoothingFaces* index = OBJSmoothingFaces::Of(m, share);
      ASSERT_NE(index, nullptr);
      EXPECT_EQ(OBJSmoothingFaces::Kept(m), index);
      EXPECT_EQ(Held(*index, ids), scanned);
    }
  }
}

// Every corner's vertex with an attribute record, face by face in face
// order, for the faces with the id: the full scan the masks did.
std::int32_t ScannedMask(const OBJModel& m, std::vector<unsigned char>& records, std::uint32_t id,
                         std::uint8_t value) {
  std::int32_t writes = 0;
  for (std::uint32_t f : ScannedFaces(m, id)) {
    const OBJFace& face = (*m._faces)[f];
    for (std::uint32_t c = 0; c < face.cornerCount(); ++c) {
      const std::uint32_t v = face._vertexIndices[c];
      if (v * 8 >= records.size()) continue;
      records[v * 8 + 2] = value;
      ++writes;
    }
  }
  return writes;
}

// Masks by position in the table, fresh bytes each, before and after the
// links (which bring the kept corners), with the faces by id built on one
// thread or many and walked on one or many: the full scan's writes.
TEST(OBJSmoothingFaces, MasksWriteWhatTheFullScanWrites) {
  std::mt19937 rng(31);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    OBJModel m(true);
    BuildRandomModel(m, rng, round);
    HostMesh host;
    SetUpHost(host, m.vertexCount() - 2, m.faceCount());  // two vertices without a record
    std::vector<unsigned char> start = Bytes(host, AMash3DDXF::kVertexAttributes);
    for (unsigned char& b : start) b = static_cast<unsigned char>(rng());
    for (int links = 0; links < 2; ++links) {
      if (links) {
        ASSERT_TRUE(m.LinkVertsToFaces());
      }
      for (const OBJWorkShare& share : {kOneThread, kShares[0], kShares[2]}) {
        m._smoothingFaces.reset();
        ASSERT_NE(OBJSmoothingFaces::Of(m, share), nullptr);
        for (std::uint32_t i = 0; i < m._smoothingGroupCount; i += i < 10 ? 1 : 37) {
          SCOPED_TRACE(testing::Message() << "id " << m._smoothingGroups[i] << ", links " << links << ", "
                                          << share.threads << " threads");
          std::vector<unsigned char> expected = start;
          const std::int32_t writes = ScannedMask(m, expected, m._smoothingGroups[i], 0x99);
          std::copy(start.begin(), start.end(), host.Element(AMash3DDXF::kVertexAttributes, 0));
          EXPECT_EQ(Mesh3DTransfer::MaskSmoothingGroup(host.Record(), &m, i, 0x99, share), writes);
          ASSERT_EQ(Bytes(host, AMash3DDXF::kVertexAttributes), expected);
        }
      }
    }
  }
}

// An export of every id walking the faces by id writes the bytes of the
// export that scans every face (the model keeping none), on one thread and
// on several with pieces of a few faces; an id the index does not hold is
// scanned for.
TEST(OBJSmoothingFaces, ExportsWriteTheBytesOfTheFullScan) {
  const OBJWriteSplit splits[] = {{1, 4096, 4096}, {4, 3, 2}, {8, 5, 3}};
  filetest::ScratchDir dir;
  const std::string path = dir / "s.obj";
  std::mt19937 rng(37);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    OBJModel m(true);
    BuildRandomModel(m, rng, round);
    for (const OBJWriteSplit& split : splits) {
      for (std::uint32_t id : IdsToAsk(m)) {
        SCOPED_TRACE(testing::Message() << "id " << id << ", " << split.threads << " threads");
        m._smoothingFaces.reset();
        std::remove(path.c_str());
        const bool scanned = WavefrontOBJ::WriteOBJSmoothingGroup(m, path.c_str(), id, nullptr, split);
        const std::string scannedText = filetest::ReadAll(path);
        ASSERT_NE(OBJSmoothingFaces::Of(m, OBJWorkShare{split.threads, 5}), nullptr);
        std::remove(path.c_str());
        EXPECT_EQ(WavefrontOBJ::WriteOBJSmoothingGroup(m, path.c_str(), id, nullptr, split), scanned);
        ASSERT_EQ(filetest::ReadAll(path), scannedText);
      }
    }
  }
}

// The model's own export builds the faces by id and keeps them for the
// exports and transfers after it.
TEST(OBJSmoothingFaces, TheModelsExportBuildsTheFacesByIdOnce) {
  OBJModel m(true);
  BuildGrid(m, 4, 2, [](std::uint32_t, std::uint32_t) { return "g"; }, [](std::uint32_t x, std::uint32_t) { return 1 + x % 2; });
  filetest::ScratchDir dir;
  ASSERT_TRUE(m.WriteSmoothingGroup((dir / "s.obj").c_str(), 2, nullptr));
  const OBJSmoothingFaces* index = OBJSmoothingFaces::Kept(m);
  ASSERT_NE(index, nullptr);
  ASSERT_TRUE(m.WriteSmoothingGroup((dir / "s.obj").c_str(), 1, nullptr));
  HostMesh host;
  SetUpHost(host, m);
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(host.Record(), &m, 0), 6);
  EXPECT_EQ(OBJSmoothingFaces::Kept(m), index);
}

// Edits after the build that the model records are followed: faces added, an
// id recorded in the table for a stored face, another face array. A stored
// face given an id the table already holds is followed once the caller
// resets the index.
TEST(OBJSmoothingFaces, EditsAfterTheBuildAreFollowed) {
  OBJModel m(true);
  BuildGrid(m, 4, 2, [](std::uint32_t, std::uint32_t) { return "g"; }, [](std::uint32_t x, std::uint32_t) { return 1 + x % 2; });
  ASSERT_EQ(m._smoothingGroupCount, 2u);  // ids 1 (faces 0, 2, 4, 6) and 2
  auto writes = [&](std::uint32_t index) {
    HostMesh host;
    SetUpHost(host, m);
    return Mesh3D_MaskSmoothingGroupFromOBJ(host.Record(), &m, index, 1);
  };
  EXPECT_EQ(writes(0), 16);
  ASSERT_NE(OBJSmoothingFaces::Kept(m), nullptr);

  AddFace(m, {{0, 1, 2}, {"g"}, 1});
  EXPECT_EQ(OBJSmoothingFaces::Kept(m), nullptr);
  EXPECT_EQ(writes(0), 19);

  (*m._faces)[0]._smoothingGroup = 7;
  NoteSmoothingId(m, 7);
  EXPECT_EQ(OBJSmoothingFaces::Kept(m), nullptr);
  EXPECT_EQ(writes(0), 15);
  EXPECT_EQ(writes(2), 4);

  OBJModel other(true);
  BuildGrid(other, 4, 2, [](std::uint32_t, std::uint32_t) { return "g"; }, [](std::uint32_t, std::uint32_t) { return 1; });
  std::swap(m._faces, other._faces);  // as many faces, every one in id 1
  EXPECT_EQ(OBJSmoothingFaces::Kept(m), nullptr);
  EXPECT_EQ(writes(0), 32);
  std::swap(m._faces, other._faces);

  EXPECT_EQ(writes(1), 16);
  (*m._faces)[2]._smoothingGroup = 2;
  m._smoothingFaces.reset();
  EXPECT_EQ(writes(1), 20);
}

}  // namespace

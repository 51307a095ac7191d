// The link build, the faces by smoothing id and the mask and crease
// transfers when thread starts are refused (always, after one and after
// three): they finish on the threads that started, down to the calling
// thread alone, with the lists, kept corners, results and host bytes of one
// thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "obj/OBJLinkBuild.h"
#include "obj/OBJSmoothingFaces.h"
#include "plugin/Mesh3DTransfer.h"
#include "tests/fault/ThreadStarts.h"
#include "tests/unit/MeshFixture.h"

using namespace MeshTest;
using WavefrontOBJ::OBJLinkArray;
using WavefrontOBJ::OBJLinkCorners;
using WavefrontOBJ::OBJSmoothingFaces;
using WavefrontOBJ::OBJWorkShare;

namespace {

constexpr unsigned kAllowed[] = {0, 1, 3};
// Eight threads asked for, in chunks small enough that every thread that
// starts finds work; and the one-thread reference.
constexpr OBJWorkShare kMany{8, 16};
constexpr OBJWorkShare kOne{1, 0xFFFFFFFFu};
// A crease plan that walks a sample of 8 faces on the calling thread and
// the rest on up to eight threads, in chunks of 16.
const Mesh3DTransfer::CreasePlan kByWork{kMany, 8, 1, 1};

// A grid of 30 x 30 quads in bands of groups and smoothing ids, then faces
// over random vertices of it: some of 5 to 9 corners (read from their
// records), some naming a position the model does not store, some in two
// groups, ids 0, 3 and 70000.
std::unique_ptr<OBJModel> Fixture(std::uint32_t seed) {
  auto m = std::make_unique<OBJModel>(true);
  const char* names[] = {"a", "b", "c"};
  BuildGrid(
      *m, 30, 30, [&](std::uint32_t x, std::uint32_t y) { return names[(x / 7 + y / 5) % 3]; },
      [](std::uint32_t x, std::uint32_t y) { return 1 + (y / 4 + x / 13) % 5; });
  std::mt19937 rng(seed);
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng); };
  const std::uint32_t ids[] = {0, 3, 70000};
  for (int i = 0; i < 300; ++i) {
    FaceSpec shape;
    const std::uint32_t corners = pick(0, 5) == 0 ? pick(5, 9) : pick(3, 4);
    const std::uint32_t near = pick(0, m->vertexCount() - 40);
    while (shape.corners.size() < corners) {
      const std::uint32_t v = near + pick(0, 39);
      if (std::find(shape.corners.begin(), shape.corners.end(), v) == shape.corners.end()) shape.corners.push_back(v);
    }
    if (pick(0, 20) == 0) shape.corners.push_back(m->vertexCount() + pick(0, 3));
    shape.groups.push_back(names[pick(0, 2)]);
    if (pick(0, 6) == 0) shape.groups.push_back(names[pick(0, 2)]);
    shape.smoothing = ids[pick(0, 2)];
    AddFace(*m, shape);
  }
  return m;
}

// The lists of a build and the corners it kept (count, then the slots of a
// face of up to four corners).
std::vector<std::vector<std::uint32_t>> Built(const OBJModel& m, const OBJWorkShare& share) {
  OBJLinkArray links(m._vertices->_blockSize);
  EXPECT_TRUE(links.reserve(m.vertexCount()));
  EXPECT_TRUE(WavefrontOBJ::FillLinks(links, *m._faces, share));
  std::vector<std::vector<std::uint32_t>> built(links.size());
  for (std::uint32_t v = 0; v < links.size(); ++v) {
    for (std::uint32_t i = 0; i < links[v].size(); ++i) built[v].push_back(links[v][i]);
  }
  if (!links._corners) {
    ADD_FAILURE() << "no corners kept";
    return built;
  }
  const OBJLinkCorners& kept = *links._corners;
  for (std::uint32_t f = 0; f < kept.faceCount(); ++f) {
    std::vector<std::uint32_t> corners{kept.count(f)};
    if (kept.count(f) != OBJLinkCorners::kInRecord) {
      corners.insert(corners.end(), kept.vertices(f), kept.vertices(f) + kept.count(f));
    }
    built.push_back(corners);
  }
  return built;
}

TEST(LinksRefused, TheLinkBuildGivesTheOneThreadListsAndCorners) {
  for (std::uint32_t seed : {1u, 2u}) {
    const auto m = Fixture(seed);
    const auto one = Built(*m, kOne);
    for (unsigned allowed : kAllowed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", starts after " << allowed << " refused");
      const FaultTest::ThreadStartsRefused refused(allowed);
      EXPECT_EQ(Built(*m, kMany), one);
      EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);
    }
  }
}

// The faces of every id of the table, and of id 0, built anew as share says.
std::vector<std::vector<std::uint32_t>> FacesById(OBJModel& m, const OBJWorkShare& share) {
  m._smoothingFaces.reset();
  const OBJSmoothingFaces* index = OBJSmoothingFaces::Of(m, share);
  std::vector<std::vector<std::uint32_t>> lists;
  if (!index) {
    ADD_FAILURE() << "no faces by id";
    return lists;
  }
  std::vector<std::uint32_t> ids(m._smoothingGroups, m._smoothingGroups + m._smoothingGroupCount);
  ids.push_back(0);
  for (std::uint32_t id : ids) {
    OBJSmoothingFaces::Faces faces{nullptr, 0, 0};
    EXPECT_TRUE(index->FacesWith(id, faces)) << id;
    lists.emplace_back(faces.faces, faces.faces + faces.count);
  }
  return lists;
}

TEST(LinksRefused, FacesBySmoothingIdAreThoseOfOneThread) {
  const auto m = Fixture(4);
  const auto one = FacesById(*m, kOne);
  for (unsigned allowed : kAllowed) {
    SCOPED_TRACE(testing::Message() << "starts after " << allowed << " refused");
    const FaultTest::ThreadStartsRefused refused(allowed);
    EXPECT_EQ(FacesById(*m, kMany), one);
    EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);
  }
}

// A transfer's result and the host bytes it leaves.
struct Outcome {
  std::int32_t result;
  std::vector<unsigned char> bytes;
  bool operator==(const Outcome& o) const { return result == o.result && bytes == o.bytes; }
};

// Every mask (and with creases every crease) of every group and smoothing
// group, each on the same random host bytes, with the faces shared out as
// share says (and the creases, with a plan, as it says).
std::vector<Outcome> AllTransfers(OBJModel& m, const OBJWorkShare& share, bool creases,
                                  const Mesh3DTransfer::CreasePlan* plan = nullptr) {
  const Mesh3DTransfer::CreasePlan creasePlan = plan ? *plan : Mesh3DTransfer::CreasePlan{share, 0, 0, 0};
  HostMesh host;
  SetUpHost(host, m);
  const int arrays[2] = {AMash3DDXF::kFaceCreases, AMash3DDXF::kVertexAttributes};
  std::vector<unsigned char> start[2];
  std::mt19937 rng(5);
  for (int k = 0; k < 2; ++k) {
    start[k] = Bytes(host, arrays[k]);
    for (unsigned char& b : start[k]) b = static_cast<unsigned char>(rng());
  }
  std::vector<Outcome> outcomes;
  auto run = [&](int k, auto transfer) {
    std::copy(start[k].begin(), start[k].end(), host.Element(arrays[k], 0));
    const std::int32_t result = transfer();
    outcomes.push_back(Outcome{result, Bytes(host, arrays[k])});
  };
  for (std::uint32_t g = 0; g < m._groupNames.size(); ++g) {
    run(1, [&] { return Mesh3DTransfer::MaskGroup(host.Record(), &m, g, 0x5A, share); });
    if (creases) run(0, [&] { return Mesh3DTransfer::CreaseGroup(host.Record(), &m, g, creasePlan); });
  }
  for (std::uint32_t i = 0; i < m._smoothingGroupCount; ++i) {
    run(1, [&] { return Mesh3DTransfer::MaskSmoothingGroup(host.Record(), &m, i, 0xA5, share); });
    if (creases) run(0, [&] { return Mesh3DTransfer::CreaseSmoothingGroup(host.Record(), &m, i, creasePlan); });
  }
  return outcomes;
}

// Masks before the link build read the records, every transfer after it the
// kept corners; a face added after the build sends them back to the records.
TEST(LinksRefused, TransfersGiveTheOneThreadResultsAndBytes) {
  const auto m = Fixture(3);
  const char* stages[] = {"masks before the links", "with the links", "with a face added since"};
  for (int stage = 0; stage < 3; ++stage) {
    if (stage == 1) {
      ASSERT_TRUE(m->LinkVertsToFaces());
    }
    if (stage == 2) AddFace(*m, {{0, 1, 32}, {"a"}, 3});
    const auto one = AllTransfers(*m, kOne, stage > 0);
    ASSERT_EQ(m->_links != nullptr, stage > 0);
    for (unsigned allowed : kAllowed) {
      SCOPED_TRACE(testing::Message() << stages[stage] << ", starts after " << allowed << " refused");
      const FaultTest::ThreadStartsRefused refused(allowed);
      EXPECT_TRUE(AllTransfers(*m, kMany, stage > 0) == one);
      EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);
    }
  }
}

// Creases that walk a sample on the calling thread and decide by its work
// how many threads take the rest.
TEST(LinksRefused, CreasesByTheWorkOfASampleGiveTheOneThreadResultsAndBytes) {
  const auto m = Fixture(6);
  ASSERT_TRUE(m->LinkVertsToFaces());
  const auto one = AllTransfers(*m, kOne, true);
  for (unsigned allowed : kAllowed) {
    SCOPED_TRACE(testing::Message() << "starts after " << allowed << " refused");
    const FaultTest::ThreadStartsRefused refused(allowed);
    EXPECT_TRUE(AllTransfers(*m, kMany, true, &kByWork) == one);
    EXPECT_GE(FaultTest::RefusedThreadStarts(), 1u);
  }
}

}  // namespace

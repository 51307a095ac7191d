#include "plugin/Mesh3DUtils.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "obj/OBJLinkBuild.h"
#include "obj/OBJSmoothingFaces.h"
#include "obj/OBJWorkers.h"
#include "plugin/Mesh3DCreaseSearch.h"
#include "plugin/Mesh3DTransfer.h"
#include "system/Hooks.h"
#include "system/Workers.h"

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJLinkCorners;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJSmoothingFaces;
using WavefrontOBJ::OBJWorkShare;
using Mesh3DCrease::Corners;
using Mesh3DCrease::FetchEarly;
using Mesh3DCrease::MakeCreaseSearch;
using Mesh3DCrease::Zeroed;

namespace {

// One host array of fixed-size records, or nothing when any link on the way
// to its data is missing.
struct Records {
  unsigned char* data = nullptr;
  std::uint32_t count = 0;
  std::uint32_t size = 0;

  explicit operator bool() const { return data != nullptr; }
  unsigned char& Byte(std::uint32_t record, std::size_t offset) const {
    return data[static_cast<std::size_t>(record) * size + offset];
  }
};

Records RecordsOf(const AMemArray* array) {
  Records r;
  if (!array || !array->Data()) return r;
  r.data = array->Data();
  r.count = array->Count();
  r.size = array->ElementSize();
  return r;
}

// A vertex attribute record too small to hold the mask byte counts as an
// absent array, as crease records of the wrong size do.
Records VertexAttributes(const AMash3D* mesh) {
  Records r = mesh ? RecordsOf(mesh->VertexAttributes()) : Records();
  return r.size > AMash3D::kMaskByte ? r : Records();
}

Records FaceCreases(const AMash3DDXF* mesh) {
  Records r = mesh ? RecordsOf(mesh->FaceCreases()) : Records();
  return r.size == AMash3DDXF::kCreaseRecordSize ? r : Records();
}

Corners CornersOf(const OBJFace& face) { return Corners{face._vertexIndices, face.cornerCount()}; }

// The corners the model's link build kept, when they are those of all its
// faces; null otherwise (no links yet, lists built by a caller, or faces
// added since).
const OBJLinkCorners* KeptCorners(const OBJModel& model) {
  const OBJLinkCorners* kept = model._links ? model._links->_corners : nullptr;
  return kept && kept->faceCount() == model.faceCount() ? kept : nullptr;
}

// A set of faces of the model, one bit per face. Threads may add faces at
// once when each adds those of its own runs of 32 faces.
class FaceSet {
 public:
  // The set's membership test, as a value to copy into loops.
  struct Has {
    const std::uint32_t* words;
    bool operator()(std::uint32_t f) const { return (words[f / 32] >> (f % 32)) & 1u; }
  };

  explicit FaceSet(std::uint32_t faceCount) : _words(faceCount / 32 + 1) {}
  void Add(std::uint32_t f) { _words[f / 32] |= 1u << (f % 32); }
  Has Test() const { return Has{&_words[0]}; }

 private:
  Zeroed<std::uint32_t> _words;
};

// Face indices in list order: a group's list, or the faces of a smoothing id.
struct FaceList {
  const std::uint32_t* entries;
  std::uint32_t count;
};

FaceList ListOf(const WavefrontOBJ::OBJElementList& list) { return FaceList{list._faces.data(), list.size()}; }

// The faces of a list that exist (validFace, without reading them).
FaceSet ListedFaces(const OBJModel& model, FaceList list) {
  const std::uint32_t faceCount = model.faceCount();
  FaceSet set(faceCount);
  for (std::uint32_t i = 0; i < list.count; ++i) {
    if (list.entries[i] < faceCount) set.Add(list.entries[i]);
  }
  return set;
}

// Faces are large and lie far apart, so walking a list of them waits on
// memory for each one; asking for a face some places ahead hides that wait,
// and so does asking for what lies at its corners once its corners are
// there.
constexpr std::uint32_t kFetchAhead = 32;
constexpr std::uint32_t kCornersAhead = 16;

// Calls visit(i, f, corners) for every face f = entries[i] of list entries
// first to end - 1 that exists, in list order, reading the corners the link
// build kept when there are; from those, ahead(corners) for the face some
// places ahead, so that what visit reads at its corners can be fetched
// early. Otherwise each
// entry's face is looked up once, when it is fetched, and kept until its
// turn: finding a face in its block takes a division.
template <typename Visit, typename Ahead>
void ForEachListedFace(const OBJModel& model, FaceList list, std::uint32_t first, std::uint32_t end, Visit&& visit,
                       Ahead&& ahead) {
  const std::uint32_t faceCount = model.faceCount();
  if (const OBJLinkCorners* kept = KeptCorners(model)) {
    // In locals: the visits' byte stores could alias anything read through
    // a pointer.
    const std::uint32_t* const entries = list.entries;
    const std::uint32_t* const slots = kept->vertices(0);
    const std::uint8_t* const counts = kept->counts();
    auto cornersOf = [&](std::uint32_t f, std::uint32_t n) {
      return n != OBJLinkCorners::kInRecord ? Corners{slots + std::size_t(OBJLinkCorners::kSlots) * f, n}
                                            : CornersOf((*model._faces)[f]);
    };
    for (std::uint32_t i = first; i < end; ++i) {
      if (end - i > kFetchAhead && entries[i + kFetchAhead] < faceCount) {
        FetchEarly(slots + std::size_t(OBJLinkCorners::kSlots) * entries[i + kFetchAhead]);
      }
      if (end - i > kCornersAhead && entries[i + kCornersAhead] < faceCount) {
        const std::uint32_t g = entries[i + kCornersAhead];
        ahead(cornersOf(g, counts[g]));
      }
      const std::uint32_t f = entries[i];
      if (f >= faceCount) continue;
      visit(i, f, cornersOf(f, counts[f]));
    }
    return;
  }
  static_assert((kFetchAhead & (kFetchAhead - 1)) == 0, "a ring of a power of two");
  const OBJFace* fetched[kFetchAhead];
  auto fetch = [&](std::uint32_t i) {
    const OBJFace* face = model.validFace(list.entries[i]);
    if (face) {
      FetchEarly(&face->_vertexCount);
      FetchEarly(&face->_vertexIndices[3]);  // faces do not start on a cache line
    }
    fetched[i % kFetchAhead] = face;
  };
  for (std::uint32_t i = first; i < end && i - first < kFetchAhead; ++i) fetch(i);
  for (std::uint32_t i = first; i < end; ++i) {
    const OBJFace* face = fetched[i % kFetchAhead];
    if (end - i > kFetchAhead) fetch(i + kFetchAhead);
    if (face) visit(i, list.entries[i], CornersOf(*face));
  }
}

// Work shares. The transfers take the threads HARLUNE_THREADS allows, in
// chunks of a list (a group's, or the faces of a smoothing id) that pay for
// starting a thread. Starting a thread costs the caller tens of
// microseconds, and a thread newly woken on another core runs at half speed
// for a while, so a list's chunk is a millisecond of work or more: a face
// read from the corners the link build kept costs a few nanoseconds to mask
// and about twenty to search for creases, one read from its record three
// times as many. (Measured on the 1M-quad grid: masking or creasing a group
// of 62,500 faces took longer on two or more threads than on one.)
constexpr std::uint32_t kKeptListChunk = static_cast<std::uint32_t>(Sys_ThreadedFrom(131072));
constexpr std::uint32_t kRecordListChunk = static_cast<std::uint32_t>(Sys_ThreadedFrom(32768));
OBJWorkShare ListShare(const OBJModel* model) {
  return OBJWorkShare{Sys_WorkerThreads(), model && KeptCorners(*model) ? kKeptListChunk : kRecordListChunk};
}
// A crease transfer decides by its work. Measured on the 1M-quad grid (15
// CPUs, shared): a worker runs about 50 microseconds after the call starts
// it, each further start costs the calling thread about 30, and a start
// and join on its own about 80; a face costs about 7 nanoseconds inside a
// selection and 15 at its border (the unit below is the inside face).
// Creasing one of 16 groups (62,500 faces, 0.5 ms on one thread) took a
// third less time on 3 or 4 threads; the 15,625 faces of a smoothing id
// all at the border (0.25 ms) took longer on 2. So the rest is shared out
// from about 0.4 ms of work (57,344 units), one thread for each 16,384
// units, in chunks of 4,096 items that threads claim as they come.
constexpr std::uint32_t kCreaseSampleItems = static_cast<std::uint32_t>(Sys_ThreadedFrom(4096));
constexpr std::uint32_t kCreaseChunkItems = static_cast<std::uint32_t>(Sys_ThreadedFrom(4096));
constexpr std::uint64_t kCreaseThreadedFrom = Sys_ThreadedFrom(57344);
constexpr std::uint64_t kCreaseUnitsPerThread = Sys_ThreadedFrom(16384);
Mesh3DTransfer::CreasePlan CreasePlanByWork() {
  return Mesh3DTransfer::CreasePlan{OBJWorkShare{Sys_WorkerThreads(), kCreaseChunkItems}, kCreaseSampleItems,
                                    kCreaseThreadedFrom, kCreaseUnitsPerThread};
}

// The faces by smoothing id that the model keeps, or builds now (reading
// every face's record on the threads the walk may take), with in withId the
// faces of the id at position index of the model's table; null when the
// index is not below the table's count or memory runs out.
const OBJSmoothingFaces* FacesWithId(OBJModel& model, std::uint32_t index, unsigned threads,
                                     OBJSmoothingFaces::Faces& withId) {
  if (index >= std::min(model._smoothingGroupCount, OBJModel::kMaxSmoothingGroups)) return nullptr;
  const auto* byId = OBJSmoothingFaces::Of(model, OBJWorkShare{threads, WavefrontOBJ::kSmoothingChunkFaces});
  return byId && byId->FacesWith(model._smoothingGroups[index], withId) ? byId : nullptr;
}

std::int32_t Result(std::uint64_t n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(n)); }

// Writes the mask into byte 2 of the attribute record of each corner's
// vertex. Threads masking at once may write one vertex's byte, all with the
// same value: the store is atomic so that they do not race (on x86 it is
// the plain store). A byte store may alias anything, so what the loop needs
// is held in locals: read through the references, each would be loaded
// again (and a counter stored again) after every store.
std::uint32_t MaskFace(Corners corners, const Records& attributes, std::uint8_t value) {
  unsigned char* const bytes = attributes.data + AMash3D::kMaskByte;
  const std::size_t size = attributes.size;
  const std::uint32_t count = attributes.count;
  const std::uint32_t* const vertex = corners.vertex;
  const std::uint32_t cornerCount = corners.count;
  std::uint32_t writes = 0;
  for (std::uint32_t c = 0; c < cornerCount; ++c) {
    const std::uint32_t v = vertex[c];
    if (v >= count) continue;
    __atomic_store_n(bytes + v * size, value, __ATOMIC_RELAXED);
    ++writes;
  }
  return writes;
}

// Masks the faces that each(first, end, visit) hands to visit, for the
// items of n in chunks on threads; returns the writes.
template <typename Each>
std::uint64_t MaskFaces(const OBJWorkShare& share, std::uint32_t n, const Records& attributes, std::uint8_t value,
                        Each each) {
  std::atomic<std::uint64_t> writes{0};
  WavefrontOBJ::ForEachItemChunk(share, n, [&](std::uint32_t, std::uint32_t first, std::uint32_t end) {
    std::uint64_t mine = 0;
    each(first, end,
         [&](std::uint32_t, std::uint32_t, Corners corners) { mine += MaskFace(corners, attributes, value); });
    writes += mine;
  });
  return writes;
}

const char kSubdivOffline[] = "Subdiv data is currently compressed or offline. Please reload and try again";
const char kAttributesOffline[] =
    "Mesh attributes-data is currently compressed or offline. Please reload and try again";
const char kPointsOffline[] = "Mesh point-data is currently compressed or offline. Please reload and try again";

}  // namespace

bool Mesh3D_IsLoaded(AMash3DDXF* mesh) {
  if (!mesh) return false;
  const struct {
    const AMemArray* array;
    const char* message;
  } checks[] = {
      {mesh->SubdivData(), kSubdivOffline},
      {mesh->VertexAttributes(), kAttributesOffline},
      {mesh->SecondVertexAttributes(), kAttributesOffline},
      {mesh->PointData(), kPointsOffline},
      {mesh->SecondPointData(), kPointsOffline},
  };
  for (const auto& check : checks) {
    const AMem* block = check.array ? check.array->Block() : nullptr;
    if (block && !block->IsAvailable()) {
      Sys_SystemMsgOk(check.message, nullptr);
      return false;
    }
  }
  return true;
}

std::uint32_t Mesh3D_GetVertexAttribCount(AMash3D* mesh) {
  // A header without its block or data is an absent array, as for the mask.
  const Records attributes = VertexAttributes(mesh);
  return attributes ? attributes.count : 0;
}

std::int32_t Mesh3D_ClearAllCreasing(AMash3DDXF* mesh) {
  const Records creases = FaceCreases(mesh);
  if (!creases) return -1;
  for (std::uint32_t i = 0; i < creases.count; ++i) creases.Byte(i, AMash3DDXF::kCreaseByte) = 0;
  return Result(creases.count);
}

std::int32_t Mesh3D_MaskGroupFromOBJ(AMash3D* mesh, OBJModel* model, std::uint32_t groupIndex,
                                     std::uint8_t maskValue) {
  return Mesh3DTransfer::MaskGroup(mesh, model, groupIndex, maskValue, ListShare(model));
}

std::int32_t Mesh3D_MaskSmoothingGroupFromOBJ(AMash3D* mesh, OBJModel* model, std::uint32_t smoothingIndex,
                                              std::uint8_t maskValue) {
  return Mesh3DTransfer::MaskSmoothingGroup(mesh, model, smoothingIndex, maskValue, ListShare(model));
}

std::int32_t Mesh3D_CreaseGroupsFromOBJ(AMash3DDXF* mesh, OBJModel* model, std::uint32_t groupIndex) {
  return Mesh3DTransfer::CreaseGroup(mesh, model, groupIndex, CreasePlanByWork());
}

std::int32_t Mesh3D_CreaseSmoothingGroupFromOBJ(AMash3DDXF* mesh, OBJModel* model, std::uint32_t smoothingIndex) {
  return Mesh3DTransfer::CreaseSmoothingGroup(mesh, model, smoothingIndex, CreasePlanByWork());
}

namespace {

// Masks the faces of the list; -1 without an attribute array.
std::int32_t MaskList(AMash3D* mesh, const OBJModel& model, FaceList list, std::uint8_t maskValue,
                      const OBJWorkShare& share) {
  const Records attributes = VertexAttributes(mesh);
  if (!attributes) return -1;
  return Result(MaskFaces(share, list.count, attributes, maskValue,
                          [&](std::uint32_t first, std::uint32_t end, auto&& visit) {
                            ForEachListedFace(model, list, first, end, visit, [](Corners) {});
                          }));
}

// Creases the border of the faces of the list, on links the model already
// has; inList(g) tells whether face g (below the face count) is listed.
template <typename InList>
std::int32_t CreaseList(const Records& creases, const OBJModel& model, FaceList list, InList inList,
                        const Mesh3DTransfer::CreasePlan& plan) {
  auto search = MakeCreaseSearch(model, inList, list.count);
  search.Faces(plan, [&](std::uint32_t first, std::uint32_t end, auto&& visit) {
    ForEachListedFace(model, list, first, end, visit, [&](Corners corners) { search.FetchLists(corners); });
  });
  search.Count();
  return Result(search.Write(creases.data + AMash3DDXF::kCreaseByte, creases.size, list.entries));
}

// The crease records when they match the model's faces, or none.
Records CreasesFor(const AMash3DDXF* mesh, const OBJModel& model) {
  const Records creases = FaceCreases(mesh);
  return creases && creases.count == model.faceCount() ? creases : Records();
}

}  // namespace

namespace Mesh3DTransfer {

std::int32_t MaskGroup(AMash3D* mesh, OBJModel* model, std::uint32_t groupIndex, std::uint8_t maskValue,
                       const OBJWorkShare& share) {
  try {
    if (!model || groupIndex >= model->_groupNames.size() || !VertexAttributes(mesh)) return -1;
    const FaceList list = ListOf(model->getGroupElements(model->_groupNames[groupIndex]));
    return MaskList(mesh, *model, list, maskValue, share);
  } catch (...) {
    return -1;  // an unknown group name, before anything is written
  }
}

std::int32_t MaskSmoothingGroup(AMash3D* mesh, OBJModel* model, std::uint32_t smoothingIndex, std::uint8_t maskValue,
                                const OBJWorkShare& share) {
  try {
    OBJSmoothingFaces::Faces withId{nullptr, 0, 0};
    if (!model || !VertexAttributes(mesh) || !FacesWithId(*model, smoothingIndex, share.threads, withId)) return -1;
    return MaskList(mesh, *model, FaceList{withId.faces, withId.count}, maskValue, share);
  } catch (...) {
    return -1;  // no memory to start the threads, before anything is written
  }
}

std::int32_t CreaseGroup(AMash3DDXF* mesh, OBJModel* model, std::uint32_t groupIndex, const OBJWorkShare& share) {
  return CreaseGroup(mesh, model, groupIndex, CreasePlan{share, 0, 0, 0});
}

std::int32_t CreaseSmoothingGroup(AMash3DDXF* mesh, OBJModel* model, std::uint32_t smoothingIndex,
                                  const OBJWorkShare& share) {
  return CreaseSmoothingGroup(mesh, model, smoothingIndex, CreasePlan{share, 0, 0, 0});
}

std::int32_t CreaseGroup(AMash3DDXF* mesh, OBJModel* model, std::uint32_t groupIndex, const CreasePlan& plan) {
  try {
    if (!model || groupIndex >= model->_groupNames.size()) return -1;
    const Records creases = CreasesFor(mesh, *model);
    if (!creases) return -1;
    const FaceList list = ListOf(model->getGroupElements(model->_groupNames[groupIndex]));
    if (!model->LinkVertsToFaces()) return -1;
    // The group's own list, scanned once, answers every membership question.
    const FaceSet inGroup = ListedFaces(*model, list);
    return CreaseList(creases, *model, list, inGroup.Test(), plan);
  } catch (...) {
    return -1;  // an unknown group name or no memory, before anything is written
  }
}

std::int32_t CreaseSmoothingGroup(AMash3DDXF* mesh, OBJModel* model, std::uint32_t smoothingIndex,
                                  const CreasePlan& plan) {
  try {
    if (!model || smoothingIndex >= std::min(model->_smoothingGroupCount, OBJModel::kMaxSmoothingGroups)) return -1;
    const Records creases = CreasesFor(mesh, *model);
    if (!creases || !model->LinkVertsToFaces()) return -1;
    OBJSmoothingFaces::Faces withId{nullptr, 0, 0};
    const OBJSmoothingFaces* byId = FacesWithId(*model, smoothingIndex, plan.share.threads, withId);
    if (!byId) return -1;
    return CreaseList(creases, *model, FaceList{withId.faces, withId.count}, byId->Test(withId), plan);
  } catch (...) {
    return -1;  // no memory for the links or the faces by id, before anything is written
  }
}

}  // namespace Mesh3DTransfer

#include "plugin/Mesh3DUtils.h"

#include <algorithm>
#include <vector>

#include "system/Hooks.h"

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJLinks;
using WavefrontOBJ::OBJModel;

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

Records VertexAttributes(const AMash3D* mesh) { return mesh ? RecordsOf(mesh->VertexAttributes()) : Records(); }

Records FaceCreases(const AMash3DDXF* mesh) {
  Records r = mesh ? RecordsOf(mesh->FaceCreases()) : Records();
  return r.size == AMash3DDXF::kCreaseRecordSize ? r : Records();
}

// A corner count that stays inside the face's slots, whoever built the face.
std::uint32_t Corners(const OBJFace& face) { return std::min(face._vertexCount, OBJFace::kMaxCorners); }

// Bits of edge e in a crease byte; edges from 4 on have none.
unsigned char EdgeBits(std::uint32_t e) { return e < 4 ? static_cast<unsigned char>(3u << (2 * e)) : 0; }

// Walks the faces of one vertex's link list, overflow nodes included.
class LinkCursor {
 public:
  explicit LinkCursor(const OBJLinks* list) : node_(list) { Settle(); }
  bool Done() const { return node_ == nullptr; }
  std::uint32_t Face() const { return node_->_faces[i_]; }
  void Next() {
    ++i_;
    Settle();
  }

 private:
  void Settle() {
    while (node_ && i_ >= std::min(node_->_count, OBJLinks::kNodeSize)) {
      node_ = node_->_next;
      i_ = 0;
    }
  }
  const OBJLinks* node_;
  std::uint32_t i_ = 0;
};

// The link list of a vertex, or null when the vertex has none.
const OBJLinks* LinksOf(const OBJModel& model, std::uint32_t vertex) {
  return model._links && vertex < model._links->size() ? &(*model._links)[vertex] : nullptr;
}

bool Ascending(const OBJLinks* list) {
  LinkCursor c(list);
  for (std::uint32_t prev = 0; !c.Done(); c.Next()) {
    if (c.Face() < prev) return false;
    prev = c.Face();
  }
  return true;
}

bool Contains(const OBJLinks* list, std::uint32_t face) {
  for (LinkCursor c(list); !c.Done(); c.Next()) {
    if (c.Face() == face) return true;
  }
  return false;
}

// The search of one crease transfer. outside(g) tells whether face g (any
// index) lies outside the selected faces; a selected face is never outside,
// so no face is its own neighbour.
template <typename Outside>
class CreaseSearch {
 public:
  // Allocates a byte per vertex: construct before anything is written.
  CreaseSearch(const OBJModel& model, Records creases, Outside outside)
      : model_(model), creases_(creases), outside_(outside), touchesOutside_(model._links->size(), kUnknown) {}

  // Searches every edge of face (number f) and ORs the bits of the edges
  // that have findings into f's crease record; returns the findings.
  std::uint32_t Face(std::uint32_t f, const OBJFace& face) {
    const std::uint32_t n = Corners(face);
    std::uint32_t findings = 0;
    unsigned char bits = 0;
    for (std::uint32_t e = 0; e < n; ++e) {
      const std::uint32_t a = face._vertexIndices[e];
      if (!TouchesOutside(a)) continue;
      const std::uint32_t here = Edge(LinksOf(model_, a), LinksOf(model_, face._vertexIndices[(e + 1) % n]));
      if (here) bits |= EdgeBits(e);
      findings += here;
    }
    if (bits) creases_.Byte(f, AMash3DDXF::kCreaseByte) |= bits;
    return findings;
  }

 private:
  enum : std::uint8_t { kUnknown, kNo, kYes };

  // Whether any face at vertex v is outside. Inside a selection most
  // vertices have none, and each vertex is asked once per face around it.
  bool TouchesOutside(std::uint32_t v) {
    if (v >= touchesOutside_.size()) return false;  // no link list: no faces
    std::uint8_t& known = touchesOutside_[v];
    if (known == kUnknown) {
      known = kNo;
      for (LinkCursor c(&(*model_._links)[v]); !c.Done(); c.Next()) {
        if (outside_(c.Face())) {
          known = kYes;
          break;
        }
      }
    }
    return known == kYes;
  }

  // Findings on the edge from vertex a to vertex b: every entry g of a's
  // list that is outside and also occurs in b's list is one. The link
  // lists come in ascending face order, so the entries are matched against
  // b's list with one forward cursor; lists out of order fall back to
  // scanning b for each entry.
  std::uint32_t Edge(const OBJLinks* a, const OBJLinks* b) {
    if (!a || !b) return 0;
    enum { kUndecided, kForward, kScan } match = kUndecided;
    LinkCursor atB(b);
    std::uint32_t findings = 0;
    for (LinkCursor atA(a); !atA.Done(); atA.Next()) {
      const std::uint32_t g = atA.Face();
      if (!outside_(g)) continue;
      if (match == kUndecided) match = Ascending(a) && Ascending(b) ? kForward : kScan;
      if (match == kForward) {
        while (!atB.Done() && atB.Face() < g) atB.Next();
        findings += !atB.Done() && atB.Face() == g;
      } else {
        findings += Contains(b, g);
      }
    }
    return findings;
  }

  const OBJModel& model_;
  const Records creases_;
  Outside outside_;
  std::vector<std::uint8_t> touchesOutside_;
};

template <typename Outside>
CreaseSearch<Outside> MakeCreaseSearch(const OBJModel& model, Records creases, Outside outside) {
  return CreaseSearch<Outside>(model, creases, outside);
}

// A set of faces of the model, one bit per face.
class FaceSet {
 public:
  explicit FaceSet(std::uint32_t faceCount) : words_(faceCount / 32 + 1, 0) {}
  void Add(std::uint32_t f) { words_[f / 32] |= 1u << (f % 32); }
  bool Has(std::uint32_t f) const { return (words_[f / 32] >> (f % 32)) & 1u; }
  // Calls visit(f) for every member in increasing order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (std::uint32_t w = 0; w < words_.size(); ++w) {
      for (std::uint32_t bits = words_[w]; bits; bits &= bits - 1) visit(w * 32 + CountTrailingZeros(bits));
    }
  }

 private:
  static std::uint32_t CountTrailingZeros(std::uint32_t bits) {
    std::uint32_t n = 0;
    while (!(bits & 1u)) {
      bits >>= 1;
      ++n;
    }
    return n;
  }
  std::vector<std::uint32_t> words_;
};

// The faces of a group's list that exist.
FaceSet GroupFaces(const OBJModel& model, const WavefrontOBJ::OBJElementList& list) {
  FaceSet set(model.faceCount());
  for (std::uint32_t f : list) {
    if (f < model.faceCount()) set.Add(f);
  }
  return set;
}

// Faces are large and lie far apart, so walking a list of them waits on
// memory for each one; asking for a face some places ahead hides that wait.
constexpr std::uint32_t kFetchAhead = 16;

void FetchEarly(const void* p) { __builtin_prefetch(p); }

// Calls visit(f, face) for every face of the list that exists, in list order.
template <typename Visit>
void ForEachListedFace(const OBJModel& model, const WavefrontOBJ::OBJElementList& list, Visit visit) {
  const std::uint32_t faceCount = model.faceCount();
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    if (i + kFetchAhead < list.size() && list[i + kFetchAhead] < faceCount) {
      const OBJFace& ahead = (*model._faces)[list[i + kFetchAhead]];
      FetchEarly(&ahead._vertexCount);
      FetchEarly(&ahead._vertexIndices[3]);  // faces do not start on a cache line
    }
    const std::uint32_t f = list[i];
    if (f < faceCount) visit(f, (*model._faces)[f]);
  }
}

// Calls visit(f, face) for every face with the smoothing id, in face order,
// walking the face array block by block.
template <typename Visit>
void ForEachFaceWithId(const WavefrontOBJ::OBJFaceArray& faces, std::uint32_t id, Visit visit) {
  for (std::uint32_t first = 0, b = 0; first < faces.size(); first += faces._blockSize, ++b) {
    const OBJFace* block = faces._blocks[b];
    const std::uint32_t n = std::min(faces._blockSize, faces.size() - first);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i + kFetchAhead < n) FetchEarly(&block[i + kFetchAhead]._smoothingGroup);
      if (block[i]._smoothingGroup == id) visit(first + i, block[i]);
    }
  }
}

// The faces that carry a smoothing id.
FaceSet SmoothingFaces(const OBJModel& model, std::uint32_t id) {
  FaceSet set(model.faceCount());
  ForEachFaceWithId(*model._faces, id, [&](std::uint32_t f, const OBJFace&) { set.Add(f); });
  return set;
}

std::int32_t Result(std::uint64_t n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(n)); }

// Writes the mask into byte 2 of the attribute record of each corner's vertex.
std::uint32_t MaskFace(const OBJFace& face, const Records& attributes, std::uint8_t value) {
  std::uint32_t writes = 0;
  for (std::uint32_t c = 0; c < Corners(face); ++c) {
    const std::uint32_t v = face._vertexIndices[c];
    if (v >= attributes.count) continue;
    attributes.Byte(v, AMash3D::kMaskByte) = value;
    ++writes;
  }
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
  try {
    if (!model || groupIndex >= model->_groupNames.size()) return -1;
    const Records attributes = VertexAttributes(mesh);
    if (!attributes) return -1;
    std::uint64_t writes = 0;
    ForEachListedFace(*model, model->getGroupElements(model->_groupNames[groupIndex]),
                      [&](std::uint32_t, const OBJFace& face) { writes += MaskFace(face, attributes, maskValue); });
    return Result(writes);
  } catch (...) {
    return -1;  // an unknown group name, before anything is written
  }
}

std::int32_t Mesh3D_MaskSmoothingGroupFromOBJ(AMash3D* mesh, OBJModel* model, std::uint32_t smoothingIndex,
                                              std::uint8_t maskValue) {
  if (!model || smoothingIndex >= std::min(model->_smoothingGroupCount, OBJModel::kMaxSmoothingGroups)) return -1;
  const Records attributes = VertexAttributes(mesh);
  if (!attributes) return -1;
  const std::uint32_t id = model->_smoothingGroups[smoothingIndex];
  std::uint64_t writes = 0;
  ForEachFaceWithId(*model->_faces, id,
                    [&](std::uint32_t, const OBJFace& face) { writes += MaskFace(face, attributes, maskValue); });
  return Result(writes);
}

std::int32_t Mesh3D_CreaseGroupsFromOBJ(AMash3DDXF* mesh, OBJModel* model, std::uint32_t groupIndex) {
  try {
    if (!model || groupIndex >= model->_groupNames.size()) return -1;
    const Records creases = FaceCreases(mesh);
    const std::uint32_t faceCount = model->faceCount();
    if (!creases || creases.count != faceCount) return -1;
    const WavefrontOBJ::OBJElementList& faces = model->getGroupElements(model->_groupNames[groupIndex]);
    if (!model->LinkVertsToFaces()) return -1;
    // The group's own list, scanned once, answers every membership question.
    const FaceSet inGroup = GroupFaces(*model, faces);
    auto search = MakeCreaseSearch(*model, creases, [&](std::uint32_t g) { return g < faceCount && !inGroup.Has(g); });
    std::uint64_t findings = 0;
    ForEachListedFace(*model, faces, [&](std::uint32_t f, const OBJFace& face) { findings += search.Face(f, face); });
    return Result(findings);
  } catch (...) {
    return -1;  // an unknown group name or no memory, before anything is written
  }
}

std::int32_t Mesh3D_CreaseSmoothingGroupFromOBJ(AMash3DDXF* mesh, OBJModel* model, std::uint32_t smoothingIndex) {
  try {
    if (!model || smoothingIndex >= std::min(model->_smoothingGroupCount, OBJModel::kMaxSmoothingGroups)) return -1;
    const Records creases = FaceCreases(mesh);
    const std::uint32_t faceCount = model->faceCount();
    if (!creases || creases.count != faceCount) return -1;
    if (!model->LinkVertsToFaces()) return -1;
    const FaceSet withId = SmoothingFaces(*model, model->_smoothingGroups[smoothingIndex]);
    auto search = MakeCreaseSearch(*model, creases, [&](std::uint32_t g) { return g < faceCount && !withId.Has(g); });
    std::uint64_t findings = 0;
    withId.ForEach([&](std::uint32_t f) { findings += search.Face(f, (*model->_faces)[f]); });
    return Result(findings);
  } catch (...) {
    return -1;  // no memory for the links, before anything is written
  }
}

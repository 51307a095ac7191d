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

// Findings on the edge from vertex a to vertex b: every entry g of a's list
// with outside(g) that also occurs in b's list is one. The link lists come in
// ascending face order, so a's entries are matched against b's with one
// forward cursor; lists out of order fall back to scanning b for each entry.
template <typename Outside>
std::uint32_t EdgeFindings(const OBJLinks* a, const OBJLinks* b, Outside outside) {
  if (!a || !b) return 0;
  bool forward = Ascending(b);
  LinkCursor atB(b);
  std::uint32_t findings = 0;
  std::uint32_t prev = 0;
  for (LinkCursor atA(a); !atA.Done(); atA.Next()) {
    const std::uint32_t g = atA.Face();
    if (g < prev) forward = false;
    prev = g;
    if (!outside(g)) continue;
    if (forward) {
      while (!atB.Done() && atB.Face() < g) atB.Next();
      findings += !atB.Done() && atB.Face() == g;
    } else {
      findings += Contains(b, g);
    }
  }
  return findings;
}

// Searches every edge of face f and ORs the bits of the edges that have
// findings into f's crease record; returns the findings.
template <typename Outside>
std::uint32_t CreaseFace(const OBJModel& model, std::uint32_t f, const Records& creases, Outside outside) {
  const OBJFace& face = (*model._faces)[f];
  const std::uint32_t n = Corners(face);
  std::uint32_t findings = 0;
  unsigned char bits = 0;
  for (std::uint32_t e = 0; e < n; ++e) {
    const std::uint32_t a = face._vertexIndices[e];
    const std::uint32_t b = face._vertexIndices[(e + 1) % n];
    const std::uint32_t here = EdgeFindings(LinksOf(model, a), LinksOf(model, b), [&](std::uint32_t g) {
      return g != f && outside(g);
    });
    if (here) bits |= EdgeBits(e);
    findings += here;
  }
  if (bits) creases.Byte(f, AMash3DDXF::kCreaseByte) |= bits;
  return findings;
}

// Membership of faces in one group, one bit per face of the model.
class FaceSet {
 public:
  FaceSet(std::uint32_t faceCount, const WavefrontOBJ::OBJElementList& list) : words_(faceCount / 32 + 1, 0) {
    for (std::uint32_t f : list) {
      if (f < faceCount) words_[f / 32] |= 1u << (f % 32);
    }
  }
  bool Has(std::uint32_t f) const { return (words_[f / 32] >> (f % 32)) & 1u; }

 private:
  std::vector<std::uint32_t> words_;
};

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
      {mesh->SubdivData(), kSubdivOffline},          {mesh->VertexAttributes(), kAttributesOffline},
      {mesh->SecondVertexAttributes(), kAttributesOffline}, {mesh->PointData(), kPointsOffline},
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
  const AMemArray* array = mesh ? mesh->VertexAttributes() : nullptr;
  return array ? array->Count() : 0;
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
    const std::uint32_t faceCount = model->faceCount();
    std::uint64_t writes = 0;
    for (std::uint32_t f : model->getGroupElements(model->_groupNames[groupIndex])) {
      if (f < faceCount) writes += MaskFace((*model->_faces)[f], attributes, maskValue);
    }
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
  for (std::uint32_t f = 0; f < model->faceCount(); ++f) {
    const OBJFace& face = (*model->_faces)[f];
    if (face._smoothingGroup == id) writes += MaskFace(face, attributes, maskValue);
  }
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
    const FaceSet inGroup(faceCount, faces);
    std::uint64_t findings = 0;
    for (std::uint32_t f : faces) {
      if (f >= faceCount) continue;
      findings += CreaseFace(*model, f, creases, [&](std::uint32_t g) { return g < faceCount && !inGroup.Has(g); });
    }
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
    const std::uint32_t id = model->_smoothingGroups[smoothingIndex];
    const WavefrontOBJ::OBJFaceArray& all = *model->_faces;
    std::uint64_t findings = 0;
    for (std::uint32_t f = 0; f < faceCount; ++f) {
      if (all[f]._smoothingGroup != id) continue;
      findings += CreaseFace(*model, f, creases,
                             [&](std::uint32_t g) { return g < faceCount && all[g]._smoothingGroup != id; });
    }
    return Result(findings);
  } catch (...) {
    return -1;  // no memory for the links, before anything is written
  }
}

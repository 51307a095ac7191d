/*
 * Answers questions about groups and smoothing ids by scanning face lists, and copies one group
 * out into a model of its own. The range queries start from an empty span and widen it face by
 * face; ExtractGroup takes its positions from that span. The two vertex-to-face queries at the end
 * read links that LinkVertsToFaces must have built first.
 */
#include <algorithm>

#include "obj/OBJLinkBuild.h"
#include "obj/OBJModel.h"
#include "system/Workers.h"

namespace WavefrontOBJ {
namespace {

// Widens (first, max) over the valid corners of one face.
void Span(const OBJModel& model, const OBJFace& face, std::uint32_t& first, std::uint32_t& max) {
  model.forEachValidCorner(face, [&](std::uint32_t v) {
    // Both tests run for each corner: the first one visited may have to set both ends, as first
    // starts at the vertex count and max at 0.
    if (v < first) first = v;
    if (v > max) max = v;
  });
}

// Lowest 3 and highest 7 give 5. With no corner visited, first is still the vertex count and max
// 0, which gives 0, as does a span of a single position.
std::uint32_t RangeCount(std::uint32_t first, std::uint32_t max) { return max > first ? max - first + 1 : 0; }

}  // namespace

std::uint32_t OBJModel::GetGroupVertexRange(std::uint32_t groupIndex, std::uint32_t& first) const {
  first = _vertices ? _vertices->size() : 0;
  if (first == 0 || groupIndex >= _groupNames.size()) return 0;
  std::uint32_t max = 0;
  for (std::uint32_t f : getGroupElements(_groupNames[groupIndex])) {
    if (const OBJFace* face = validFace(f)) Span(*this, *face, first, max);
  }
  return RangeCount(first, max);
}

std::uint32_t OBJModel::GetSmoothingGroupVertexRange(std::uint32_t smoothingId, std::uint32_t& first) const {
  first = _vertices ? _vertices->size() : 0;
  std::uint32_t max = 0;
  for (std::uint32_t f = 0; f < _faces->size(); ++f) {
    const OBJFace& face = (*_faces)[f];
    if (face._smoothingGroup == smoothingId) Span(*this, face, first, max);
  }
  return RangeCount(first, max);
}

std::uint32_t OBJModel::GetSmoothingGroupFaceCount(std::uint32_t smoothingId) const {
  std::uint32_t n = 0;
  for (std::uint32_t f = 0; f < _faces->size(); ++f) n += (*_faces)[f]._smoothingGroup == smoothingId;
  return n;
}

bool OBJModel::IsFaceInGroup(std::uint32_t faceIndex, const std::string& name) const {
  if (!validFace(faceIndex)) return false;
  const auto it = _groups.find(name);
  if (it == _groups.end()) return false;
  const auto& faces = it->second._faces;
  return std::find(faces.begin(), faces.end(), faceIndex) != faces.end();
}

std::string OBJModel::GetFaceGroupName(std::uint32_t faceIndex) const {
  for (const std::string& name : _groupNames) {
    if (IsFaceInGroup(faceIndex, name)) return name;
  }
  return "default";
}

std::unique_ptr<OBJModel> OBJModel::ExtractGroup(std::uint32_t groupIndex) const {
  std::uint32_t first = 0;
  const std::uint32_t count = GetGroupVertexRange(groupIndex, first);
  if (count == 0) return nullptr;
  auto part = std::make_unique<OBJModel>(count <= 64000);
  // The whole span is copied, including positions the group does not use, so renumbering is one
  // subtraction: with first 10, vertex 12 becomes 2.
  for (std::uint32_t v = first; v < first + count; ++v) {
    if (!part->_vertices->push_back((*_vertices)[v])) return nullptr;
  }
  const std::string& name = _groupNames[groupIndex];
  std::uint32_t k = 0;
  for (std::uint32_t f : getGroupElements(name)) {
    const OBJFace* source = validFace(f);
    if (!source) continue;
    OBJFace face = *source;
    face._vertexCount = 0;
    forEachValidCorner(*source, [&](std::uint32_t v) { face._vertexIndices[face._vertexCount++] = v - first; });
    face._hasTexture = false;
    face._hasNormal = false;
    // The part has no materials, so -1 keeps addFace away from its empty material lists.
    face._materialIndex = -1;
    part->addFace(face);
    // addFace reports no failure itself, so a count that did not grow shows the face was dropped.
    // Skipped faces do not advance k, which stays the next index in the part.
    if (part->_faces->size() != k + 1) return nullptr;
    part->addFaceToGroup(name, k);
    ++k;
  }
  return part;
}

bool OBJModel::LinkVertsToFaces() {
  // Existing links are kept as they are, so they describe the faces present when they were built.
  if (_links) return true;
  auto links = std::make_unique<OBJLinkArray>(_vertices->_blockSize);
  if (!links->reserve(_vertices->size())) return false;
  // Partial links would pass for complete ones: a failed build keeps none.
  if (!FillLinks(*links, *_faces, OBJWorkShare{Sys_WorkerThreads(), kLinkChunkFaces})) return false;
  _links = std::move(links);
  return true;
}

std::uint32_t OBJModel::GetVertToFaceCount(std::uint32_t vertexIndex) const {
  if (!_links || vertexIndex >= _links->size()) return 0xFFFFFFFFu;
  return (*_links)[vertexIndex].size();
}

std::uint32_t OBJModel::GetFaceForVertexIndex(std::uint32_t vertexIndex, std::int32_t n) const {
  if (!_links || vertexIndex >= _links->size()) return 0;
  const OBJLinks& list = (*_links)[vertexIndex];
  // The cast turns a negative n into a huge value, -1 into 4294967295, so one test rejects both
  // ends. As 0 is also a real face index, compare n with GetVertToFaceCount first.
  if (static_cast<std::uint32_t>(n) >= list.size()) return 0;
  return list[static_cast<std::uint32_t>(n)];
}

}  // namespace WavefrontOBJ

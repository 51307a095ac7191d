// The OBJ writer: the whole model, one group or one smoothing group as OBJ
// text. Lines go through OBJTextFile (one large buffer, every write checked)
// and numbers through OBJNumberFormat; each layout is one pass over the
// faces, with group membership worked out once per export instead of by a
// search per face.
#include <cstring>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/OBJNumberFormat.h"
#include "obj/OBJTextFile.h"

namespace WavefrontOBJ {
namespace {

constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;
constexpr std::uint32_t kFetchAhead = 8;

std::string HeaderText(const OBJModel& model, const char* mtllib, unsigned long vertexCount,
                       unsigned long faceCount) {
  std::string text = "# File Created by Tarnio for Kelvane\n# https://www.tarnio.example/kelvane\n";
  text += "#Vertex Count " + std::to_string(vertexCount != 0 ? vertexCount : model.vertexCount()) + "\n";
  text += "#Face Count " + std::to_string(faceCount != 0 ? faceCount : model.faceCount()) + "\n";
  text += "#Material Count " + std::to_string(model._materials.size()) + "\n";
  if (mtllib && *mtllib) text += std::string("mtllib ") + mtllib + "\n";
  return text;
}

// "v x y z \n" (or "vt ", "vn ") for positions first .. first + count - 1.
void PutVectors(OBJTextFile& out, const char* tag, const OBJVectorArray& vectors, std::uint32_t first,
                std::uint32_t count) {
  const std::size_t tagLength = std::strlen(tag);
  for (std::uint32_t i = first; i < first + count && out.ok(); ++i) {
    const OBJVector& v = vectors[i];
    char* p = out.Reserve(tagLength + 3 * (kMaxNumberText + 1) + 1);
    std::memcpy(p, tag, tagLength);
    p += tagLength;
    p += FormatFloat(v.x, p);
    *p++ = ' ';
    p += FormatFloat(v.y, p);
    *p++ = ' ';
    p += FormatFloat(v.z, p);
    *p++ = ' ';
    *p++ = '\n';
    out.Commit(p);
  }
}

void PutLine(OBJTextFile& out, const char* tag, const std::string& text) {
  out.Write(tag, std::strlen(tag));
  out.Write(text);
  out.Write("\n", 1);
}

// "f" and the corners, 1-based. With references the texture and normal
// indices follow as the face's flags say (v/t, v/t/n, v//n); without, each
// corner is its vertex index less base.
void PutFace(OBJTextFile& out, const OBJFace& face, bool references, std::uint32_t base) {
  const std::uint32_t n = face.cornerCount();
  const bool texture = references && face._hasTexture;
  const bool normal = references && face._hasNormal;
  char* p = out.Reserve(2 + n * 3 * (kMaxNumberText + 1));
  *p++ = 'f';
  for (std::uint32_t c = 0; c < n; ++c) {
    *p++ = ' ';
    p += FormatUnsigned(face._vertexIndices[c] - base + 1, p);
    if (texture) {
      *p++ = '/';
      p += FormatUnsigned(face._textureIndices[c] + 1, p);
    }
    if (normal) {
      if (!texture) *p++ = '/';
      *p++ = '/';
      p += FormatUnsigned(face._normalIndices[c] + 1, p);
    }
  }
  *p++ = '\n';
  out.Commit(p);
}

// Within one material section (which starts with -1 in force): a face whose
// material differs from the one in force makes it the one in force, and
// names it on a "usemtl" line unless it is -1 (no material).
void SwitchMaterial(OBJTextFile& out, const OBJModel& model, const OBJFace& face, std::int32_t& inForce) {
  if (face._materialIndex == inForce) return;
  inForce = face._materialIndex;
  if (inForce >= 0 && static_cast<std::size_t>(inForce) < model._materials.size()) {
    PutLine(out, "usemtl ", model._materials[static_cast<std::size_t>(inForce)]._name);
  }
}

// The groups of every face, in _groupNames order, as spans of one array, so
// that "which group names this face" and "is it in that group" cost no
// search of the group lists.
class FaceGroups {
 public:
  explicit FaceGroups(const OBJModel& model) {
    const std::uint32_t faces = model.faceCount();
    const std::size_t groupCount = model._groupNames.size();
    std::vector<const OBJElementList*> lists(groupCount, nullptr);
    for (std::size_t g = 0; g < groupCount; ++g) {
      const auto it = model._groups.find(model._groupNames[g]);
      if (it != model._groups.end()) lists[g] = &it->second;
      if (_default == kNoGroup && model._groupNames[g] == "default") _default = static_cast<std::uint32_t>(g);
    }
    _start.assign(faces + std::size_t(1), 0);
    for (const OBJElementList* list : lists) {
      if (!list) continue;
      for (std::uint32_t f : *list) {
        if (model.validFace(f)) ++_start[f + std::size_t(1)];
      }
    }
    for (std::uint32_t f = 0; f < faces; ++f) _start[f + std::size_t(1)] += _start[f];
    _members.resize(_start[faces]);
    std::vector<std::uint32_t> next(_start.begin(), _start.end() - 1);
    for (std::size_t g = 0; g < groupCount; ++g) {
      if (!lists[g]) continue;
      for (std::uint32_t f : *lists[g]) {
        if (model.validFace(f)) _members[next[f]++] = static_cast<std::uint32_t>(g);
      }
    }
  }

  // The group that GetFaceGroupName names: the first holding the face, else
  // the one called "default" (kNoGroup when no group has that name).
  std::uint32_t Named(std::uint32_t face) const {
    return _start[face] < _start[face + 1] ? _members[_start[face]] : _default;
  }
  std::uint32_t DefaultGroup() const { return _default; }
  bool Contains(std::uint32_t face, std::uint32_t group) const {
    for (std::uint32_t i = _start[face]; i < _start[face + 1]; ++i) {
      if (_members[i] == group) return true;
    }
    return false;
  }

 private:
  std::vector<std::uint32_t> _start;    // face count + 1 offsets into _members
  std::vector<std::uint32_t> _members;  // group positions, per face in _groupNames order
  std::uint32_t _default = kNoGroup;
};

const std::string& GroupName(const OBJModel& model, std::uint32_t group) {
  static const std::string kDefault = "default";
  return group == kNoGroup ? kDefault : model._groupNames[group];
}

// Faces in face order, a "g" line wherever the face leaves the group in
// force for a group of another name; one material section. Groups are
// tracked by position: names are unique, and a face in no group falls back
// to the group called "default" when there is one, as the name lookup does.
void PutFacesInOrder(OBJTextFile& out, const OBJModel& model, const FaceGroups& groups) {
  const std::uint32_t faces = model.faceCount();
  std::uint32_t current = faces > 0 ? groups.Named(0) : groups.DefaultGroup();
  PutLine(out, "g ", GroupName(model, current));
  std::int32_t inForce = -1;
  for (std::uint32_t f = 0; f < faces && out.ok(); ++f) {
    if (!groups.Contains(f, current)) {
      const std::uint32_t named = groups.Named(f);
      if (named != current) {
        current = named;
        PutLine(out, "g ", GroupName(model, current));
      }
    }
    const OBJFace& face = (*model._faces)[f];
    SwitchMaterial(out, model, face, inForce);
    PutFace(out, face, true, 0);
  }
}

// Calls visit(face) for each stored face of a group's list, in list order.
template <typename Visit>
void ForEachGroupFace(const OBJModel& model, const OBJElementList& list, Visit&& visit) {
  for (std::uint32_t f : list) {
    if (const OBJFace* face = model.validFace(f)) visit(*face);
  }
}

// Each group in _groupNames order with its faces as listed, each group its
// own material section; a face in several groups is written under each.
void PutFacesByGroup(OBJTextFile& out, const OBJModel& model) {
  for (const std::string& name : model._groupNames) {
    PutLine(out, "g ", name);
    const auto it = model._groups.find(name);
    if (it == model._groups.end()) continue;
    std::int32_t inForce = -1;
    ForEachGroupFace(model, it->second, [&](const OBJFace& face) {
      if (!out.ok()) return;
      SwitchMaterial(out, model, face, inForce);
      PutFace(out, face, true, 0);
    });
  }
}

// True when a face the whole-model layout writes names a position that is
// not stored: its index would point nowhere in the file.
bool WritesMissingPosition(const OBJModel& model, bool keepFaceOrder) {
  bool missing = false;
  if (keepFaceOrder) {
    const std::uint32_t faces = model.faceCount();
    for (std::uint32_t f = 0; f < faces && !missing; ++f) {
      // Faces lie 1104 bytes apart, beyond what the hardware fetches ahead.
      if (f + kFetchAhead < faces) __builtin_prefetch(&(*model._faces)[f + kFetchAhead]);
      missing = model.namesMissingPosition((*model._faces)[f]);
    }
    return missing;
  }
  for (const std::string& name : model._groupNames) {
    const auto it = model._groups.find(name);
    if (it == model._groups.end()) continue;
    ForEachGroupFace(model, it->second, [&](const OBJFace& face) {
      missing = missing || model.namesMissingPosition(face);
    });
  }
  return missing;
}

}  // namespace

bool OBJModel::write(const char* path, bool keepFaceOrder, const char* mtllib) {
  if (WritesMissingPosition(*this, keepFaceOrder)) return false;
  // Built before the file is created, so running out of memory leaves none.
  std::unique_ptr<FaceGroups> groups;
  if (keepFaceOrder) groups = std::make_unique<FaceGroups>(*this);
  OBJTextFile out;
  if (!out.Open(path)) return false;
  out.Write(HeaderText(*this, mtllib, 0, 0));
  PutVectors(out, "v ", *_vertices, 0, _vertices->size());
  PutVectors(out, "vt ", *_textureCoords, 0, _textureCoords->size());
  PutVectors(out, "vn ", *_normals, 0, _normals->size());
  if (keepFaceOrder) {
    PutFacesInOrder(out, *this, *groups);
  } else {
    PutFacesByGroup(out, *this);
  }
  return out.Close();
}

bool OBJModel::WriteGroup(const char* path, unsigned groupIndex, const char* mtllib) {
  std::uint32_t first = 0;
  const std::uint32_t count = GetGroupVertexRange(groupIndex, first);
  if (count == 0) return false;
  const std::string& name = _groupNames[groupIndex];
  const OBJElementList& list = getGroupElements(name);
  std::uint32_t faces = 0;
  bool missing = false;
  ForEachGroupFace(*this, list, [&](const OBJFace& face) {
    ++faces;
    missing = missing || namesMissingPosition(face);
  });
  // Renumbered into the span, such a corner would point nowhere.
  if (missing) return false;
  OBJTextFile out;
  if (!out.Open(path)) return false;
  out.Write(HeaderText(*this, mtllib, count, faces));
  PutVectors(out, "v ", *_vertices, first, count);
  PutLine(out, "g ", name);
  std::int32_t inForce = -1;
  ForEachGroupFace(*this, list, [&](const OBJFace& face) {
    if (!out.ok()) return;
    SwitchMaterial(out, *this, face, inForce);
    PutFace(out, face, false, first);
  });
  return out.Close();
}

bool OBJModel::WriteSmoothingGroup(const char* path, unsigned smoothingId, const char* mtllib) {
  std::uint32_t first = 0;
  const std::uint32_t count = GetSmoothingGroupVertexRange(smoothingId, first);
  const std::uint32_t faces = GetSmoothingGroupFaceCount(smoothingId);
  if (count == 0 || faces == 0) return false;
  for (std::uint32_t f = 0; f < faceCount(); ++f) {
    const OBJFace& face = (*_faces)[f];
    if (face._smoothingGroup == smoothingId && namesMissingPosition(face)) return false;
  }
  OBJTextFile out;
  if (!out.Open(path)) return false;
  out.Write(HeaderText(*this, mtllib, count, faces));
  PutVectors(out, "v ", *_vertices, first, count);
  PutLine(out, "g ", std::to_string(smoothingId));
  std::int32_t inForce = -1;
  for (std::uint32_t f = 0; f < faceCount() && out.ok(); ++f) {
    const OBJFace& face = (*_faces)[f];
    if (face._smoothingGroup != smoothingId) continue;
    SwitchMaterial(out, *this, face, inForce);
    PutFace(out, face, false, first);
  }
  return out.Close();
}

void OBJModel::WriteHeader(std::ofstream& out, const char* mtllib, unsigned long vertexCount,
                           unsigned long faceCount) {
  out << HeaderText(*this, mtllib, vertexCount, faceCount) << std::flush;
}

}  // namespace WavefrontOBJ

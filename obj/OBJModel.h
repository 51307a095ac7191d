#pragma once
// One Wavefront OBJ scene in memory: positions, texture coordinates, normals,
// faces, materials, named groups of faces, the distinct smoothing-group ids
// and, built on demand, the faces that use each vertex and the faces of each
// smoothing id.
//
// Filled by read (OBJModelRead.cpp, with the material reader in
// OBJMaterialRead.cpp), written by write and friends (OBJModelWrite.cpp),
// queried by the group and link operations (OBJModelGroups.cpp).
// Indices are 0-based in memory, 1-based in files.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OBJBasic.h"
#include "OBJFaceArray.h"
#include "OBJLinkArray.h"
#include "OBJMaterial.h"
#include "OBJVectorArray.h"
#include "../system/Export.h"

namespace WavefrontOBJ {

class OBJSmoothingFaces;

class HARLUNE_EXPORT OBJModel {
 public:
  static constexpr std::uint32_t kMaxSmoothingGroups = 256;
  // Bounds of _message after a read: a sentence quotes at most this many
  // characters of a line, followed by "..." when cut; the sentences listed
  // hold at most kMessageLimit bytes, then come one sentence counting the
  // problems not listed and the sentence that stopped the read.
  static constexpr std::size_t kQuotedLineLimit = 1024;
  static constexpr std::size_t kMessageLimit = std::size_t(64) << 10;

  std::string _message;                           // sentences of the last read's problems
  std::unique_ptr<OBJVectorArray> _vertices;      // "v" lines, in file order
  std::unique_ptr<OBJVectorArray> _normals;       // "vn" lines
  std::unique_ptr<OBJVectorArray> _textureCoords; // "vt" lines
  std::vector<OBJMaterial> _materials;            // in the order added
  std::unique_ptr<OBJFaceArray> _faces;           // a face's position is its index
  std::unique_ptr<OBJLinkArray> _links;           // per vertex; null until LinkVertsToFaces
  std::vector<OBJElementList> _materialFaces;     // per material, the faces using it
  std::vector<std::string> _groupNames;           // in order of first use: the group index
  std::map<std::string, OBJElementList> _groups;  // per group name, its faces in order added
  std::uint32_t _smoothingGroupCount = 0;         // distinct ids recorded, 0 to 256
  std::uint32_t _smoothingGroups[kMaxSmoothingGroups] = {};  // ids in order of first use
  // The faces of each smoothing id, as the first smoothing-group transfer or
  // export found them; null until then. Built again when faces are added or
  // the ids above change; reset it after changing a stored face's id.
  std::unique_ptr<OBJSmoothingFaces> _smoothingFaces;

  // smallModel picks the small blocks (4000 vectors and faces, 8000 texture
  // coordinates) instead of the large ones (16000, 32000).
  explicit OBJModel(bool smallModel);
  ~OBJModel();
  OBJModel(const OBJModel&) = delete;
  OBJModel& operator=(const OBJModel&) = delete;

  // --- Container (OBJModel.cpp) ---

  // Computes the face's normal and centre into face, then stores a copy and
  // records it in its material's list. When no memory is left the face is
  // dropped: callers that must know compare the face count.
  void addFace(OBJFace& face);
  // Appends a copy and an empty face list for it.
  void addMaterial(const OBJMaterial& material);
  // First material with exactly that name, or -1.
  std::int32_t getMaterialIndex(const std::string& name) const;
  // First material with that name; throws std::out_of_range for an unknown name.
  const OBJMaterial& getMaterial(const std::string& name) const;
  // The face list of a group; throws std::out_of_range("Out of bounds") for an unknown name.
  const OBJElementList& getGroupElements(const std::string& name) const;
  // Records the face in the group, creating the group on first use.
  void addFaceToGroup(const std::string& name, std::uint32_t faceIndex);
  // Every position of this model (at least one) also occurs in other.
  bool IsSubsetOf(const OBJModel& other) const;
  // Negates x (axis 0), y (1) or z (anything else) of every position by its
  // sign bit, then recomputes face normals and centres.
  void FlipAxis(std::int32_t axis);
  // Exchanges the position arrays of two models of equal vertex count.
  bool SwapVertices(OBJModel& other);

  std::uint32_t vertexCount() const { return _vertices->size(); }
  std::uint32_t faceCount() const { return _faces->size(); }

  // --- The valid corners of a face ---
  // Callers build and edit models through this interface, so a group list
  // may name a face that is not stored, a face may claim more than 88
  // corners and a corner may name a position that is not stored. The group,
  // link and writer operations see faces only through these: a face index at
  // or beyond the face count names no face, a corner count above 88 counts
  // as 88, and a corner whose vertex index is at or beyond the vertex count
  // is skipped.

  // Face faceIndex, or null when it is not stored.
  const OBJFace* validFace(std::uint32_t faceIndex) const {
    return faceIndex < _faces->size() ? &(*_faces)[faceIndex] : nullptr;
  }
  // Calls visit(vertexIndex) for each corner of the face that names a
  // stored position, in corner order.
  template <typename Visit>
  void forEachValidCorner(const OBJFace& face, Visit&& visit) const {
    const std::uint32_t positions = _vertices->size();
    const std::uint32_t corners = face.cornerCount();
    for (std::uint32_t c = 0; c < corners; ++c) {
      if (face._vertexIndices[c] < positions) visit(face._vertexIndices[c]);
    }
  }
  // True when a corner of the face names a position that is not stored.
  bool namesMissingPosition(const OBJFace& face) const {
    std::uint32_t valid = 0;
    forEachValidCorner(face, [&](std::uint32_t) { ++valid; });
    return valid != face.cornerCount();
  }

  // --- Reader (OBJModelRead.cpp, OBJMaterialRead.cpp) ---

  // Reads an OBJ file and the material library it names into this model.
  // True when the end of the file was reached; false when it stopped at a
  // problem, keeping what was stored before. _message holds the sentences.
  // strict false (as the plug-in reads) passes over what can be skipped: an
  // unknown line, a face whose corners do not parse (the face is dropped), a
  // material library that cannot be read (its sentence goes, and with it
  // those before) and an unknown material (the faces get none). strict true
  // stops at the first of these. Either way the read stops at a file that
  // cannot be opened or read, a NUL byte, a corner index of 0 or beyond the
  // vectors read so far, a face of more than 88 corners, a 257th
  // smoothing-group id and a lack of memory. A file of
  // 4 MiB or more is read on worker threads (HARLUNE_THREADS), joined before
  // the call returns.
  bool read(std::string path, bool strict);
  // Parses one corner token ("7", "7/3", "7/3/5", "7//5") of the given form.
  bool readVertexInfo(std::string token, bool hasTexture, bool hasNormal, int& vertex, int& texture, int& normal);
  // Three whitespace-separated numbers into values[0..2].
  std::istream& readThreeDouble(double* values, std::istream& in);
  // Four numbers into x, y, z, w; a number that cannot be read gives 0.
  std::istream& readOBJVector(OBJVector& v, std::istream& in);
  // Reads an MTL library, appending new materials (owned by the caller, also
  // on failure) to materials.
  bool readMaterialFile(std::string path, std::vector<OBJMaterial*>& materials, bool strict);
  // Up to and including the last '/' or '\\', or empty.
  static std::string getPath(const std::string& path);

  // --- Writer (OBJModelWrite.cpp) ---

  // Each writes OBJ text to the file at path, which it creates or replaces:
  // a regular file is written as a temporary in its folder that replaces it
  // by a rename once every byte is written, keeping its mode, so a failure
  // leaves the old file as it was and no temporary; a FIFO or a device is
  // written directly. Numbers have six significant digits, as printf's
  // "%#g" gives them ("1.00000", "2.00000e+06"), so a value keeps six digits
  // through a write and a read.
  // The lines are formatted on worker threads (HARLUNE_THREADS), joined
  // before the call returns; the file holds the bytes of a one-thread
  // export. mtllib, when not null or empty, is named on an "mtllib" line.
  // False, leaving no new file and an existing one as it was, when path
  // cannot be opened for writing (its folder must let the caller create the
  // temporary), a face to be written names a position that is not stored,
  // memory runs out, or a write or the close fails (a full disk).

  // The whole model: positions, texture coordinates, normals, then the
  // faces, in file order with a "g" line wherever the group changes
  // (keepFaceOrder) or group by group in _groupNames order; "usemtl" lines,
  // no "s" lines.
  bool write(const char* path, bool keepFaceOrder, const char* mtllib);
  // The group at groupIndex, counted from 0 in _groupNames order (the
  // plug-in's ExportOBJGroup counts from 1, with 0 for the whole model): the
  // positions of its vertex span renumbered from 1, one "g" line and its
  // faces with vertex indices only. False, writing nothing, for an index not
  // below the group count, a group without faces or a model without
  // positions.
  bool WriteGroup(const char* path, unsigned groupIndex, const char* mtllib);
  // The faces whose smoothing id is smoothingId (an id as the file's "s"
  // line numbered it, not a position in _smoothingGroups; 0 for the faces
  // outside every smoothing group), written as WriteGroup writes a group,
  // under "g" and the id. False, writing nothing, when no face has the id.
  bool WriteSmoothingGroup(const char* path, unsigned smoothingId, const char* mtllib);
  void WriteHeader(std::ofstream& out, const char* mtllib, unsigned long vertexCount, unsigned long faceCount);

  // --- Groups, smoothing groups and links (OBJModelGroups.cpp) ---

  // (first, count) of the positions used by the valid corners of a group's
  // faces, the group counted from 0: count is highest - lowest + 1, or 0
  // when highest is not above lowest or the index is not below the group
  // count. first starts at the vertex count.
  std::uint32_t GetGroupVertexRange(std::uint32_t groupIndex, std::uint32_t& first) const;
  std::uint32_t GetSmoothingGroupVertexRange(std::uint32_t smoothingId, std::uint32_t& first) const;
  std::uint32_t GetSmoothingGroupFaceCount(std::uint32_t smoothingId) const;
  // False for a face that is not stored, whatever the group's list says.
  bool IsFaceInGroup(std::uint32_t faceIndex, const std::string& name) const;
  // First group (in _groupNames order) holding the face, or "default".
  std::string GetFaceGroupName(std::uint32_t faceIndex) const;
  // A stand-alone model of one group's faces (the group counted from 0) over
  // its vertex span; each face keeps its valid corners only. Null for an
  // index not below the group count, a group that uses no span of
  // positions, or no memory.
  std::unique_ptr<OBJModel> ExtractGroup(std::uint32_t groupIndex) const;
  // Builds the vertex-to-face links once; true when they exist. When memory
  // runs out part-way the partial links are dropped (false), so a later call
  // builds them again.
  bool LinkVertsToFaces();
  // Faces using the vertex; 0xFFFFFFFF without links or for a vertex out of range.
  std::uint32_t GetVertToFaceCount(std::uint32_t vertexIndex) const;
  // The n-th face using the vertex; 0 when it cannot be told.
  std::uint32_t GetFaceForVertexIndex(std::uint32_t vertexIndex, std::int32_t n) const;

  // --- Texture-space tests (OBJModelTexture.cpp) ---
  // Both take u in x and v in y of the texture coordinates at the face's
  // corners. A face they cannot read (no texture indices, an index past the
  // texture coordinates, fewer than 3 or more than 88 corners) gives false
  // and leaves the outputs as they were.

  // Even-odd crossing test of (u, v) against the face's texture polygon.
  bool insideTexture(OBJFace& face, double u, double v);
  // Clips the segment a to b (its x and y as u and v) against the face's
  // texture polygon, taken as convex and of either winding. True with the
  // clipped segment in start and end (x, y and z interpolated, w = 1); false,
  // leaving them unchanged, when no part lies inside. For a equal to b both
  // become the point and the result is insideTexture of it. start and end may
  // be a or b.
  bool intersectTexture(OBJVector& a, OBJVector& b, OBJFace& face, OBJVector& start, OBJVector& end);
};

}  // namespace WavefrontOBJ

// The OBJ writer: the whole model, one group or one smoothing group as OBJ
// text. An export is planned as pieces of text (the header, ranges of
// vectors, ranges of faces, group lines), each carrying the state the lines
// before it leave (the material and, in face order, the group in force), so
// that the pieces can be formatted on threads independently and written in
// order (OBJWritePipeline). Group membership is worked out once per export
// (OBJWriteGroups) instead of by a search per face; a face naming a position
// that is not stored fails the export in the pass that already reads the
// faces.
#include "obj/OBJModelWrite.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "obj/OBJSmoothingFaces.h"
#include "obj/OBJTextFile.h"
#include "obj/OBJTextFormat.h"
#include "obj/OBJWriteGroups.h"
#include "obj/OBJWritePipeline.h"
#include "system/Workers.h"
#include "system/platform/Descriptors.h"

namespace WavefrontOBJ {
namespace {

constexpr std::uint32_t kFetchAhead = 8;

// Faces lie 1104 bytes apart, beyond what the hardware fetches ahead: ask
// for the line with the corners and the one with the flags and material.
void FetchFace(const OBJFace& face) {
  __builtin_prefetch(&face);
  __builtin_prefetch(&face._smoothingGroup);
}
void FetchFace(const OBJFaceArray& faces, std::uint32_t f) {
  if (f < faces.size()) FetchFace(faces[f]);
}

std::string HeaderText(const OBJModel& model, const char* mtllib, unsigned long vertexCount,
                       unsigned long faceCount) {
  std::string text = "# File Created by Tarnio for Kelvane\n# https://www.tarnio.example/kelvane\n";
  text += "#Vertex Count " + std::to_string(vertexCount != 0 ? vertexCount : model.vertexCount()) + "\n";
  text += "#Face Count " + std::to_string(faceCount != 0 ? faceCount : model.faceCount()) + "\n";
  text += "#Material Count " + std::to_string(model._materials.size()) + "\n";
  if (mtllib && *mtllib) text += std::string("mtllib ") + mtllib + "\n";
  return text;
}

// Within one material section (which starts with -1 in force): a face whose
// material differs from the one in force makes it the one in force, and
// names it on a "usemtl" line unless it is -1 (no material).
void SwitchMaterial(OBJTextBuffer& out, const OBJModel& model, const OBJFace& face, std::int32_t& inForce) {
  if (face._materialIndex == inForce) return;
  inForce = face._materialIndex;
  if (inForce >= 0 && static_cast<std::size_t>(inForce) < model._materials.size()) {
    PutLine(out, "usemtl ", model._materials[static_cast<std::size_t>(inForce)]._name);
  }
}

const std::string& GroupName(const OBJModel& model, std::uint32_t group) {
  static const std::string kDefault = "default";
  return group == kNoGroup ? kDefault : model._groupNames[group];
}

// One piece of an export's text.
struct Piece {
  enum class Kind {
    kText,       // text
    kVectors,    // vector lines [first, first + count) of vectors
    kFaceOrder,  // faces [first, first + count) with group lines, as the whole model in face order
    kListed,     // the faces of list entries [first, first + count)
    kSmoothing,  // the faces of the smoothing group among faces [first, first + count)
  };
  Kind kind = Kind::kText;
  std::string text;
  const char* tag = nullptr;
  const OBJVectorArray* vectors = nullptr;
  const OBJElementList* list = nullptr;
  std::uint32_t first = 0, count = 0;
  std::int32_t material = -1;     // the material in force before the first face
  std::uint32_t group = kNoGroup;  // kFaceOrder: the group in force before the first face
};

// The pieces of one export, in order, and what their face lines share.
class ExportPieces {
 public:
  // What every face line of an export shares.
  struct FaceLines {
    bool references = true;                 // texture and normal indices written
    bool checkPositions = true;             // a face naming a missing position fails the export
    std::uint32_t base = 0;                 // subtracted from vertex indices
    std::uint32_t smoothingId = 0;          // kSmoothing: the faces written
    const OBJFaceGroups* groups = nullptr;  // kFaceOrder: the faces' groups
  };

  ExportPieces(const OBJModel& model, const FaceLines& lines) : _model(model), _lines(lines) {}

  void AddText(std::string text) {
    Piece p;
    p.text = std::move(text);
    _pieces.push_back(std::move(p));
  }
  void AddVectors(const char* tag, const OBJVectorArray& vectors, std::uint32_t first, std::uint32_t count,
                  std::uint32_t perPiece) {
    for (std::uint32_t done = 0; done < count; done += perPiece) {
      Piece p;
      p.kind = Piece::Kind::kVectors;
      p.tag = tag;
      p.vectors = &vectors;
      p.first = first + done;
      p.count = count - done < perPiece ? count - done : perPiece;
      _pieces.push_back(std::move(p));
    }
  }
  void AddFaces(Piece::Kind kind, const OBJElementList* list, std::uint32_t first, std::uint32_t count,
                std::int32_t material, std::uint32_t group) {
    Piece p;
    p.kind = kind;
    p.list = list;
    p.first = first;
    p.count = count;
    p.material = material;
    p.group = group;
    _pieces.push_back(std::move(p));
  }

  std::size_t Count() const { return _pieces.size(); }
  // The pieces that are not fixed text.
  std::size_t LinePieces() const {
    std::size_t n = 0;
    for (const Piece& p : _pieces) n += p.kind != Piece::Kind::kText;
    return n;
  }

  // True when a face that piece index writes names a missing position.
  bool NamesMissingPosition(std::size_t index) const;
  // Whether a face naming a missing position fails the export while it is
  // formatted; PositionsChecked when the faces were checked already.
  bool ChecksPositions() const { return _lines.checkPositions; }
  void PositionsChecked() { _lines.checkPositions = false; }

  // Appends piece index's text to out; false when a face of it names a
  // missing position (and the lines check for it).
  bool Format(std::size_t index, OBJTextBuffer& out) const {
    const Piece& p = _pieces[index];
    switch (p.kind) {
      case Piece::Kind::kText:
        out.Append(p.text.data(), p.text.size());
        return true;
      case Piece::Kind::kVectors:
        PutVectors(out, p.tag, *p.vectors, p.first, p.count);
        return true;
      case Piece::Kind::kFaceOrder:
        return FormatFaceOrder(p, out);
      case Piece::Kind::kListed:
        return FormatListed(p, out);
      case Piece::Kind::kSmoothing:
        return FormatSmoothing(p, out);
    }
    return false;
  }

 private:
  // One face as written, after the lines its predecessors call for; false
  // when the face names a missing position.
  bool PutFaceLine(OBJTextBuffer& out, const OBJFace& face, std::int32_t& inForce) const {
    if (_lines.checkPositions && _model.namesMissingPosition(face)) return false;
    SwitchMaterial(out, _model, face, inForce);
    PutFace(out, face, _lines.references, _lines.base);
    return true;
  }

  // A "g" line wherever the group in force changes.
  bool FormatFaceOrder(const Piece& p, OBJTextBuffer& out) const {
    const OBJFaceGroups& groups = *_lines.groups;
    std::int32_t inForce = p.material;
    std::uint32_t group = p.group;
    const bool byRuns = groups.ByRuns();
    OBJRunCursor runs(groups, p.first);
    bool good = true;
    ForEachBlockPart(*_model._faces, p.first, p.count, [&](const OBJFace* part, std::uint32_t n, std::uint32_t f) {
      for (std::uint32_t k = 0; k < n && good; ++k, ++f) {
        if (k + kFetchAhead < n) FetchFace(part[k + kFetchAhead]);
        const std::uint32_t now = byRuns ? runs.Named(f) : groups.InForceAfter(f, group);
        if (now != group) {
          group = now;
          PutLine(out, "g ", GroupName(_model, group));
        }
        good = PutFaceLine(out, part[k], inForce);
      }
    });
    return good;
  }

  bool FormatListed(const Piece& p, OBJTextBuffer& out) const {
    std::int32_t inForce = p.material;
    const std::uint32_t end = p.first + p.count;
    for (std::uint32_t k = p.first; k < end; ++k) {
      if (k + kFetchAhead < end) FetchFace(*_model._faces, (*p.list)[k + kFetchAhead]);
      const OBJFace* face = _model.validFace((*p.list)[k]);
      if (face && !PutFaceLine(out, *face, inForce)) return false;
    }
    return true;
  }

  bool FormatSmoothing(const Piece& p, OBJTextBuffer& out) const {
    std::int32_t inForce = p.material;
    bool good = true;
    ForEachBlockPart(*_model._faces, p.first, p.count, [&](const OBJFace* part, std::uint32_t n, std::uint32_t) {
      for (std::uint32_t k = 0; k < n && good; ++k) {
        if (k + kFetchAhead < n) FetchFace(part[k + kFetchAhead]);
        if (part[k]._smoothingGroup == _lines.smoothingId) good = PutFaceLine(out, part[k], inForce);
      }
    });
    return good;
  }

  const OBJModel& _model;
  FaceLines _lines;
  std::vector<Piece> _pieces;
};

bool ExportPieces::NamesMissingPosition(std::size_t index) const {
  const OBJFaceArray& faces = *_model._faces;
  const Piece& p = _pieces[index];
  const std::uint32_t end = p.first + p.count;
  bool missing = false;
  if (p.kind == Piece::Kind::kFaceOrder) {
    // Only the corner count and the corners are read: the line that holds
    // them (and for a face of more than a few corners the next one).
    ForEachBlockPart(faces, p.first, p.count, [&](const OBJFace* part, std::uint32_t n, std::uint32_t) {
      for (std::uint32_t k = 0; k < n && !missing; ++k) {
        if (k + kFetchAhead < n) {
          __builtin_prefetch(&part[k + kFetchAhead]);
          __builtin_prefetch(&part[k + kFetchAhead]._vertexIndices[3]);
        }
        missing = _model.namesMissingPosition(part[k]);
      }
    });
  } else if (p.kind == Piece::Kind::kListed) {
    for (std::uint32_t k = p.first; k < end && !missing; ++k) {
      const OBJFace* face = _model.validFace((*p.list)[k]);
      missing = face && _model.namesMissingPosition(*face);
    }
  }
  return missing;
}

// Writes the pieces as the file at path, saved whole or not at all.
bool WriteExport(ExportPieces& pieces, const char* path, unsigned threads) {
  // At least two pieces of lines per thread: a small export does not pay
  // for starting threads.
  const std::size_t linePieces = pieces.LinePieces();
  if (threads > linePieces / 2) threads = linePieces / 2 > 1 ? static_cast<unsigned>(linePieces / 2) : 1;
  // The writes are this thread's: a reader of a pipe that goes away fails
  // the export instead of ending the host with SIGPIPE.
  const Sys_PipeSignalBlock quiet;
  OBJTextFile out;
  if (!out.Open(path)) return false;
  // What goes to a FIFO or a device cannot be taken back: a face naming a
  // missing position, else found while formatting, is looked for before the
  // first byte.
  if (pieces.ChecksPositions() && out.Direct()) {
    std::atomic<bool> missing{false};
    Sys_ForEachChunk(threads, pieces.Count(), [&](std::size_t i) {
      if (!missing.load(std::memory_order_relaxed) && pieces.NamesMissingPosition(i)) missing = true;
    });
    if (missing.load()) return out.Close(false);
    pieces.PositionsChecked();
  }
  const bool complete = WritePieces(out, pieces.Count(), threads,
                                    [&](std::size_t i, OBJTextBuffer& text) { return pieces.Format(i, text); });
  return out.Close(complete);
}

// Faces in face order, a "g" line wherever the face leaves the group in
// force for a group of another name; one material section. Groups are
// tracked by position: names are unique, and a face in no group falls back
// to the group called "default" when there is one, as the name lookup does.
void AddFacesInFaceOrder(ExportPieces& pieces, const OBJModel& model, const OBJFaceGroups& groups,
                         std::uint32_t perPiece) {
  const OBJFaceArray& faces = *model._faces;
  const std::uint32_t faceCount = faces.size();
  std::uint32_t group = faceCount > 0 ? groups.Named(0) : groups.DefaultGroup();
  pieces.AddText("g " + GroupName(model, group) + "\n");
  for (std::uint32_t first = 0; first < faceCount; first += perPiece) {
    const std::uint32_t count = faceCount - first < perPiece ? faceCount - first : perPiece;
    if (first > 0) group = groups.InForceAfter(first - perPiece, first, group);
    pieces.AddFaces(Piece::Kind::kFaceOrder, nullptr, first, count, first > 0 ? faces[first - 1]._materialIndex : -1,
                    group);
  }
}

// Each group in _groupNames order with its faces as listed, each group its
// own material section; a face in several groups is written under each.
void AddFacesByGroup(ExportPieces& pieces, const OBJModel& model, std::uint32_t perPiece) {
  for (const std::string& name : model._groupNames) {
    pieces.AddText("g " + name + "\n");
    const auto it = model._groups.find(name);
    if (it == model._groups.end()) continue;
    const OBJElementList& list = it->second;
    std::int32_t inForce = -1;
    for (std::uint32_t first = 0; first < list.size(); first += perPiece) {
      const std::uint32_t count = list.size() - first < perPiece ? list.size() - first : perPiece;
      // The last stored face before the piece, if the piece before has one.
      if (first > 0) {
        for (std::uint32_t k = first; k > first - perPiece; --k) {
          if (const OBJFace* face = model.validFace(list[k - 1])) {
            inForce = face->_materialIndex;
            break;
          }
        }
      }
      pieces.AddFaces(Piece::Kind::kListed, &list, first, count, inForce, kNoGroup);
    }
  }
}

// What the faces of one range of a selection (a group list or the faces of a
// smoothing group) hold: the span of their valid corners, their number,
// whether one names a missing position, and the material the last leaves in
// force.
struct RangeSummary {
  std::uint32_t faces = 0;
  std::uint32_t low = 0xFFFFFFFFu, high = 0;
  bool missing = false;
  std::int32_t lastMaterial = -1;

  void Add(const OBJModel& model, const OBJFace& face) {
    ++faces;
    std::uint32_t valid = 0;
    model.forEachValidCorner(face, [&](std::uint32_t v) {
      ++valid;
      if (v < low) low = v;
      if (v > high) high = v;
    });
    missing = missing || valid != face.cornerCount();
    lastMaterial = face._materialIndex;
  }
};

// A group or smoothing group summed up range by range on the threads: per
// range of perPiece entries (list entries or faces), what its faces hold.
struct Selection {
  std::vector<RangeSummary> ranges;
  std::uint32_t first = 0, count = 0;  // the vertex span
  std::uint32_t faces = 0;

  // False when the selection has nothing to write, or a face of it names a
  // missing position: renumbered into the span, its corner would point
  // nowhere.
  template <typename SumRange>
  bool SumUp(const OBJModel& model, std::uint32_t rangeCount, unsigned threads, SumRange sumRange) {
    ranges.assign(rangeCount, RangeSummary());
    Sys_ForEachChunk(threads, rangeCount, [&](std::size_t r) { sumRange(static_cast<std::uint32_t>(r), ranges[r]); });
    std::uint32_t low = model.vertexCount(), high = 0;
    bool missing = false;
    for (const RangeSummary& s : ranges) {
      if (s.low < low) low = s.low;
      if (s.high > high) high = s.high;
      faces += s.faces;
      missing = missing || s.missing;
    }
    first = low;
    count = high > low ? high - low + 1 : 0;
    return count != 0 && faces != 0 && !missing;
  }
};

// A group or smoothing-group export: the header, the span's positions, the
// group line, then the faces renumbered into the span, one piece per range
// with faces, each starting with the material the ranges before it leave in
// force.
bool WriteSelection(const OBJModel& model, const char* path, const char* mtllib, const OBJWriteSplit& split,
                    const Selection& selection, const std::string& groupName, Piece::Kind kind,
                    const OBJElementList* list, std::uint32_t entries, std::uint32_t smoothingId) {
  ExportPieces::FaceLines lines;
  lines.references = false;
  lines.checkPositions = false;
  lines.base = selection.first;
  lines.smoothingId = smoothingId;
  ExportPieces pieces(model, lines);
  pieces.AddText(HeaderText(model, mtllib, selection.count, selection.faces));
  pieces.AddVectors("v ", *model._vertices, selection.first, selection.count, split.vectorsPerPiece);
  pieces.AddText("g " + groupName + "\n");
  const std::uint32_t perPiece = split.facesPerPiece;
  std::int32_t inForce = -1;
  for (std::size_t r = 0; r < selection.ranges.size(); ++r) {
    if (selection.ranges[r].faces == 0) continue;
    const std::uint32_t first = static_cast<std::uint32_t>(r) * perPiece;
    pieces.AddFaces(kind, list, first, entries - first < perPiece ? entries - first : perPiece, inForce, kNoGroup);
    inForce = selection.ranges[r].lastMaterial;
  }
  return WriteExport(pieces, path, split.threads);
}

std::uint32_t Ranges(std::uint32_t total, std::uint32_t perPiece) {
  return static_cast<std::uint32_t>((std::uint64_t(total) + perPiece - 1) / perPiece);
}

// At least one thread and one line per piece; at most 2^24 lines per piece,
// so that stepping from piece to piece cannot wrap around.
OBJWriteSplit Checked(OBJWriteSplit split) {
  constexpr std::uint32_t kMaxPerPiece = std::uint32_t(1) << 24;
  auto clamp = [](std::uint32_t n) { return n == 0 ? 1 : n < kMaxPerPiece ? n : kMaxPerPiece; };
  if (split.threads == 0) split.threads = 1;
  split.vectorsPerPiece = clamp(split.vectorsPerPiece);
  split.facesPerPiece = clamp(split.facesPerPiece);
  return split;
}

// The faces of a list (a group's, or those of a smoothing id) in list
// order under the group line name.
bool WriteListed(const OBJModel& model, const char* path, const char* mtllib, const OBJWriteSplit& split,
                 const OBJElementList& list, const std::string& name) {
  const std::uint32_t perPiece = split.facesPerPiece;
  Selection selection;
  if (!selection.SumUp(model, Ranges(list.size(), perPiece), split.threads, [&](std::uint32_t r, RangeSummary& s) {
        const std::uint32_t end = list.size() - r * perPiece < perPiece ? list.size() : (r + 1) * perPiece;
        for (std::uint32_t k = r * perPiece; k < end; ++k) {
          if (k + kFetchAhead < end) FetchFace(*model._faces, list[k + kFetchAhead]);
          if (const OBJFace* face = model.validFace(list[k])) s.Add(model, *face);
        }
      })) {
    return false;
  }
  return WriteSelection(model, path, mtllib, split, selection, name, Piece::Kind::kListed, &list, list.size(), 0);
}

}  // namespace

OBJWriteSplit OBJWriteSplit::Default() {
  constexpr std::uint32_t kLinesPerPiece = Sys_ThreadedFrom(4096);
  return {Sys_WorkerThreads(), kLinesPerPiece, kLinesPerPiece};
}

bool WriteOBJModel(const OBJModel& model, const char* path, bool keepFaceOrder, const char* mtllib,
                   const OBJWriteSplit& given) {
  try {
    const OBJWriteSplit split = Checked(given);
    // Planned before the file is opened, so running out of memory leaves none.
    std::unique_ptr<OBJFaceGroups> groups;
    if (keepFaceOrder) groups = std::make_unique<OBJFaceGroups>(model, split.threads, split.facesPerPiece);
    ExportPieces::FaceLines lines;
    lines.groups = groups.get();
    ExportPieces pieces(model, lines);
    pieces.AddText(HeaderText(model, mtllib, 0, 0));
    pieces.AddVectors("v ", *model._vertices, 0, model._vertices->size(), split.vectorsPerPiece);
    pieces.AddVectors("vt ", *model._textureCoords, 0, model._textureCoords->size(), split.vectorsPerPiece);
    pieces.AddVectors("vn ", *model._normals, 0, model._normals->size(), split.vectorsPerPiece);
    if (groups) {
      AddFacesInFaceOrder(pieces, model, *groups, split.facesPerPiece);
    } else {
      AddFacesByGroup(pieces, model, split.facesPerPiece);
    }
    return WriteExport(pieces, path, split.threads);
  } catch (const std::bad_alloc&) {
    // Nothing is left: a save begun is given up as it goes.
    return false;
  }
}

bool WriteOBJGroup(const OBJModel& model, const char* path, unsigned groupIndex, const char* mtllib,
                   const OBJWriteSplit& given) {
  try {
    const OBJWriteSplit split = Checked(given);
    if (model.vertexCount() == 0 || groupIndex >= model._groupNames.size()) return false;
    const std::string& name = model._groupNames[groupIndex];
    return WriteListed(model, path, mtllib, split, model.getGroupElements(name), name);
  } catch (const std::bad_alloc&) {
    // Nothing is left: a save begun is given up as it goes.
    return false;
  }
}

bool WriteOBJSmoothingGroup(const OBJModel& model, const char* path, unsigned smoothingId, const char* mtllib,
                            const OBJWriteSplit& given) {
  try {
    const OBJWriteSplit split = Checked(given);
    // The faces of the id as the model keeps them by id, when it does.
    OBJSmoothingFaces::Faces withId{nullptr, 0, 0};
    const OBJSmoothingFaces* byId = OBJSmoothingFaces::Kept(model);
    if (byId && byId->FacesWith(smoothingId, withId)) {
      OBJElementList list;
      list._faces.assign(withId.faces, withId.faces + withId.count);
      return WriteListed(model, path, mtllib, split, list, std::to_string(smoothingId));
    }
    const OBJFaceArray& all = *model._faces;
    const std::uint32_t total = all.size();
    const std::uint32_t perPiece = split.facesPerPiece;
    Selection selection;
    if (!selection.SumUp(model, Ranges(total, perPiece), split.threads, [&](std::uint32_t r, RangeSummary& s) {
          const std::uint32_t end = total - r * perPiece < perPiece ? total : (r + 1) * perPiece;
          for (std::uint32_t f = r * perPiece; f < end; ++f) {
            if (f + kFetchAhead < end) __builtin_prefetch(&all[f + kFetchAhead]._smoothingGroup);
            const OBJFace& face = all[f];
            if (face._smoothingGroup == smoothingId) s.Add(model, face);
          }
        })) {
      return false;
    }
    return WriteSelection(model, path, mtllib, split, selection, std::to_string(smoothingId), Piece::Kind::kSmoothing,
                          nullptr, total, smoothingId);
  } catch (const std::bad_alloc&) {
    // Nothing is left: a save begun is given up as it goes.
    return false;
  }
}

bool OBJModel::write(const char* path, bool keepFaceOrder, const char* mtllib) {
  return WriteOBJModel(*this, path, keepFaceOrder, mtllib, OBJWriteSplit::Default());
}

bool OBJModel::WriteGroup(const char* path, unsigned groupIndex, const char* mtllib) {
  return WriteOBJGroup(*this, path, groupIndex, mtllib, OBJWriteSplit::Default());
}

bool OBJModel::WriteSmoothingGroup(const char* path, unsigned smoothingId, const char* mtllib) {
  const OBJWriteSplit split = OBJWriteSplit::Default();
  // Built for the id's faces, and kept for the exports and transfers after.
  if (OBJSmoothingFaces::Held(*this, smoothingId)) {
    OBJSmoothingFaces::Of(*this, OBJWorkShare{split.threads, kSmoothingChunkFaces});
  }
  return WriteOBJSmoothingGroup(*this, path, smoothingId, mtllib, split);
}

void OBJModel::WriteHeader(std::ofstream& out, const char* mtllib, unsigned long vertexCount,
                           unsigned long faceCount) {
  out << HeaderText(*this, mtllib, vertexCount, faceCount) << std::flush;
}

}  // namespace WavefrontOBJ

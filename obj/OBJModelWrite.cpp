// The OBJ writer: the whole model, one group or one smoothing group as OBJ
// text. An export is planned as pieces of text (the header, ranges of
// vectors, ranges of faces, group lines), each carrying the state the lines
// before it leave (the material and, in face order, the group in force), so
// that the pieces can be formatted on threads independently and written in
// order (OBJWritePipeline). Group membership is worked out once per export
// instead of by a search per face; a face naming a position that is not
// stored fails the export in the pass that already reads the faces.
#include "obj/OBJModelWrite.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "obj/OBJSmoothingFaces.h"
#include "obj/OBJTextFile.h"
#include "obj/OBJTextFormat.h"
#include "obj/OBJWritePipeline.h"
#include "system/Workers.h"

namespace WavefrontOBJ {
namespace {

constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;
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

// The groups of every face, as face order needs them: which group names a
// face (GetFaceGroupName: the first in _groupNames order holding it, else the
// one called "default") and whether it is in a given group, without a search
// of the group lists per face.
//
// Where no face is in two groups or twice in one (the usual model: bands of
// faces, one group each), the lists are kept as runs of consecutive faces,
// sorted by face, and a face's group is that of the run holding it. Otherwise
// the groups of every face, in _groupNames order, are spans of one array,
// built on the threads: the group lists are cut into ranges that count and
// then place their faces' memberships through atomic counters, and each
// face's span is sorted into group order.
class FaceGroups {
 public:
  struct Run {
    std::uint32_t first, end;  // faces [first, end)
    std::uint32_t group;
  };

  FaceGroups(const OBJModel& model, unsigned threads, std::uint32_t perRange) : _faces(model.faceCount()) {
    const std::size_t groupCount = model._groupNames.size();
    std::vector<Part> parts;
    for (std::size_t g = 0; g < groupCount; ++g) {
      if (_default == kNoGroup && model._groupNames[g] == "default") _default = static_cast<std::uint32_t>(g);
      const auto it = model._groups.find(model._groupNames[g]);
      if (it == model._groups.end()) continue;
      const std::vector<std::uint32_t>& list = it->second._faces;
      for (std::size_t k = 0; k < list.size(); k += perRange) {
        const std::size_t n = list.size() - k < perRange ? list.size() - k : perRange;
        parts.push_back({static_cast<std::uint32_t>(g), list.data() + k, list.data() + k + n});
      }
    }
    if (!BuildRuns(parts, threads)) BuildSpans(parts, threads, perRange);
  }

  // True when the groups are runs: then every face is in at most one group,
  // and that group (else the default) is in force after it in face order.
  bool ByRuns() const { return _byRuns; }
  const std::vector<Run>& Runs() const { return _runs; }

  // The group that GetFaceGroupName names: the first holding the face, else
  // the one called "default" (kNoGroup when no group has that name).
  std::uint32_t Named(std::uint32_t face) const {
    if (_byRuns) {
      const Run* run = RunOf(face);
      return run ? run->group : _default;
    }
    return _start[face] < _start[face + 1] ? _members[_start[face]] : _default;
  }
  std::uint32_t DefaultGroup() const { return _default; }
  bool Contains(std::uint32_t face, std::uint32_t group) const {
    if (_byRuns) {
      const Run* run = RunOf(face);
      return run && run->group == group;
    }
    for (std::uint32_t i = _start[face]; i < _start[face + 1]; ++i) {
      if (_members[i] == group) return true;
    }
    return false;
  }
  // In face order a face keeps the group in force when it is in it, and
  // otherwise makes the group it is named by the one in force.
  std::uint32_t InForceAfter(std::uint32_t face, std::uint32_t group) const {
    return Contains(face, group) ? group : Named(face);
  }
  // The group in force after faces [from, to) with group in force before
  // them. A face in at most one group leaves its named group in force
  // whatever came before, so the walk starts after the last such face.
  std::uint32_t InForceAfter(std::uint32_t from, std::uint32_t to, std::uint32_t group) const {
    if (_byRuns) return to > from ? Named(to - 1) : group;
    std::uint32_t f = to;
    while (f > from && _start[f] - _start[f - 1] > 1) --f;
    if (f > from) group = Named(f - 1);
    for (; f < to; ++f) group = InForceAfter(f, group);
    return group;
  }

 private:
  struct Part {
    std::uint32_t group;
    const std::uint32_t* begin;
    const std::uint32_t* end;
  };

  const Run* RunOf(std::uint32_t face) const {
    const auto run =
        std::upper_bound(_runs.begin(), _runs.end(), face, [](std::uint32_t f, const Run& r) { return f < r.end; });
    return run != _runs.end() && run->first <= face ? &*run : nullptr;
  }

  // The lists as sorted runs, when no two runs overlap and there are not so
  // many (lists of scattered faces) that a search per face would cost more
  // than the spans.
  bool BuildRuns(const std::vector<Part>& parts, unsigned threads) {
    const std::size_t budget = _faces / 16 + 64;
    std::vector<std::vector<Run>> found(parts.size());
    std::atomic<std::size_t> total{0};
    std::atomic<bool> over{false};
    // A scan of the lists: a few threads do it in less time than starting
    // all of them takes.
    Sys_ForEachChunk(threads < 4 ? threads : 4, parts.size(), [&](std::size_t i) {
      std::vector<Run>& runs = found[i];
      try {
        for (const std::uint32_t* f = parts[i].begin; f < parts[i].end;) {
          const std::uint32_t first = *f++;
          if (first >= _faces) continue;
          std::uint32_t end = first + 1;
          // Runs are long in the usual model: whole blocks of entries that
          // continue it are taken first (a loop the compiler vectorizes).
          constexpr std::uint32_t kBlock = 64;
          while (static_cast<std::size_t>(parts[i].end - f) >= kBlock && _faces >= kBlock && end <= _faces - kBlock) {
            std::uint32_t differ = 0;
            for (std::uint32_t j = 0; j < kBlock; ++j) differ |= f[j] ^ (end + j);
            if (differ != 0) break;
            f += kBlock;
            end += kBlock;
          }
          while (f < parts[i].end && *f == end && end < _faces) {
            ++f;
            ++end;
          }
          if (over.load(std::memory_order_relaxed) || total.fetch_add(1, std::memory_order_relaxed) >= budget) {
            over.store(true, std::memory_order_relaxed);
            break;
          }
          runs.push_back({first, end, parts[i].group});
        }
      } catch (const std::bad_alloc&) {
        over.store(true, std::memory_order_relaxed);  // the spans may still fit
      }
    });
    if (over.load()) return false;
    for (const std::vector<Run>& runs : found) _runs.insert(_runs.end(), runs.begin(), runs.end());
    std::sort(_runs.begin(), _runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < _runs.size(); ++i) {
      if (_runs[i].first < _runs[i - 1].end) {
        _runs.clear();
        return false;
      }
    }
    _byRuns = true;
    return true;
  }

  void BuildSpans(const std::vector<Part>& parts, unsigned threads, std::uint32_t perRange) {
    const std::uint32_t ranges = static_cast<std::uint32_t>((std::uint64_t(_faces) + perRange) / perRange);
    auto range = [&](std::size_t r, std::uint32_t& first, std::uint32_t& end) {
      first = static_cast<std::uint32_t>(r * perRange);
      end = _faces + 1 - first < perRange ? _faces + 1 : first + perRange;
    };
    // _start[f] counts the memberships of face f, then (summed) holds the
    // end of its span, and after every membership is placed one below it,
    // its start; _start[_faces] is the total. The phases run on one set of
    // threads, each once the one before is done.
    std::size_t listed = 1;
    for (const Part& part : parts) listed += static_cast<std::size_t>(part.end - part.begin);
    _start.reset(new std::uint32_t[_faces + std::size_t(1)]);
    _members.reset(new std::uint32_t[listed]);
    std::vector<std::uint32_t> sums(ranges, 0);
    std::uint32_t* const start = _start.get();
    std::uint32_t* const members = _members.get();
    enum Phase : std::size_t { kZero, kCount, kSum, kBases, kEnds, kPlace, kSort };
    const std::vector<std::size_t> counts = {ranges, parts.size(), ranges, 1, ranges, parts.size(), ranges};
    Sys_ForEachChunkInPhases(threads, counts, [&](std::size_t phase, std::size_t i) {
      std::uint32_t first = 0, end = 0;
      if (phase != kCount && phase != kPlace) range(i, first, end);
      switch (phase) {
        case kZero:
          std::memset(start + first, 0, (end - first) * sizeof(std::uint32_t));
          break;
        case kCount:
          for (const std::uint32_t* f = parts[i].begin; f < parts[i].end; ++f) {
            if (*f < _faces) __atomic_fetch_add(start + *f, 1u, __ATOMIC_RELAXED);
          }
          break;
        case kSum:
          for (std::uint32_t f = first; f < end; ++f) sums[i] += start[f];
          break;
        case kBases: {  // each range's sum becomes the memberships before it
          std::uint32_t total = 0;
          for (std::uint32_t& sum : sums) {
            const std::uint32_t before = total;
            total += sum;
            sum = before;
          }
          break;
        }
        case kEnds: {
          std::uint32_t running = sums[i];
          for (std::uint32_t f = first; f < end; ++f) start[f] = running += start[f];
          break;
        }
        case kPlace:
          for (const std::uint32_t* f = parts[i].begin; f < parts[i].end; ++f) {
            if (*f < _faces) members[__atomic_sub_fetch(start + *f, 1u, __ATOMIC_RELAXED)] = parts[i].group;
          }
          break;
        case kSort:
          for (std::uint32_t f = first; f < end && f < _faces; ++f) {
            if (start[f + 1] - start[f] > 1) std::sort(members + start[f], members + start[f + 1]);
          }
          break;
      }
    });
  }

  std::uint32_t _faces;
  bool _byRuns = false;
  std::vector<Run> _runs;                     // by runs: sorted by face, not overlapping
  std::unique_ptr<std::uint32_t[]> _start;    // else: face count + 1 offsets into _members
  std::unique_ptr<std::uint32_t[]> _members;  // group positions, per face in _groupNames order
  std::uint32_t _default = kNoGroup;
};

// Walks the runs along faces in increasing order: the group in force after
// each face when the groups are runs.
class RunCursor {
 public:
  RunCursor(const FaceGroups& groups, std::uint32_t face) : _runs(groups.Runs()), _default(groups.DefaultGroup()) {
    _next = static_cast<std::size_t>(
        std::upper_bound(_runs.begin(), _runs.end(), face, [](std::uint32_t f, const FaceGroups::Run& r) {
          return f < r.end;
        }) - _runs.begin());
  }
  std::uint32_t Named(std::uint32_t face) {
    while (_next < _runs.size() && _runs[_next].end <= face) ++_next;
    return _next < _runs.size() && _runs[_next].first <= face ? _runs[_next].group : _default;
  }

 private:
  const std::vector<FaceGroups::Run>& _runs;
  std::uint32_t _default;
  std::size_t _next;  // the first run that ends after the faces walked
};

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

// The pieces of one export and what their faces share.
struct Plan {
  explicit Plan(const OBJModel& m) : model(m) {}

  const OBJModel& model;
  std::vector<Piece> pieces;
  const FaceGroups* groups = nullptr;  // kFaceOrder
  bool references = true;              // texture and normal indices written
  bool checkPositions = true;          // a face naming a missing position fails the export
  std::uint32_t base = 0;              // subtracted from vertex indices
  std::uint32_t smoothingId = 0;       // kSmoothing

  void AddText(std::string text) {
    Piece p;
    p.text = std::move(text);
    pieces.push_back(std::move(p));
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
      pieces.push_back(std::move(p));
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
    pieces.push_back(std::move(p));
  }

  // One face as written, after the lines its predecessors call for; false
  // when the face names a missing position.
  bool PutFaceLine(OBJTextBuffer& out, const OBJFace& face, std::int32_t& inForce) const {
    if (checkPositions && model.namesMissingPosition(face)) return false;
    SwitchMaterial(out, model, face, inForce);
    PutFace(out, face, references, base);
    return true;
  }

  // True when a face piece index writes names a missing position.
  bool NamesMissingPosition(std::size_t index) const {
    const OBJFaceArray& faces = *model._faces;
    const Piece& p = pieces[index];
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
          missing = model.namesMissingPosition(part[k]);
        }
      });
    } else if (p.kind == Piece::Kind::kListed) {
      for (std::uint32_t k = p.first; k < end && !missing; ++k) {
        const OBJFace* face = model.validFace((*p.list)[k]);
        missing = face && model.namesMissingPosition(*face);
      }
    }
    return missing;
  }

  bool Format(std::size_t index, OBJTextBuffer& out) const {
    const Piece& p = pieces[index];
    const OBJFaceArray& faces = *model._faces;
    const std::uint32_t end = p.first + p.count;
    std::int32_t inForce = p.material;
    switch (p.kind) {
      case Piece::Kind::kText:
        out.Append(p.text.data(), p.text.size());
        return true;
      case Piece::Kind::kVectors:
        PutVectors(out, p.tag, *p.vectors, p.first, p.count);
        return true;
      case Piece::Kind::kFaceOrder: {
        // A "g" line wherever the group in force changes.
        std::uint32_t group = p.group;
        const bool byRuns = groups->ByRuns();
        RunCursor runs(*groups, p.first);
        bool good = true;
        ForEachBlockPart(faces, p.first, p.count, [&](const OBJFace* part, std::uint32_t n, std::uint32_t f) {
          for (std::uint32_t k = 0; k < n && good; ++k, ++f) {
            if (k + kFetchAhead < n) FetchFace(part[k + kFetchAhead]);
            const std::uint32_t now = byRuns ? runs.Named(f) : groups->InForceAfter(f, group);
            if (now != group) {
              group = now;
              PutLine(out, "g ", GroupName(model, group));
            }
            good = PutFaceLine(out, part[k], inForce);
          }
        });
        return good;
      }
      case Piece::Kind::kListed:
        for (std::uint32_t k = p.first; k < end; ++k) {
          if (k + kFetchAhead < end) FetchFace(faces, (*p.list)[k + kFetchAhead]);
          const OBJFace* face = model.validFace((*p.list)[k]);
          if (face && !PutFaceLine(out, *face, inForce)) return false;
        }
        return true;
      case Piece::Kind::kSmoothing: {
        bool good = true;
        ForEachBlockPart(faces, p.first, p.count, [&](const OBJFace* part, std::uint32_t n, std::uint32_t) {
          for (std::uint32_t k = 0; k < n && good; ++k) {
            if (k + kFetchAhead < n) FetchFace(part[k + kFetchAhead]);
            if (part[k]._smoothingGroup == smoothingId) good = PutFaceLine(out, part[k], inForce);
          }
        });
        return good;
      }
    }
    return false;
  }
};

// Writes the plan's pieces as the file at path, created or replaced; a file
// created here is removed again when the export fails.
bool WritePlan(Plan& plan, const char* path, unsigned threads) {
  // At least two pieces of lines per thread: a small export does not pay
  // for starting threads.
  std::size_t linePieces = 0;
  for (const Piece& p : plan.pieces) linePieces += p.kind != Piece::Kind::kText;
  if (threads > linePieces / 2) threads = linePieces / 2 > 1 ? static_cast<unsigned>(linePieces / 2) : 1;
  // A file already there is written over in place, so a face naming a
  // missing position, found only while formatting, would leave it half
  // replaced: such an export checks its faces before it opens the file (on
  // the threads that format, which may format ahead meanwhile), and the
  // formatting need not look again.
  struct stat info;
  const bool checkFirst = plan.checkPositions && path && stat(path, &info) == 0;
  if (checkFirst) plan.checkPositions = false;
  OBJTextFile out;
  const bool complete = WritePieces(
      out, plan.pieces.size(), threads, [&](std::size_t i, OBJTextBuffer& text) { return plan.Format(i, text); },
      checkFirst ? OBJPieceCheck([&](std::size_t i) { return !plan.NamesMissingPosition(i); }) : OBJPieceCheck(),
      [&] { return out.Open(path); });
  return out.Close(complete);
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
  Plan plan(model);
  plan.references = false;
  plan.checkPositions = false;
  plan.base = selection.first;
  plan.smoothingId = smoothingId;
  plan.AddText(HeaderText(model, mtllib, selection.count, selection.faces));
  plan.AddVectors("v ", *model._vertices, selection.first, selection.count, split.vectorsPerPiece);
  plan.AddText("g " + groupName + "\n");
  const std::uint32_t perPiece = split.facesPerPiece;
  std::int32_t inForce = -1;
  for (std::size_t r = 0; r < selection.ranges.size(); ++r) {
    if (selection.ranges[r].faces == 0) continue;
    const std::uint32_t first = static_cast<std::uint32_t>(r) * perPiece;
    plan.AddFaces(kind, list, first, entries - first < perPiece ? entries - first : perPiece, inForce, kNoGroup);
    inForce = selection.ranges[r].lastMaterial;
  }
  return WritePlan(plan, path, split.threads);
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

OBJWriteSplit OBJWriteSplit::Default() { return {Sys_WorkerThreads(), 4096, 4096}; }

bool WriteOBJModel(const OBJModel& model, const char* path, bool keepFaceOrder, const char* mtllib,
                   const OBJWriteSplit& given) {
  try {
    const OBJWriteSplit split = Checked(given);
    // Planned before the file is created, so running out of memory leaves none.
    Plan plan(model);
    plan.AddText(HeaderText(model, mtllib, 0, 0));
    plan.AddVectors("v ", *model._vertices, 0, model._vertices->size(), split.vectorsPerPiece);
    plan.AddVectors("vt ", *model._textureCoords, 0, model._textureCoords->size(), split.vectorsPerPiece);
    plan.AddVectors("vn ", *model._normals, 0, model._normals->size(), split.vectorsPerPiece);
    const OBJFaceArray& faces = *model._faces;
    const std::uint32_t faceCount = faces.size();
    const std::uint32_t perPiece = split.facesPerPiece;
    std::unique_ptr<FaceGroups> groups;
    if (keepFaceOrder) {
      // Faces in face order, a "g" line wherever the face leaves the group in
      // force for a group of another name; one material section. Groups are
      // tracked by position: names are unique, and a face in no group falls
      // back to the group called "default" when there is one, as the name
      // lookup does.
      groups = std::make_unique<FaceGroups>(model, split.threads, perPiece);
      plan.groups = groups.get();
      std::uint32_t group = faceCount > 0 ? groups->Named(0) : groups->DefaultGroup();
      plan.AddText("g " + GroupName(model, group) + "\n");
      for (std::uint32_t first = 0; first < faceCount; first += perPiece) {
        const std::uint32_t count = faceCount - first < perPiece ? faceCount - first : perPiece;
        if (first > 0) group = groups->InForceAfter(first - perPiece, first, group);
        plan.AddFaces(Piece::Kind::kFaceOrder, nullptr, first, count, first > 0 ? faces[first - 1]._materialIndex : -1,
                      group);
      }
    } else {
      // Each group in _groupNames order with its faces as listed, each group
      // its own material section; a face in several groups is written under
      // each.
      for (const std::string& name : model._groupNames) {
        plan.AddText("g " + name + "\n");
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
          plan.AddFaces(Piece::Kind::kListed, &list, first, count, inForce, kNoGroup);
        }
      }
    }
    return WritePlan(plan, path, split.threads);
  } catch (const std::bad_alloc&) {
    // Planned before the file is created: none is left.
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
    // Planned before the file is created: none is left.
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
    // Planned before the file is created: none is left.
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

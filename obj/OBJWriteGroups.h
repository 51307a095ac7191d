#pragma once
// The groups of every face, as the writer's face order needs them: which
// group names a face (GetFaceGroupName: the first in _groupNames order
// holding it, else the one called "default") and whether it is in a given
// group, without a search of the group lists per face. Internal to the OBJ
// writer.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "obj/OBJModel.h"

namespace WavefrontOBJ {

// No group: a face in none, where no group is called "default".
constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;

// Where no face is in two groups or twice in one (the usual model: bands of
// faces, one group each), the lists are kept as runs of consecutive faces,
// sorted by face, and a face's group is that of the run holding it. Otherwise
// the groups of every face, in _groupNames order, are spans of one array,
// built on the threads: the group lists are cut into ranges that count and
// then place their faces' memberships through atomic counters, and each
// face's span is sorted into group order.
class OBJFaceGroups {
 public:
  struct Run {
    std::uint32_t first, end;  // faces [first, end)
    std::uint32_t group;
  };

  // The groups of model's faces, the lists taken in ranges of perRange
  // entries on up to threads threads.
  OBJFaceGroups(const OBJModel& model, unsigned threads, std::uint32_t perRange);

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
  bool BuildRuns(const std::vector<Part>& parts, unsigned threads);
  void BuildSpans(const std::vector<Part>& parts, unsigned threads, std::uint32_t perRange);

  std::uint32_t _faces;
  bool _byRuns = false;
  std::vector<Run> _runs;                     // by runs: sorted by face, not overlapping
  std::unique_ptr<std::uint32_t[]> _start;    // else: face count + 1 offsets into _members
  std::unique_ptr<std::uint32_t[]> _members;  // group positions, per face in _groupNames order
  std::uint32_t _default = kNoGroup;
};

// Walks the runs along faces in increasing order: the group in force after
// each face when the groups are runs.
class OBJRunCursor {
 public:
  OBJRunCursor(const OBJFaceGroups& groups, std::uint32_t face)
      : _runs(groups.Runs()), _default(groups.DefaultGroup()) {
    _next = static_cast<std::size_t>(
        std::upper_bound(_runs.begin(), _runs.end(), face, [](std::uint32_t f, const OBJFaceGroups::Run& r) {
          return f < r.end;
        }) - _runs.begin());
  }
  std::uint32_t Named(std::uint32_t face) {
    while (_next < _runs.size() && _runs[_next].end <= face) ++_next;
    return _next < _runs.size() && _runs[_next].first <= face ? _runs[_next].group : _default;
  }

 private:
  const std::vector<OBJFaceGroups::Run>& _runs;
  std::uint32_t _default;
  std::size_t _next;  // the first run that ends after the faces walked
};

}  // namespace WavefrontOBJ

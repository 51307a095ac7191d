/*
 * Turns a model's per-group face lists into a lookup from face to group positions. The constructor
 * cuts the lists into slices that point into the model, then tries to fold them into sorted,
 * disjoint runs; when that fails, a counting sort by face fills the span arrays instead. Both
 * builders read the same slices and skip entries at or beyond the face count. The slices are used
 * only during construction, so the lists must not change until it returns.
 */
#include "obj/OBJWriteGroups.h"

#include <atomic>
#include <cstring>
#include <new>

#include "system/Workers.h"

namespace WavefrontOBJ {

// perRange must not be zero, since it is the step of the slicing loop and a divisor in BuildSpans.
OBJFaceGroups::OBJFaceGroups(const OBJModel& model, unsigned threads, std::uint32_t perRange)
    : _faces(model.faceCount()) {
  const std::size_t groupCount = model._groupNames.size();
  std::vector<Part> parts;
  for (std::size_t g = 0; g < groupCount; ++g) {
    if (_default == kNoGroup && model._groupNames[g] == "default") _default = static_cast<std::uint32_t>(g);
    const auto it = model._groups.find(model._groupNames[g]);
    // A name without an entry adds no faces, but it keeps its position and can still be the
    // default.
    if (it == model._groups.end()) continue;
    const std::vector<std::uint32_t>& list = it->second._faces;
    for (std::size_t k = 0; k < list.size(); k += perRange) {
      const std::size_t n = list.size() - k < perRange ? list.size() - k : perRange;
      parts.push_back({static_cast<std::uint32_t>(g), list.data() + k, list.data() + k + n});
    }
  }
  if (!BuildRuns(parts, threads)) BuildSpans(parts, threads, perRange);
}

bool OBJFaceGroups::BuildRuns(const std::vector<Part>& parts, unsigned threads) {
  // Caps the runs at one per 16 faces plus 64: 1600 faces allow 164.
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
        // Testing _faces >= kBlock first keeps the subtraction from wrapping; the bound keeps
        // every face of the block below _faces.
        while (static_cast<std::size_t>(parts[i].end - f) >= kBlock && _faces >= kBlock && end <= _faces - kBlock) {
          std::uint32_t differ = 0;
          // differ stays zero only if all 64 entries equal end, end + 1 and so on.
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
        // A run cut by a slice boundary becomes two touching runs of one group, which the overlap
        // test accepts.
        runs.push_back({first, end, parts[i].group});
      }
    } catch (const std::bad_alloc&) {
      over.store(true, std::memory_order_relaxed);  // the spans may still fit
    }
  });
  if (over.load()) return false;
  for (const std::vector<Run>& runs : found) _runs.insert(_runs.end(), runs.begin(), runs.end());
  std::sort(_runs.begin(), _runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
  // Once sorted, comparing neighbours is enough. Runs [0, 100) and [50, 60) fail: face 50 is
  // listed twice, which runs cannot express.
  for (std::size_t i = 1; i < _runs.size(); ++i) {
    if (_runs[i].first < _runs[i - 1].end) {
      _runs.clear();
      return false;
    }
  }
  _byRuns = true;
  return true;
}

void OBJFaceGroups::BuildSpans(const std::vector<Part>& parts, unsigned threads, std::uint32_t perRange) {
  // Rounds _faces + 1 entries up to whole ranges, in 64 bits so the sum cannot wrap: 10 faces by 4
  // give [0, 4), [4, 8) and [8, 11).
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
  // Starting at one keeps the array non-empty; skipped entries are counted too, so this is an
  // upper bound.
  for (const Part& part : parts) listed += static_cast<std::size_t>(part.end - part.begin);
  _start.reset(new std::uint32_t[_faces + std::size_t(1)]);
  _members.reset(new std::uint32_t[listed]);
  std::vector<std::uint32_t> sums(ranges, 0);
  std::uint32_t* const start = _start.get();
  std::uint32_t* const members = _members.get();
  enum Phase : std::size_t { kZero, kCount, kSum, kBases, kEnds, kPlace, kSort };
  // One task count per phase, in the order of the enum.
  const std::vector<std::size_t> counts = {ranges, parts.size(), ranges, 1, ranges, parts.size(), ranges};
  Sys_ForEachChunkInPhases(threads, counts, [&](std::size_t phase, std::size_t i) {
    std::uint32_t first = 0, end = 0;
    // In kCount and kPlace, i numbers a slice, not a range of faces.
    if (phase != kCount && phase != kPlace) range(i, first, end);
    switch (phase) {
      case kZero:
        std::memset(start + first, 0, (end - first) * sizeof(std::uint32_t));
        break;
      case kCount:
        for (const std::uint32_t* f = parts[i].begin; f < parts[i].end; ++f) {
          // Atomic because slices on different threads may list the same face.
          if (*f < _faces) __atomic_fetch_add(start + *f, 1u, __ATOMIC_RELAXED);
        }
        break;
      case kSum:
        for (std::uint32_t f = first; f < end; ++f) sums[i] += start[f];
        break;
      // Sums 5, 2, 4 become 0, 5, 7.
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
        // Counts 1, 2, 0 and the closing 0 become ends 1, 3, 3, 3; placing then lowers them to
        // starts 0, 1, 3, 3.
        for (std::uint32_t f = first; f < end; ++f) start[f] = running += start[f];
        break;
      }
      case kPlace:
        for (const std::uint32_t* f = parts[i].begin; f < parts[i].end; ++f) {
          // Each decrement yields a slot no other membership gets, but the order within a span
          // depends on thread timing.
          if (*f < _faces) members[__atomic_sub_fetch(start + *f, 1u, __ATOMIC_RELAXED)] = parts[i].group;
        }
        break;
      case kSort:
        // Stops before _faces, whose entry is only the total. Sorting puts the lowest group
        // position first, which is the one Named returns.
        for (std::uint32_t f = first; f < end && f < _faces; ++f) {
          if (start[f + 1] - start[f] > 1) std::sort(members + start[f], members + start[f + 1]);
        }
        break;
    }
  });
}

}  // namespace WavefrontOBJ

#include "obj/OBJBlockArray.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "obj/OBJBasic.h"
#include "system/LargeBlocks.h"
#include "system/Sanitizer.h"

namespace WavefrontOBJ {
namespace {

// Blocks of at least this size (the face blocks: 4000 faces are 4.4 MB) are
// large blocks (system/LargeBlocks.h), on a 2 MiB boundary where there is
// room, and from the second block of a growing array on marked for
// transparent huge pages while those come fast: first touching a gigabyte
// of faces then takes a few hundred page faults instead of a quarter of a
// million, while a small model (one block) keeps 4 KiB pages and so a
// small footprint. The sanitizer build keeps the allocator, which guards
// every block.
#if HARLUNE_ADDRESS_SANITIZER
constexpr std::size_t kMapThreshold = SIZE_MAX;
#else
constexpr std::size_t kMapThreshold = std::size_t(1) << 20;
#endif

// Calls run(first, length) for each run of neighbouring blocks (those cut
// from one mapping, or mapped next to each other), each block stride bytes.
template <typename T, typename Run>
void ForEachRun(const std::vector<T*>& blocks, std::size_t stride, Run run) {
  for (std::size_t i = 0; i < blocks.size();) {
    char* const first = reinterpret_cast<char*>(blocks[i]);
    char* end = first + stride;
    for (++i; i < blocks.size() && reinterpret_cast<char*>(blocks[i]) == end; ++i) end += stride;
    run(first, static_cast<std::size_t>(end - first));
  }
}

}  // namespace

// Blocks are zero-filled: faces rely on unused corner slots being 0.
template <typename T>
bool OBJBlockArray<T>::AddBlock() {
  return AddBlock(true);
}

template <typename T>
bool OBJBlockArray<T>::AddBlock(bool hugePages) {
  const std::size_t bytes = std::size_t(_blockSize) * sizeof(T);
  if (bytes / sizeof(T) != _blockSize) return false;
  void* raw = nullptr;
  if (bytes >= kMapThreshold) {
    const std::size_t length = LargeBlocks::Rounded(bytes);
    raw = LargeBlocks::Map(length);
    // Huge pages unless they were slow lately; the first fault tells.
    if (raw && hugePages && _lastBlock >= 0 && !LargeBlocks::HugePagesSlowLately() && LargeBlocks::Advise(raw, length, true)) {
      LargeBlocks::FaultInBlock(static_cast<char*>(raw), length);
    }
  } else {
    raw = std::calloc(_blockSize, sizeof(T));
  }
  if (!raw) return false;
  try {
    _blocks.push_back(static_cast<T*>(raw));
  } catch (...) {
    FreeBlock(static_cast<T*>(raw));
    return false;
  }
  ++_lastBlock;
  return true;
}

template <typename T>
bool OBJBlockArray<T>::AddMappedBlocks(std::uint32_t count) {
  const std::size_t stride = LargeBlocks::Rounded(std::size_t(_blockSize) * sizeof(T));
  if (count == 0 || stride == 0 || stride > SIZE_MAX / count) return false;
  char* raw = static_cast<char*>(LargeBlocks::Map(stride * count));
  if (!raw) return false;
  try {
    _blocks.reserve(_blocks.size() + count);
  } catch (...) {
    LargeBlocks::Unmap(raw, stride * count);
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) _blocks.push_back(reinterpret_cast<T*>(raw + i * stride));
  _lastBlock += static_cast<std::int32_t>(count);
  return true;
}

template <typename T>
bool OBJBlockArray<T>::Resize(std::uint32_t count, bool written) {
  const std::uint64_t needed = (std::uint64_t(count) + _blockSize - 1) / _blockSize;
  const std::size_t bytes = std::size_t(_blockSize) * sizeof(T);
  if (bytes / sizeof(T) != _blockSize) return false;
  if (bytes >= kMapThreshold) {
    // All the blocks in one mapping where the address space has room for it,
    // else in halves, quarters, ... down to one block a mapping.
    std::uint32_t step = needed > _blocks.size() ? static_cast<std::uint32_t>(needed - _blocks.size()) : 0;
    while (_blocks.size() < needed) {
      const std::uint32_t left = static_cast<std::uint32_t>(needed - _blocks.size());
      if (step > left) step = left;
      if (AddMappedBlocks(step)) continue;
      if (step == 1) return false;
      step /= 2;
    }
  } else {
    while (_blocks.size() < needed) {
      if (!written) {
        if (!AddBlock(false)) return false;
        continue;
      }
      // Left as they come: the caller overwrites every element, so the
      // clearing would be wasted (and first touching fresh memory then
      // happens on the caller's threads, not here).
      T* raw = static_cast<T*>(std::malloc(bytes));
      if (!raw) return false;
      try {
        _blocks.push_back(raw);
      } catch (...) {
        std::free(raw);
        return false;
      }
      ++_lastBlock;
    }
  }
  if (count > _count) _count = count;
  return true;
}

template <typename T>
bool OBJBlockArray<T>::AdvisePages(bool hugePages) const {
  const std::size_t bytes = std::size_t(_blockSize) * sizeof(T);
  if (bytes < kMapThreshold || _blocks.empty()) return false;
  bool advised = true;
  ForEachRun(_blocks, LargeBlocks::Rounded(bytes), [&](char* first, std::size_t length) {
    advised = LargeBlocks::Advise(first, length, hugePages) && advised;
  });
  return advised;
}

template <typename T>
void OBJBlockArray<T>::FreeBlock(T* block) const {
  const std::size_t bytes = std::size_t(_blockSize) * sizeof(T);
  if (bytes >= kMapThreshold) {
    LargeBlocks::Unmap(block, LargeBlocks::Rounded(bytes));
  } else {
    std::free(block);
  }
}

template <typename T>
void OBJBlockArray<T>::FreeBlocks() {
  const std::size_t bytes = std::size_t(_blockSize) * sizeof(T);
  if (bytes < kMapThreshold) {
    for (T* block : _blocks) std::free(block);
    return;
  }
  // Neighbouring blocks in one call: a huge page that two blocks share is
  // then unmapped whole instead of split first.
  ForEachRun(_blocks, LargeBlocks::Rounded(bytes),
             [](char* first, std::size_t length) { LargeBlocks::Unmap(first, length); });
}

template class OBJBlockArray<OBJVector>;
template class OBJBlockArray<OBJFace>;
template class OBJBlockArray<OBJLinks>;

}  // namespace WavefrontOBJ

#include "obj/OBJBlockArray.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "obj/OBJBasic.h"
#include "system/Sanitizer.h"

namespace WavefrontOBJ {
namespace {

// Blocks of at least this size (the face blocks: 4000 faces are 4.4 MB) are
// mapped straight from the kernel, starting on a 2 MiB boundary, and from
// the second block of an array on marked for transparent huge pages: first
// touching a gigabyte of faces then takes a few hundred page faults instead
// of a quarter of a million, while a small model (one block) keeps 4 KiB
// pages and so a small footprint. The sanitizer build keeps the allocator,
// which guards every block.
#if HARLUNE_ADDRESS_SANITIZER
constexpr std::size_t kMapThreshold = SIZE_MAX;
#else
constexpr std::size_t kMapThreshold = std::size_t(1) << 20;
#endif
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;

}  // namespace

std::size_t MappedLength(std::size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

void* MapBlock(std::size_t bytes, bool hugePages) {
  const std::size_t length = MappedLength(bytes);
  if (length < bytes || length > SIZE_MAX - kHugePage) return nullptr;
  // Over-reserve by one huge page, then give back the ends around the
  // aligned range; the block's mapping is exactly its page-rounded size.
  const std::size_t span = length + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = aligned + length;
  if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
  if (hugePages) madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

// Blocks are zero-filled: faces rely on unused corner slots being 0.
template <typename T>
bool OBJBlockArray<T>::AddBlock() {
  return AddBlock(true);
}

template <typename T>
bool OBJBlockArray<T>::AddBlock(bool hugePages) {
  const std::size_t bytes = std::size_t(_blockSize) * sizeof(T);
  if (bytes / sizeof(T) != _blockSize) return false;
  void* raw = bytes >= kMapThreshold ? MapBlock(bytes, hugePages && _lastBlock >= 0) : std::calloc(_blockSize, sizeof(T));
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
void OBJBlockArray<T>::FreeBlock(T* block) const {
  const std::size_t bytes = std::size_t(_blockSize) * sizeof(T);
  if (bytes >= kMapThreshold) {
    munmap(block, MappedLength(bytes));
  } else {
    std::free(block);
  }
}

template class OBJBlockArray<OBJVector>;
template class OBJBlockArray<OBJFace>;
template class OBJBlockArray<OBJLinks>;

}  // namespace WavefrontOBJ

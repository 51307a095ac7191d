#include "image/BitMapBuffer.h"

#include <cstdint>
#include <new>
#include <set>

#include "system/Memory.h"

namespace BitMapBuffer {
namespace {

// The owned buffers, each kept as the complement of its address: a leak
// checker then sees no pointer to a buffer here and still reports an image
// buffer that nobody frees.
std::set<std::uintptr_t>& Owned() {
  static std::set<std::uintptr_t> owned;
  return owned;
}

std::uintptr_t Key(const void* block) { return ~reinterpret_cast<std::uintptr_t>(block); }

}  // namespace

std::int64_t ByteCount(std::int64_t columns, std::int64_t rows, std::int32_t depth) {
  const std::int64_t bytesPerPixel = depth >> 3;
  if (columns <= 0 || rows <= 0 || bytesPerPixel <= 0) return -1;
  // Each factor is checked before the next product so that none can overflow.
  if (columns > kMaxBytes || rows > kMaxBytes) return -1;
  const std::int64_t rowBytes = columns * bytesPerPixel;
  if (rowBytes > kMaxBytes) return -1;
  const std::int64_t bytes = rowBytes * rows;
  return bytes > kMaxBytes ? -1 : bytes;
}

void* Obtain(std::int64_t bytes, const char* label) {
  if (bytes <= 0 || bytes > kMaxBytes) return nullptr;
  void* block = MY_MEM_MALLOC(static_cast<int>(bytes), const_cast<char*>(label));
  if (!block) return nullptr;
  try {
    Owned().insert(Key(block));
  } catch (const std::bad_alloc&) {
    MY_MEM_FREE(block);
    return nullptr;
  }
  return block;
}

bool Owns(const void* block) { return block && Owned().count(Key(block)) != 0; }

std::int64_t Capacity(const void* block) {
  return Owns(block) ? Sys_GetMemSize(const_cast<void*>(block)) : 0;
}

bool Release(void* block) {
  if (!block) return true;
  if (Owned().erase(Key(block)) == 0) return false;
  MY_MEM_FREE(block);
  return true;
}

}  // namespace BitMapBuffer

/*
 * Serves blocks from malloc with their size stored just in front, so the size can be read back
 * from the pointer alone. Release and size queries step back over that header, and therefore
 * accept only pointers that NewPtr returned, or null. The free-memory figure is read afresh from
 * /proc at each call.
 */
#include "system/platform/MemoryManager.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Platform {
namespace {

// Each block is preceded by a header holding its size; the header is as large
// as the strictest alignment so the block itself stays aligned.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(long) ? alignof(std::max_align_t) : sizeof(long);

// Gives 0 when the file cannot be opened or has no such line, so FreeMem then reports 0.
unsigned long long ReadMemAvailable() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb * 1024ULL;
}

unsigned long long ReadVirtualSize() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long pages = 0;
  if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
  std::fclose(f);
  return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

}  // namespace

void* NewPtr(long size) noexcept {
  // The sign is tested before the cast, which would turn -1 into a huge size; the second test
  // keeps the header addition from wrapping.
  if (size < 0 || static_cast<unsigned long>(size) > SIZE_MAX - kHeader) return nullptr;
  auto* raw = static_cast<unsigned char*>(std::malloc(kHeader + static_cast<std::size_t>(size)));
  if (!raw) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  return raw + kHeader;
}

void DisposePtr(void* block) noexcept {
  if (block) std::free(static_cast<unsigned char*>(block) - kHeader);
}

long GetPtrSize(const void* block) noexcept {
  if (!block) return 0;
  long size = 0;
  std::memcpy(&size, static_cast<const unsigned char*>(block) - kHeader, sizeof size);
  return size;
}

long FreeMem() noexcept {
  unsigned long long avail = ReadMemAvailable();
  // A 32-bit process can run out of addresses before memory: with 3 GiB of its 4 GiB mapped, at
  // most 1 GiB is reported.
  if (sizeof(void*) == 4) {
    const unsigned long long space = 1ULL << 32;
    const unsigned long long used = ReadVirtualSize();
    const unsigned long long left = used < space ? space - used : 0;
    if (left < avail) avail = left;
  }
  return avail > static_cast<unsigned long long>(LONG_MAX) ? LONG_MAX : static_cast<long>(avail);
}

}  // namespace Platform

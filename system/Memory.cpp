/*
 * Passes allocation, release and size queries to the Platform memory manager and records the
 * outcome of allocations in three globals. The clearing allocation goes through the plain one, so
 * both update the same globals. The raw memory calls hand over to the C library and treat a count
 * of zero or less as nothing to do.
 */
#include "system/Memory.h"

#include <cstring>

#include "system/platform/MemoryManager.h"
#include "system/platform/Timer.h"

std::int32_t gAllocatedMem = 0;
bool gMemAllocationFailed = false;
bool gMem_SkipNExtErrorMessage = false;

void* MY_MEM_MALLOC(int size, char* /*label*/) {
  void* block = Platform::NewPtr(size);
  // A request for 0 bytes still yields a block, because NewPtr adds its header; it raises the sum
  // by 0 and is no failure.
  if (block) {
    // Wraps like the 32-bit counter it is; unsigned arithmetic keeps it defined.
    gAllocatedMem = static_cast<std::int32_t>(static_cast<std::uint32_t>(gAllocatedMem) +
                                              static_cast<std::uint32_t>(Sys_GetMemSize(block)));
  } else {
    gMemAllocationFailed = true;
  }
  gMem_SkipNExtErrorMessage = false;
  return block;
}

void* MY_MEM_MALLOC_CLEAR(int size, char* label) {
  void* block = MY_MEM_MALLOC(size, label);
  if (block && size > 0) std::memset(block, 0, static_cast<std::size_t>(size));
  return block;
}

void MY_MEM_FREE(void* block) { Platform::DisposePtr(block); }

long Sys_GetMemSize(void* block) { return block ? Platform::GetPtrSize(block) : 0; }

long Sys_AvailableSystemMem(bool, bool) { return Platform::FreeMem(); }

void Sys_MemCopy(void* destination, void const* source, int n) {
  if (n > 0) std::memcpy(destination, source, static_cast<std::size_t>(n));
}

void Sys_MemMove(void* destination, void const* source, int n) {
  if (n > 0) std::memmove(destination, source, static_cast<std::size_t>(n));
}

void Sys_MemSet(void* block, char value, int n) {
  if (n > 0) std::memset(block, static_cast<unsigned char>(value), static_cast<std::size_t>(n));
}

void Sys_MemZero(void* block, int n) {
  if (n > 0) std::memset(block, 0, static_cast<std::size_t>(n));
}

std::uint64_t Sys_Ticks() { return Platform::Microseconds() / 1000u; }

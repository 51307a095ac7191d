#pragma once
// Block allocation with a running byte count, raw memory operations and the
// millisecond clock of the support code. Failures are reported by results
// (null), never by exceptions or messages.
#include <cstdint>

#include "Export.h"

// Sum of the sizes of all blocks obtained through MY_MEM_MALLOC since load;
// releasing a block does not lower it.
extern "C" HARLUNE_EXPORT std::int32_t gAllocatedMem;
// Set when an allocation fails; never cleared by the library.
extern "C" HARLUNE_EXPORT bool gMemAllocationFailed;
// Cleared by every allocation attempt; otherwise untouched by the library.
extern "C" HARLUNE_EXPORT bool gMem_SkipNExtErrorMessage;

// A block of size bytes, contents uninitialised, or null (negative sizes
// fail). The label names the allocation for the caller's benefit only.
HARLUNE_EXPORT void* MY_MEM_MALLOC(int size, char* label);
// MY_MEM_MALLOC, then the size bytes are set to zero.
HARLUNE_EXPORT void* MY_MEM_MALLOC_CLEAR(int size, char* label);
// Releases a block from MY_MEM_MALLOC; null is ignored.
HARLUNE_EXPORT void MY_MEM_FREE(void* block);

// Size of a block from MY_MEM_MALLOC; 0 for null.
HARLUNE_EXPORT long Sys_GetMemSize(void* block);
// Free memory of the process in bytes; both arguments are ignored.
HARLUNE_EXPORT long Sys_AvailableSystemMem(bool, bool);

// n bytes from source to destination; the ranges must not overlap.
HARLUNE_EXPORT void Sys_MemCopy(void* destination, void const* source, int n);
// n bytes, overlapping ranges allowed; nothing happens when n <= 0.
HARLUNE_EXPORT void Sys_MemMove(void* destination, void const* source, int n);
// n bytes of block set to value.
HARLUNE_EXPORT void Sys_MemSet(void* block, char value, int n);
// n bytes of block set to 0; nothing happens when n <= 0.
HARLUNE_EXPORT void Sys_MemZero(void* block, int n);

// Milliseconds since start-up (a monotonic clock), truncated.
HARLUNE_EXPORT std::uint64_t Sys_Ticks();

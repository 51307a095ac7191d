#pragma once
// Stand-in for the platform Memory Manager the support code was written for:
// blocks that know their own size, and the free memory of the process.
#include <cstddef>

namespace Platform {

// A block of size bytes, uninitialised, aligned for any type; null on failure.
void* NewPtr(long size) noexcept;
// Releases a block from NewPtr; null is ignored.
void DisposePtr(void* block) noexcept;
// The size asked for when the block was made; 0 for null.
long GetPtrSize(const void* block) noexcept;
// Bytes this process can still obtain: the machine's available memory, capped
// by what is left of the address space in a 32-bit process.
long FreeMem() noexcept;

}  // namespace Platform

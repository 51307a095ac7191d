#pragma once
// Inside the image code: the sizes of pixel buffers and the buffers that
// images own. Every operation that gives an image a buffer of its own takes
// it from Obtain and gives it back through Release, so that an image can tell
// its own buffer (and its size) from one it borrows. Not exported.
#include <cstdint>

namespace BitMapBuffer {

// The largest buffer an image may have: the allocator takes a 32-bit count.
constexpr std::int64_t kMaxBytes = INT32_MAX;

// Bytes of columns x rows pixels at depth bits per pixel (depth >> 3 bytes
// each), or -1 when a dimension or the pixel size is not positive or the
// count is above kMaxBytes.
std::int64_t ByteCount(std::int64_t columns, std::int64_t rows, std::int32_t depth);

// A buffer of bytes (1 to kMaxBytes) from MY_MEM_MALLOC, contents
// uninitialised, recorded as owned by an image; null on failure.
void* Obtain(std::int64_t bytes, const char* label);
// Whether block is a buffer from Obtain that has not been released.
bool Owns(const void* block);
// The size of an owned buffer; 0 for any other pointer.
std::int64_t Capacity(const void* block);
// Gives an owned buffer back to MY_MEM_FREE and returns true. Null gives
// true; any other pointer is not freed and gives false.
bool Release(void* block);

}  // namespace BitMapBuffer

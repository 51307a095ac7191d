#pragma once
// PackBits, the run-length coding of PSD channel data (compression code 1),
// for the render command's files: the library's toolkit writes raw channels
// only. A coded row is a series of runs, each a header byte n read as
// signed: 0 to 127, then n + 1 bytes as they are; -1 to -127, then one byte
// repeated 1 - n times. The library's readers decode it (PSD::UnpackRow).
#include <cstddef>
#include <cstdint>

namespace HostRender {

// The most bytes PackBitsRow writes for a row of count bytes: one header
// for every 128 bytes of a row without repeats.
constexpr std::size_t PackBitsBound(std::size_t count) { return count + (count + 127) / 128; }

// Codes the count bytes at row into out, which holds PackBitsBound(count)
// bytes; returns the bytes written. Three or more equal bytes make a repeat
// run; anything shorter is kept in the literal runs around it.
std::size_t PackBitsRow(const std::uint8_t* row, std::size_t count, char* out);

}  // namespace HostRender

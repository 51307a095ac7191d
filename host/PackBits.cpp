#include "host/PackBits.h"

#include <cstring>

namespace HostRender {

namespace {

// A run holds at most this many bytes, repeated or literal.
constexpr std::size_t kLongestRun = 128;

// The equal bytes from i on, at most kLongestRun.
std::size_t RepeatAt(const std::uint8_t* row, std::size_t count, std::size_t i) {
  std::size_t n = 1;
  while (i + n < count && n < kLongestRun && row[i + n] == row[i]) ++n;
  return n;
}

}  // namespace

std::size_t PackBitsRow(const std::uint8_t* row, std::size_t count, char* out) {
  char* const start = out;
  for (std::size_t i = 0; i < count;) {
    const std::size_t repeat = RepeatAt(row, count, i);
    if (repeat >= 3) {
      *out++ = static_cast<char>(1 - static_cast<int>(repeat));
      *out++ = static_cast<char>(row[i]);
      i += repeat;
      continue;
    }
    // Literal bytes up to the next run of three or the longest run.
    const std::size_t first = i;
    do {
      ++i;
    } while (i < count && i - first < kLongestRun && !(i + 2 < count && row[i] == row[i + 1] && row[i] == row[i + 2]));
    *out++ = static_cast<char>(i - first - 1);
    std::memcpy(out, row + first, i - first);
    out += i - first;
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace HostRender

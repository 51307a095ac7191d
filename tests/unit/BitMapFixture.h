#pragma once
// Shared by the image tests: an image that frees its buffer, a count of the
// consistency checks that fire, numbered pixels, and the logical pixels as
// the pad reads give them.
#include <cstdint>
#include <vector>

#include "image/BitMap.h"
#include "system/Hooks.h"
#include "system/Internal.h"

namespace BitMapTest {

// An image whose owned buffer is freed at the end of the scope; tests that
// fill images in their own way derive from it.
struct OwnedImage {
  ABitMap m{};
  OwnedImage() = default;
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() { m.Free(); }
  ABitMap* operator->() { return &m; }
  unsigned char* bytes() { return static_cast<unsigned char*>(m.pixels); }
};

// The calls of Sys_BreakToDebugger since construction.
class HookCalls {
 public:
  unsigned long operator()() const { return Sys_BreakToDebuggerCalls() - start_; }

 private:
  unsigned long start_ = Sys_BreakToDebuggerCalls();
};

inline std::uint32_t* Words(const ABitMap& image) { return static_cast<std::uint32_t*>(image.pixels); }

// Stored word i of a 32-bit image becomes 0x1000 + i.
inline void Number(ABitMap& image) {
  for (int i = 0; i < image.bufferWidth * image.bufferHeight; ++i) Words(image)[i] = 0x1000u + i;
}

// Every logical pixel of a 32-bit image, row by row, through ReadValue32.
inline std::vector<std::uint32_t> Read32(const ABitMap& image) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) out.push_back(image.ReadValue32(x, y));
  }
  return out;
}

// A 5 x 4 image storing 2 x 2 numbered pixels at (2, 1), pads reading P.
constexpr std::uint32_t P = 0xAABBCCDDu;
inline std::vector<std::uint32_t> CroppedGrid() {
  return {P, P, P,       P,       P,  //
          P, P, 0x1000u, 0x1001u, P,  //
          P, P, 0x1002u, 0x1003u, P,  //
          P, P, P,       P,       P};
}

}  // namespace BitMapTest

#pragma once
// The host's bitmap record ABMap, as far as the image code reads it. The
// record belongs to the host and is laid out for the 32-bit host (pointers 4
// bytes); the library never writes to it. This is the one place that knows
// its offsets: every field is read with memcpy at its offset, never through a
// cast of the host's bytes to a struct.
//
// The class has no data and is never constructed: a pointer handed over by
// the host is viewed as one. The pixels are reached through a second host
// record, the pixel holder, whose pixel pointer sits where ABitMap keeps
// `pixels`.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "BitMap.h"

static_assert(sizeof(void*) == 4, "the host bitmap record layout holds only in the 32-bit build");

class ABMap {
 public:
  static constexpr std::size_t kLeftPad = 38;       // int16: columns before the stored rectangle
  static constexpr std::size_t kTopPad = 42;        // int16: rows above it
  static constexpr std::size_t kStoredWidth = 46;   // int16
  static constexpr std::size_t kStoredHeight = 50;  // int16
  static constexpr std::size_t kPixelHolder = 100;  // pointer to the pixel holder
  static constexpr std::size_t kDepth = 104;        // int32: bits per pixel
  static constexpr std::size_t kFullWidth = 124;    // int16; 0: the stored width
  static constexpr std::size_t kFullHeight = 126;   // int16; 0: the stored height
  static constexpr std::size_t kPadValue = 128;     // uint32
  // The bytes of the record that are read; the host's record may be longer.
  static constexpr std::size_t kRecordSize = 132;

  // Within the pixel holder.
  static constexpr std::size_t kHolderPixels = 40;  // pointer to the pixels
  static constexpr std::size_t kHolderSize = 44;

  ABMap() = delete;
  ABMap(const ABMap&) = delete;

  int LeftPad() const { return Get<std::int16_t>(this, kLeftPad); }
  int TopPad() const { return Get<std::int16_t>(this, kTopPad); }
  int StoredWidth() const { return Get<std::int16_t>(this, kStoredWidth); }
  int StoredHeight() const { return Get<std::int16_t>(this, kStoredHeight); }
  int Depth() const { return Get<std::int32_t>(this, kDepth); }
  // The full-size fields as stored: non-zero only for a padded bitmap.
  int FullWidthField() const { return Get<std::int16_t>(this, kFullWidth); }
  int FullHeightField() const { return Get<std::int16_t>(this, kFullHeight); }
  // The full size, with 0 read as the stored size.
  int FullWidth() const { return FullWidthField() ? FullWidthField() : StoredWidth(); }
  int FullHeight() const { return FullHeightField() ? FullHeightField() : StoredHeight(); }
  std::uint32_t PadValue() const { return Get<std::uint32_t>(this, kPadValue); }

  const void* PixelHolder() const { return Get<const void*>(this, kPixelHolder); }
  // The host's pixels, or null when the holder or its pointer is null.
  void* Pixels() const {
    const void* holder = PixelHolder();
    return holder ? Get<void*>(holder, kHolderPixels) : nullptr;
  }

 private:
  template <typename T>
  static T Get(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
  }
};

// The 16-bit fields are 2-aligned and apart, the others 4-aligned, and the
// record size covers the last of them.
static_assert(ABMap::kLeftPad % 2 == 0 && ABMap::kTopPad == ABMap::kLeftPad + 4 &&
                  ABMap::kStoredWidth == ABMap::kTopPad + 4 && ABMap::kStoredHeight == ABMap::kStoredWidth + 4,
              "host bitmap pads and stored size");
static_assert(ABMap::kStoredHeight + 2 <= ABMap::kPixelHolder && ABMap::kPixelHolder % 4 == 0 &&
                  ABMap::kDepth == ABMap::kPixelHolder + sizeof(void*),
              "host bitmap holder and depth");
static_assert(ABMap::kDepth + 4 <= ABMap::kFullWidth && ABMap::kFullHeight == ABMap::kFullWidth + 2 &&
                  ABMap::kPadValue == ABMap::kFullHeight + 2 && ABMap::kRecordSize == ABMap::kPadValue + 4,
              "host bitmap full size and pad value");
// The holder keeps its pixel pointer where ABitMap keeps `pixels`.
static_assert(std::is_standard_layout<ABitMap>::value && offsetof(ABitMap, pixels) == ABMap::kHolderPixels &&
                  sizeof(ABitMap) == ABMap::kHolderSize,
              "pixel holder layout");

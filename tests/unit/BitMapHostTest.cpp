#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/BitMap.h"
#include "image/HostBitMap.h"
#include "system/Memory.h"
#include "tests/unit/BitMapFixture.h"

namespace {

using BitMapTest::CroppedGrid;
using BitMapTest::HookCalls;
using BitMapTest::Number;
using BitMapTest::P;
using BitMapTest::Read32;
using BitMapTest::Words;

// A host bitmap record and its pixel holder, each exactly as long as the
// bytes the library reads so that the sanitizer sees a read beyond them. The
// bytes that are no field hold 0xEE. Stored pixel word i is 0x1000 + i (at
// 32 bits; at 8 bits byte i is i + 1).
class HostBitMap {
 public:
  struct Shape {
    int left, top, storedWidth, storedHeight, fullWidth, fullHeight, depth;
    std::uint32_t padValue;
  };

  explicit HostBitMap(const Shape& s)
      : record_(ABMap::kRecordSize, 0xEE),
        holder_(ABMap::kHolderSize, 0xEE),
        pixels_(BytesFor(s)) {
    Put<std::int16_t>(record_, ABMap::kLeftPad, static_cast<std::int16_t>(s.left));
    Put<std::int16_t>(record_, ABMap::kTopPad, static_cast<std::int16_t>(s.top));
    Put<std::int16_t>(record_, ABMap::kStoredWidth, static_cast<std::int16_t>(s.storedWidth));
    Put<std::int16_t>(record_, ABMap::kStoredHeight, static_cast<std::int16_t>(s.storedHeight));
    Put<std::int16_t>(record_, ABMap::kFullWidth, static_cast<std::int16_t>(s.fullWidth));
    Put<std::int16_t>(record_, ABMap::kFullHeight, static_cast<std::int16_t>(s.fullHeight));
    Put<std::int32_t>(record_, ABMap::kDepth, s.depth);
    Put<std::uint32_t>(record_, ABMap::kPadValue, s.padValue);
    SetHolder(holder_.data());
    SetPixels(pixels_.data());
    if (s.depth == 32) {
      for (std::size_t i = 0; i < pixels_.size() / 4; ++i) {
        const std::uint32_t word = 0x1000u + static_cast<std::uint32_t>(i);
        std::memcpy(&pixels_[i * 4], &word, 4);
      }
    } else {
      for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<unsigned char>(i + 1);
    }
  }

  ABMap* Record() { return reinterpret_cast<ABMap*>(record_.data()); }
  void* Pixels() { return pixels_.data(); }
  const std::vector<unsigned char>& PixelBytes() const { return pixels_; }
  void SetHolder(void* holder) { Put<void*>(record_, ABMap::kPixelHolder, holder); }
  void SetPixels(void* pixels) { Put<void*>(holder_, ABMap::kHolderPixels, pixels); }

 private:
  // A bitmap that cannot be copied (no size, no bytes per pixel, too large)
  // still has a token buffer, so that only its shape makes it fail.
  static std::size_t BytesFor(const Shape& s) {
    if (s.storedWidth <= 0 || s.storedHeight <= 0 || s.depth < 8) return 4;
    const std::size_t bytes = std::size_t(s.storedWidth) * std::size_t(s.storedHeight) * std::size_t(s.depth / 8);
    return bytes > (1u << 20) ? 4 : bytes;
  }

  template <typename T>
  static void Put(std::vector<unsigned char>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }

  std::vector<unsigned char> record_;
  std::vector<unsigned char> holder_;
  std::vector<unsigned char> pixels_;
};

// 2 x 2 stored at (2, 1) of 5 x 4: the cropped grid of the fixture.
constexpr HostBitMap::Shape kPadded = {2, 1, 2, 2, 5, 4, 32, P};
// 3 x 2 with full size fields 0.
constexpr HostBitMap::Shape kPlain = {0, 0, 3, 2, 0, 0, 32, P};

std::vector<std::uint32_t> StoredWords(const ABitMap& image) {
  return std::vector<std::uint32_t>(Words(image), Words(image) + image.bufferWidth * image.bufferHeight);
}

TEST(BitMapFromHost, InitDescribesThePaddedHostBitmapAndBorrowsItsPixels) {
  HostBitMap host(kPadded);
  ABitMap image{};
  EXPECT_EQ(image.InitFromABMap(host.Record()), 0);
  EXPECT_EQ(image.pixels, host.Pixels());
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 4);
  EXPECT_EQ(image.depth, 32);
  EXPECT_EQ(image.bufferWidth, 2);
  EXPECT_EQ(image.bufferHeight, 2);
  EXPECT_EQ(image.padLeft, 2);
  EXPECT_EQ(image.padTop, 1);
  EXPECT_EQ(image.padRight, 1);
  EXPECT_EQ(image.padBottom, 1);
  EXPECT_EQ(image.padValue, P);
  EXPECT_EQ(Read32(image), CroppedGrid());
  image.Reset();
  EXPECT_EQ(image.pixels, nullptr);

  // Full size fields of 0 mean the stored size.
  HostBitMap plain(kPlain);
  EXPECT_EQ(image.InitFromABMap(plain.Record()), 0);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.padRight, 0);
  EXPECT_EQ(image.padBottom, 0);
  // A borrowed buffer is never freed, only forgotten.
  const HookCalls hooks;
  image.Free();
  EXPECT_EQ(hooks(), 1u);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(plain.PixelBytes().size(), 24u);
}

TEST(BitMapFromHost, InitWithoutPixelsFailsButSetsTheShape) {
  ABitMap image{};
  image.width = 99;
  EXPECT_EQ(image.InitFromABMap(nullptr), -1);
  EXPECT_EQ(image.width, 99);

  for (const bool dropHolder : {true, false}) {
    SCOPED_TRACE(dropHolder ? "no holder" : "no pixels in the holder");
    HostBitMap host(kPadded);
    if (dropHolder) {
      host.SetHolder(nullptr);
    } else {
      host.SetPixels(nullptr);
    }
    ABitMap described{};
    EXPECT_EQ(described.InitFromABMap(host.Record()), -1);
    EXPECT_EQ(described.pixels, nullptr);
    EXPECT_EQ(described.width, 5);
    EXPECT_EQ(described.bufferHeight, 2);
    EXPECT_EQ(described.padRight, 1);
    EXPECT_EQ(described.padValue, P);
  }
}

TEST(BitMapFromHost, CreateCopiesTheStoredRectangle) {
  HostBitMap host(kPlain);
  ABitMap image{};
  ASSERT_NE(image.AllocateCropped(9, 9, 1, 1, 2, 2, 32), nullptr);  // old buffer and pads
  const HookCalls hooks;
  EXPECT_EQ(image.CreateFromABMap(host.Record()), 0);
  EXPECT_EQ(hooks(), 0u);
  EXPECT_NE(image.pixels, host.Pixels());
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.depth, 32);
  EXPECT_EQ(image.padLeft + image.padTop + image.padRight + image.padBottom, 0);
  const std::vector<std::uint32_t> want = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005};
  EXPECT_EQ(StoredWords(image), want);
  std::memset(host.Pixels(), 0, 24);
  EXPECT_EQ(StoredWords(image), want);  // a copy, not a view
  image.Free();

  // 8 bits per pixel copy byte for byte.
  HostBitMap mask({0, 0, 3, 2, 0, 0, 8, 0});
  EXPECT_EQ(image.CreateFromABMap(mask.Record()), 0);
  EXPECT_EQ(image.depth, 8);
  EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(image.pixels),
                                       static_cast<unsigned char*>(image.pixels) + 6),
            mask.PixelBytes());
  image.Free();
}

TEST(BitMapFromHost, CreateFromAPaddedHostCopiesTheStoredPartAndReportsIt) {
  HostBitMap host(kPadded);
  ABitMap image{};
  const HookCalls hooks;
  EXPECT_EQ(image.CreateFromABMap(host.Record()), 0);
  EXPECT_EQ(hooks(), 1u);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(StoredWords(image), (std::vector<std::uint32_t>{0x1000, 0x1001, 0x1002, 0x1003}));
  image.Free();
}

TEST(BitMapFromHost, CreateFailsWithoutHostDataOrRoomAndReleasesTheOldBuffer) {
  struct Case {
    const char* what;
    HostBitMap::Shape shape;
    bool noHost, noHolder, noPixels;
  };
  const Case cases[] = {
      {"no host", kPlain, true, false, false},
      {"no holder", kPlain, false, true, false},
      {"no pixels", kPlain, false, false, true},
      {"no stored width", {0, 0, 0, 2, 0, 0, 32, 0}, false, false, false},
      {"negative stored height", {0, 0, 3, -2, 0, 0, 32, 0}, false, false, false},
      {"no bytes per pixel", {0, 0, 3, 2, 0, 0, 4, 0}, false, false, false},
      // 32767 x 32767 x 4 bytes is above the 32-bit limit.
      {"too large", {0, 0, 32767, 32767, 0, 0, 32, 0}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostBitMap host(c.shape);
    if (c.noHolder) host.SetHolder(nullptr);
    if (c.noPixels) host.SetPixels(nullptr);
    ABitMap image{};
    ASSERT_NE(image.Allocate(2, 2, 32), nullptr);
    const std::int32_t allocated = gAllocatedMem;
    EXPECT_EQ(image.CreateFromABMap(c.noHost ? nullptr : host.Record()), -1);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(gAllocatedMem, allocated);
  }
}

TEST(BitMapFromHost, CreateFullFillsThePadsWithThePadValue) {
  HostBitMap host(kPadded);
  ABitMap image{};
  image.depth = 32;
  const HookCalls hooks;
  EXPECT_EQ(image.CreateFullFromABMap(host.Record()), 0);
  EXPECT_EQ(hooks(), 0u);
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 4);
  EXPECT_EQ(image.bufferWidth, 5);
  EXPECT_EQ(image.bufferHeight, 4);
  EXPECT_EQ(image.padLeft + image.padTop + image.padRight + image.padBottom, 0);
  EXPECT_EQ(image.padValue, P);
  EXPECT_EQ(StoredWords(image), CroppedGrid());

  // Full size fields of 0: the stored rectangle as it is.
  HostBitMap plain(kPlain);
  EXPECT_EQ(image.CreateFullFromABMap(plain.Record()), 0);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(StoredWords(image), (std::vector<std::uint32_t>{0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005}));
  image.Free();
}

// Depths the copy cannot follow.
TEST(BitMapFromHost, CreateFullRefusesWrongDepths) {
  struct Case {
    const char* what;
    HostBitMap::Shape shape;
    int imageDepth;
  };
  const Case cases[] = {
      {"image not 32-bit", kPadded, 8},
      {"image depth not set", kPadded, 0},
      {"host not 32-bit", {2, 1, 2, 2, 5, 4, 8, P}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostBitMap host(c.shape);
    ABitMap image{};
    ASSERT_NE(image.Allocate(2, 2, c.imageDepth ? c.imageDepth : 32), nullptr);
    image.depth = c.imageDepth;
    const HookCalls hooks;
    EXPECT_EQ(image.CreateFullFromABMap(host.Record()), -1);
    EXPECT_EQ(hooks(), 1u);
    EXPECT_EQ(image.pixels, nullptr);  // the old buffer is released
  }
  // Missing host data fails without a check firing.
  HostBitMap host(kPadded);
  host.SetPixels(nullptr);
  ABitMap image{};
  image.depth = 32;
  const HookCalls hooks;
  EXPECT_EQ(image.CreateFullFromABMap(host.Record()), -1);
  EXPECT_EQ(image.CreateFullFromABMap(nullptr), -1);
  EXPECT_EQ(hooks(), 0u);
}

// A stored rectangle that reaches outside the full size: the check fires,
// the part inside is copied and the rest is pad. The host buffer holds only
// the stored words, so a copy of more would be seen by the sanitizer.
TEST(BitMapFromHost, CreateFullCopiesOnlyThePartInsideTheFullSize) {
  struct Case {
    const char* what;
    HostBitMap::Shape shape;
    int width, height;
    std::vector<std::uint32_t> pixels;
  };
  const Case cases[] = {
      {"past the right edge", {4, 1, 2, 2, 5, 4, 32, P}, 5, 4,
       {P, P, P, P, P,  //
        P, P, P, P, 0x1000,  //
        P, P, P, P, 0x1002,  //
        P, P, P, P, P}},
      {"past the bottom", {2, 3, 2, 2, 5, 4, 32, P}, 5, 4,
       {P, P, P, P, P,  //
        P, P, P, P, P,  //
        P, P, P, P, P,  //
        P, P, 0x1000, 0x1001, P}},
      {"left of the image", {-1, 1, 2, 2, 5, 4, 32, P}, 5, 4,
       {P, P, P, P, P,  //
        0x1001, P, P, P, P,  //
        0x1003, P, P, P, P,  //
        P, P, P, P, P}},
      {"pad without a full size", {1, 0, 3, 2, 0, 0, 32, P}, 3, 2,
       {P, 0x1000, 0x1001,  //
        P, 0x1003, 0x1004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostBitMap host(c.shape);
    ABitMap image{};
    image.depth = 32;
    const HookCalls hooks;
    EXPECT_EQ(image.CreateFullFromABMap(host.Record()), 0);
    EXPECT_EQ(hooks(), 1u);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(StoredWords(image), c.pixels);
    image.Free();
  }
}

// A host whose pixels are the image's own buffer: the copy is made before
// the old buffer goes.
TEST(BitMapFromHost, TheHostPixelsMayBeTheImagesOwnBuffer) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "CreateFullFromABMap" : "CreateFromABMap");
    HostBitMap host(kPlain);
    ABitMap image{};
    ASSERT_NE(image.Allocate(3, 2, 32), nullptr);
    Number(image);
    host.SetPixels(image.pixels);
    EXPECT_EQ(full ? image.CreateFullFromABMap(host.Record()) : image.CreateFromABMap(host.Record()), 0);
    EXPECT_EQ(StoredWords(image), (std::vector<std::uint32_t>{0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005}));
    image.Free();
  }
}

}  // namespace

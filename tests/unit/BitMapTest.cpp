/*
 * Checks how an image record and its pixel buffer stay consistent through allocating, cropping,
 * reading, clearing and unpadding. A record holds a logical size, the size of the rectangle really
 * stored, and four pads that bridge the two, so in each direction pad + buffer + pad equals the
 * logical size. The tests allocate an image, often number its stored pixels, call one operation,
 * then compare the shape, the pixels read back and the number of hook reports. A HookCalls object
 * is created just before the call under test, so that setup does not count. A null buffer can be a
 * valid result here, for an empty rectangle, as well as a refusal.
 */
#include "image/BitMap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/Memory.h"
#include "tests/unit/BitMapFixture.h"

namespace {

using BitMapTest::CroppedGrid;
using BitMapTest::HookCalls;
using BitMapTest::Number;
using BitMapTest::P;
using BitMapTest::Read32;
using BitMapTest::Words;

// The pads go in the order left, top, right, bottom, while AllocateCropped takes its edges as top,
// left, bottom, right. For example AllocateCropped(5, 4, 1, 2, 3, 4, 32) stores columns 2 to 3 and
// rows 1 to 2, giving a 2 x 2 buffer with pads 2, 1, 1, 1. The pad value is not compared here;
// tests that depend on it check it themselves.
void ExpectShape(const ABitMap& m, int width, int height, int depth, int bufferWidth, int bufferHeight, int padLeft,
                 int padTop, int padRight, int padBottom) {
  EXPECT_EQ(m.width, width);
  EXPECT_EQ(m.height, height);
  EXPECT_EQ(m.depth, depth);
  EXPECT_EQ(m.bufferWidth, bufferWidth);
  EXPECT_EQ(m.bufferHeight, bufferHeight);
  EXPECT_EQ(m.padLeft, padLeft);
  EXPECT_EQ(m.padTop, padTop);
  EXPECT_EQ(m.padRight, padRight);
  EXPECT_EQ(m.padBottom, padBottom);
}

TEST(BitMapRecord, ResetFreeAndFreeAndClearTouchOnlyTheirFields) {
  ABitMap image{};
  image.padValue = 7;
  ASSERT_NE(image.AllocateCropped(5, 4, 1, 2, 3, 4, 32), nullptr);
  // Free drops only the buffer. The shape stays, so afterwards the record still describes pixels
  // that are gone.
  image.Free();
  EXPECT_EQ(image.pixels, nullptr);
  ExpectShape(image, 5, 4, 32, 2, 2, 2, 1, 1, 1);
  image.Free();  // nothing left to free

  ASSERT_NE(image.Allocate(3, 2, 8), nullptr);
  // FreeAndClear also zeroes width, height and depth, but the 3 x 2 buffer size and the pad value
  // survive it. The pads are 0 from Allocate already.
  image.FreeAndClear();
  EXPECT_EQ(image.pixels, nullptr);
  ExpectShape(image, 0, 0, 0, 3, 2, 0, 0, 0, 0);
  EXPECT_EQ(image.padValue, 7u);

  // Reset has to clear what FreeAndClear left, the buffer size and the pad value; comparing the
  // whole record covers every field at once.
  image.Reset();
  const ABitMap zero{};
  EXPECT_EQ(std::memcmp(&image, &zero, sizeof image), 0);
}

// The cropped 9 x 9 image stores a single pixel, with pads 1, 1, 7 and 7. Allocate must bring all
// four back to 0, or later reads would be shifted, while the pad value belongs to the caller and
// is kept.
TEST(BitMapAllocate, GivesAnUnpaddedBufferOfTheFullSize) {
  ABitMap image{};
  image.padValue = 0x55;
  ASSERT_NE(image.AllocateCropped(9, 9, 1, 1, 2, 2, 32), nullptr);  // leaves pads behind
  void* p = image.Allocate(3, 2, 32);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(image.pixels, p);
  ExpectShape(image, 3, 2, 32, 3, 2, 0, 0, 0, 0);
  EXPECT_EQ(image.padValue, 0x55u);
  EXPECT_EQ(Sys_GetMemSize(p), 24);
  std::memset(p, 0xAB, 24);
  image.Free();
}

// Buffers obtained before the call are kept or replaced; the record must
// never describe more bytes than the buffer behind it holds.
TEST(BitMapAllocate, ReusesAnOwnedBufferOnlyWhenItHoldsTheNewImage) {
  struct Case {
    const char* what;
    int width, height, depth;  // first image
    bool cropped;              // first image stores only its 2 x 2 centre
    int newWidth, newHeight, newDepth;
    // True when the second call must return the same pointer. The depth afterwards is listed
    // separately because a reused buffer keeps its old depth, whatever was asked for.
    bool reused;
    int depthAfter;
  };
  // A 4 x 4 image takes 64 bytes at 32 bits and 16 at 8 bits. The cropped one has the same logical
  // size and depth as the request but holds only 2 x 2 x 4 = 16 bytes, so comparing width, height
  // and depth alone is not enough to allow reuse.
  const Case cases[] = {
      {"same size and depth", 4, 4, 32, false, 4, 4, 32, true, 32},
      {"smaller depth keeps the old one", 4, 4, 32, false, 4, 4, 8, true, 32},
      {"larger depth needs more bytes", 4, 4, 8, false, 4, 4, 32, false, 32},
      {"padded buffer holds only its centre", 4, 4, 32, true, 4, 4, 32, false, 32},
      {"another size", 4, 4, 32, false, 4, 5, 32, false, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ABitMap image{};
    void* first = c.cropped ? image.AllocateCropped(c.width, c.height, 1, 1, 3, 3, c.depth)
                            : image.Allocate(c.width, c.height, c.depth);
    ASSERT_NE(first, nullptr);
    const HookCalls hooks;
    void* second = image.Allocate(c.newWidth, c.newHeight, c.newDepth);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second == first, c.reused);
    ExpectShape(image, c.newWidth, c.newHeight, c.depthAfter, c.newWidth, c.newHeight, 0, 0, 0, 0);
    // Uses the depth in the record, not the requested one: in the smaller depth case the image
    // still counts as 32-bit, so 64 bytes must be writable, not 16.
    const int bytes = c.newWidth * c.newHeight * (image.depth >> 3);
    EXPECT_GE(Sys_GetMemSize(second), bytes);
    std::memset(second, 0xCD, static_cast<std::size_t>(bytes));  // the sanitizer checks the room
    EXPECT_EQ(hooks(), 0u);
    image.Free();
  }
}

TEST(BitMapAllocate, NeverReusesOrFreesABorrowedBuffer) {
  std::vector<std::uint32_t> borrowed(16, 0x77777777u);
  // Height 4 matches the record exactly, so only the buffer's ownership can prevent reuse; height
  // 5 needs another buffer in any case and must not free the borrowed one.
  for (const int newHeight : {4, 5}) {
    SCOPED_TRACE(newHeight);
    ABitMap image{};
    image.width = image.bufferWidth = 4;
    image.height = image.bufferHeight = 4;
    image.depth = 32;
    image.pixels = borrowed.data();
    const HookCalls hooks;
    void* p = image.Allocate(4, newHeight, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, borrowed.data());
    // The single report comes from Allocate meeting a buffer it does not own. The new buffer is an
    // ordinary one, so the Free below adds no report.
    EXPECT_EQ(hooks(), 1u);  // freeing it would be the caller's mistake
    image.Free();
    EXPECT_EQ(hooks(), 1u);
  }
  EXPECT_EQ(borrowed, std::vector<std::uint32_t>(16, 0x77777777u));
}

// Sizes that do not fit a 32-bit count, or are not positive, are refused
// without asking the allocator; several of these wrap to a small count in 32
// bits.
TEST(BitMapAllocate, RefusesSizesOutsideTheLimits) {
  struct Case {
    int width, height, depth;
  };
  const Case cases[] = {
      {0, 4, 32},      {4, 0, 32},          {-3, 4, 32},         {4, -3, 32},
      {4, 4, 0},       {4, 4, 7},           {4, 4, -32},         {46341, 46341, 32},  // 8589953124 bytes: 18532 in 32 bits
      {65536, 65536, 32},                                                             // 2^34: 0 in 32 bits
      {65536, 32768, 8},                                                              // 2^31: one above the limit
      {INT_MAX, INT_MAX, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
    ABitMap image{};
    // Starts from an image with a buffer, so the null pointer checked below is the work of the
    // refused call and not a leftover.
    ASSERT_NE(image.Allocate(2, 2, 32), nullptr);
    const std::int32_t allocated = gAllocatedMem;
    EXPECT_EQ(image.Allocate(c.width, c.height, c.depth), nullptr);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(gAllocatedMem, allocated);
    // The refused size is still written to the record, even when negative. Callers must therefore
    // go by the null pointer, not by the shape.
    ExpectShape(image, c.width, c.height, c.depth, c.width, c.height, 0, 0, 0, 0);
  }
}

TEST(BitMapCropped, LayoutAndPadReads) {
  ABitMap image{};
  image.padValue = P;
  ASSERT_NE(image.AllocateCropped(5, 4, /*top*/ 1, /*left*/ 2, /*bottom*/ 3, /*right*/ 4, 32), nullptr);
  ExpectShape(image, 5, 4, 32, 2, 2, 2, 1, 1, 1);
  EXPECT_EQ(image.padValue, P);
  EXPECT_EQ(Sys_GetMemSize(image.pixels), 2 * 2 * 4);
  Number(image);

  EXPECT_EQ(Read32(image), CroppedGrid());
  EXPECT_EQ(image.ReadValue32(image.padLeft, image.padTop), 0x1000u);
  // Column width - padRight = 4 is the first one right of the stored rectangle, and it is pad in
  // every row.
  for (int y = 0; y < image.height; ++y) EXPECT_EQ(image.ReadValue32(image.width - image.padRight, y), P) << y;
  // Outside the logical image as well.
  EXPECT_EQ(image.ReadValue32(-1, 1), P);
  EXPECT_EQ(image.ReadValue32(5, 1), P);
  EXPECT_EQ(image.ReadValue32(2, -1), P);
  EXPECT_EQ(image.ReadValue32(2, 4), P);
  // With coordinates this extreme, subtracting a pad of 2 from INT_MIN would overflow an int, so
  // the range test has to cope with them.
  EXPECT_EQ(image.ReadValue32(INT_MIN, INT_MAX), P);
  image.Free();
}

TEST(BitMapCropped, EightBitPadsReadTheLowByteOfThePadValue) {
  ABitMap image{};
  image.padValue = 0x123456F0u;
  auto* bytes = static_cast<unsigned char*>(image.AllocateCropped(5, 4, 1, 2, 3, 4, 8));
  ASSERT_NE(bytes, nullptr);
  // Rows are packed without alignment: two rows of two samples take exactly 4 bytes.
  EXPECT_EQ(Sys_GetMemSize(bytes), 4);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(0x11 * (i + 1));
  std::vector<unsigned char> read;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) read.push_back(image.ReadValue8(x, y));
  }
  // The samples 0x11 to 0x44 sit at columns 2 and 3 of rows 1 and 2. Every other position gives
  // 0xF0, the low byte of the pad value.
  const std::vector<unsigned char> want = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0,  //
                                           0xF0, 0xF0, 0x11, 0x22, 0xF0,  //
                                           0xF0, 0xF0, 0x33, 0x44, 0xF0,  //
                                           0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
  EXPECT_EQ(read, want);
  image.Free();
}

TEST(BitMapCropped, AnEmptyRectangleStoresNothingAndReadsAsPad) {
  struct Case {
    int top, left, bottom, right;
  };
  // In order: no width, left beyond right, no height, top below bottom. Reversed edges count as
  // empty and must not produce a negative buffer size.
  const Case cases[] = {{1, 2, 3, 2}, {1, 4, 3, 2}, {2, 1, 2, 4}, {3, 1, 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " - " << c.right << "," << c.bottom);
    ABitMap image{};
    image.padValue = P;
    ASSERT_NE(image.Allocate(2, 2, 32), nullptr);  // released by the next call
    const HookCalls hooks;
    EXPECT_EQ(image.AllocateCropped(5, 4, c.top, c.left, c.bottom, c.right, 32), nullptr);
    EXPECT_EQ(image.pixels, nullptr);
    // The sum holds for reversed edges too, so code that walks pad, buffer, pad still covers the
    // image exactly once.
    EXPECT_EQ(image.padLeft + image.bufferWidth + image.padRight, 5);
    EXPECT_EQ(image.padTop + image.bufferHeight + image.padBottom, 4);
    // No position falls inside the empty rectangle, so the missing buffer is never an error here
    // and no report is made.
    EXPECT_EQ(Read32(image), std::vector<std::uint32_t>(20, P));
    EXPECT_EQ(hooks(), 0u);
  }
}

TEST(BitMapCropped, RefusesSizesOutsideTheLimits) {
  ABitMap image{};
  image.padValue = P;
  const std::int32_t allocated = gAllocatedMem;
  // 50000 x 50000 x 4 bytes: 10^10, 1410065408 in 32 bits.
  EXPECT_EQ(image.AllocateCropped(100000, 100000, 0, 0, 50000, 50000, 32), nullptr);
  ExpectShape(image, 100000, 100000, 32, 50000, 50000, 0, 0, 50000, 50000);
  // A depth of 4 bits shifted right by 3 is 0 bytes per pixel, which would pass for a size of 0 if
  // it were not refused.
  EXPECT_EQ(image.AllocateCropped(8, 8, 0, 0, 8, 8, 4), nullptr);  // no bytes per pixel
  EXPECT_EQ(gAllocatedMem, allocated);

  // Edges whose distance does not fit the record: nothing is stored.
  EXPECT_EQ(image.AllocateCropped(5, 4, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 32), nullptr);
  // INT_MAX - INT_MIN is 4294967295, which wraps to -1 in 32 bits. The rectangle becomes 0 x 0,
  // and the pads alone add up to the image size.
  EXPECT_EQ(image.bufferWidth, 0);
  EXPECT_EQ(image.bufferHeight, 0);
  EXPECT_EQ(image.padLeft + image.bufferWidth + image.padRight, 5);
  EXPECT_EQ(image.padTop + image.bufferHeight + image.padBottom, 4);
  EXPECT_EQ(Read32(image), std::vector<std::uint32_t>(20, P));
  EXPECT_EQ(gAllocatedMem, allocated);
}

TEST(BitMapCropped, TheRectangleMayReachOutsideTheImage) {
  ABitMap image{};
  image.padValue = P;
  ASSERT_NE(image.AllocateCropped(3, 3, -1, -1, 2, 2, 32), nullptr);
  // A negative pad counts stored columns or rows lying before the image. Image position (0, 0) is
  // therefore buffer position (1, 1), index 1 * 3 + 1 = 4, which holds 0x1004; image column 2
  // would be buffer column 3, past the end, and reads as pad.
  ExpectShape(image, 3, 3, 32, 3, 3, -1, -1, 1, 1);
  Number(image);
  const std::vector<std::uint32_t> want = {0x1004u, 0x1005u, P,  //
                                           0x1007u, 0x1008u, P,  //
                                           P,       P,       P};
  EXPECT_EQ(Read32(image), want);
  image.Free();
}

TEST(BitMapClear, ClearBufferAndPaintZeroStayInsideTheBuffer) {
  ABitMap image{};
  ASSERT_NE(image.AllocateCropped(5, 4, 1, 2, 3, 4, 32), nullptr);
  Number(image);
  image.ClearBuffer();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Words(image)[i], 0u) << i;

  // Zeroing the logical size of a padded image would run past its buffer.
  Number(image);
  HookCalls hooks;
  // The logical size is 5 x 4 x 4 = 80 bytes, the buffer only 16. PaintZero reports the padded
  // image, yet still zeroes the four stored pixels.
  image.PaintZero();
  EXPECT_EQ(hooks(), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Words(image)[i], 0u) << i;

  ASSERT_NE(image.Allocate(3, 2, 16), nullptr);
  std::memset(image.pixels, 0xEE, 12);
  // A fresh counter: an unpadded image is the proper use of PaintZero and must give no report.
  const HookCalls none;
  image.PaintZero();
  EXPECT_EQ(none(), 0u);
  EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(image.pixels),
                                       static_cast<unsigned char*>(image.pixels) + 12),
            std::vector<unsigned char>(12, 0));
  image.Free();
  image.ClearBuffer();  // no buffer: nothing to do
  image.PaintZero();
}

// A read at the wrong depth reads as the pad; at the last pixel of a small
// image it would otherwise run past the buffer.
TEST(BitMapReads, WrongDepthOrMissingBufferReadsAsThePad) {
  struct Case {
    int depth;
    bool eightBit;  // ReadValue8, else ReadValue32
  };
  const Case cases[] = {{16, true}, {32, true}, {8, false}, {16, false}, {64, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << (c.eightBit ? " read as 8" : " read as 32"));
    ABitMap image{};
    image.padValue = P;
    ASSERT_NE(image.Allocate(3, 3, c.depth), nullptr);
    // The fill differs from the pad in every byte, so a read that reached the buffer would show.
    // In the 8-bit image a 32-bit read at index 8 would start at byte 32 of a 9-byte buffer.
    std::memset(image.pixels, 0x99, static_cast<std::size_t>(9 * (c.depth >> 3)));
    const HookCalls hooks;
    if (c.eightBit) {
      EXPECT_EQ(image.ReadValue8(2, 2), 0xDD);
    } else {
      EXPECT_EQ(image.ReadValue32(2, 2), P);
    }
    EXPECT_EQ(hooks(), 1u);
    image.Free();
  }

  ABitMap image{};
  image.padValue = P;
  ASSERT_NE(image.Allocate(3, 3, 32), nullptr);
  image.Free();  // shape kept, no buffer
  const HookCalls hooks;
  EXPECT_EQ(image.ReadValue32(1, 1), P);
  // The depth is changed by hand so that ReadValue8 passes its depth check and meets the missing
  // buffer instead. Position (1, 1) lies inside the stored rectangle, so each of the two reads
  // makes a report, unlike reads of an empty rectangle.
  image.depth = 8;
  EXPECT_EQ(image.ReadValue8(1, 1), 0xDD);
  EXPECT_EQ(hooks(), 2u);
}

TEST(BitMapUnpadded, CopiesAPaddedImageWithItsPadsFilledIn) {
  ABitMap source{};
  source.padValue = P;
  ASSERT_NE(source.AllocateCropped(5, 4, 1, 2, 3, 4, 32), nullptr);
  Number(source);

  ABitMap target{};
  // The two pad values differ to show which is used: the filled pixels take the source's, while
  // the target's own field stays 0x55.
  target.padValue = 0x55;
  ASSERT_NE(target.Allocate(7, 7, 32), nullptr);  // released
  EXPECT_EQ(target.CreateUnpaddedFrom(source), 0);
  ExpectShape(target, 5, 4, 32, 5, 4, 0, 0, 0, 0);
  EXPECT_EQ(target.padValue, 0x55u);
  EXPECT_EQ(std::vector<std::uint32_t>(Words(target), Words(target) + 20), CroppedGrid());
  target.Free();
  source.Free();
}

TEST(BitMapUnpadded, TheSourceMayBeTheImageItself) {
  ABitMap image{};
  image.padValue = P;
  ASSERT_NE(image.AllocateCropped(5, 4, 1, 2, 3, 4, 32), nullptr);
  Number(image);
  // Source and target share one record here, so the old shape and pixels must stay available until
  // the copy no longer needs them; releasing the target's buffer first would destroy the source.
  EXPECT_EQ(image.CreateUnpaddedFrom(image), 0);
  ExpectShape(image, 5, 4, 32, 5, 4, 0, 0, 0, 0);
  EXPECT_EQ(std::vector<std::uint32_t>(Words(image), Words(image) + 20), CroppedGrid());
  // Once more, now unpadded.
  EXPECT_EQ(image.CreateUnpaddedFrom(image), 0);
  EXPECT_EQ(Read32(image), CroppedGrid());
  image.Free();
}

TEST(BitMapUnpadded, AnEmptySourceGivesOnlyPad) {
  ABitMap source{};
  source.padValue = P;
  // The stored rectangle is empty, so a null buffer is consistent with the record and the copy
  // succeeds. A null buffer behind a non-empty rectangle is refused instead.
  EXPECT_EQ(source.AllocateCropped(3, 2, 1, 2, 1, 1, 32), nullptr);
  ABitMap target{};
  EXPECT_EQ(target.CreateUnpaddedFrom(source), 0);
  EXPECT_EQ(std::vector<std::uint32_t>(Words(target), Words(target) + 6), std::vector<std::uint32_t>(6, P));
  target.Free();
}

// Sources the copy cannot follow: nothing changes, and the check fires.
TEST(BitMapUnpadded, RefusesAWrongDepthOrAMissingBuffer) {
  struct Case {
    const char* what;
    int depth;
    int top, left, bottom, right;  // stored rectangle of a 4 x 4 image
    bool dropPixels;
  };
  const Case cases[] = {
      {"8-bit", 8, 0, 0, 4, 4, false},
      {"64-bit", 64, 0, 0, 4, 4, false},
      {"no buffer", 32, 0, 0, 4, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ABitMap source{};
    ASSERT_NE(source.AllocateCropped(4, 4, c.top, c.left, c.bottom, c.right, c.depth), nullptr);
    // Free keeps the shape, so the source still claims 4 x 4 stored pixels with nothing behind
    // them.
    if (c.dropPixels) source.Free();
    ABitMap target{};
    void* kept = target.Allocate(2, 2, 32);
    ASSERT_NE(kept, nullptr);
    const HookCalls hooks;
    EXPECT_EQ(target.CreateUnpaddedFrom(source), -1);
    EXPECT_EQ(hooks(), 1u);
    // The source is checked before the target is touched, so a refusal costs the target neither
    // its buffer nor its shape.
    EXPECT_EQ(target.pixels, kept);
    ExpectShape(target, 2, 2, 32, 2, 2, 0, 0, 0, 0);
    target.Free();
    source.Free();
  }
}

// Negative pads place stored pixels outside the image: they are left out,
// and the positive pads opposite them read as pad.
TEST(BitMapUnpadded, LeavesOutStoredPixelsOutsideTheImage) {
  struct Case {
    const char* what;
    int top, left, bottom, right;  // stored rectangle of a 4 x 4 image
    std::vector<std::uint32_t> pixels;
  };
  // In the first case each stored row has four pixels, the first at column -1. Row 0 therefore
  // starts at 0x1001 and its last column, with a right pad of 4 - 3 = 1, is pad. In the last case
  // the buffer is 6 x 6, so the image starts at index 1 * 6 + 1 = 7.
  const Case cases[] = {
      {"reaching left of the image", 0, -1, 4, 3,
       {0x1001, 0x1002, 0x1003, P,  //
        0x1005, 0x1006, 0x1007, P,  //
        0x1009, 0x100A, 0x100B, P,  //
        0x100D, 0x100E, 0x100F, P}},
      {"reaching below the image", 1, 0, 5, 4,
       {P, P, P, P,  //
        0x1000, 0x1001, 0x1002, 0x1003,  //
        0x1004, 0x1005, 0x1006, 0x1007,  //
        0x1008, 0x1009, 0x100A, 0x100B}},
      {"reaching past every side", -1, -1, 5, 5,
       {0x1007, 0x1008, 0x1009, 0x100A,  //
        0x100D, 0x100E, 0x100F, 0x1010,  //
        0x1013, 0x1014, 0x1015, 0x1016,  //
        0x1019, 0x101A, 0x101B, 0x101C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ABitMap source{};
    source.padValue = P;
    ASSERT_NE(source.AllocateCropped(4, 4, c.top, c.left, c.bottom, c.right, 32), nullptr);
    Number(source);
    ABitMap target{};
    const HookCalls hooks;
    EXPECT_EQ(target.CreateUnpaddedFrom(source), 0);
    // Stored pixels outside the image are legal and are clipped without a report.
    EXPECT_EQ(hooks(), 0u);
    ExpectShape(target, 4, 4, 32, 4, 4, 0, 0, 0, 0);
    EXPECT_EQ(std::vector<std::uint32_t>(Words(target), Words(target) + 16), c.pixels);
    target.Free();
    source.Free();
  }
}

TEST(BitMapUnpadded, ASourceTooLargeFailsAndReleasesTheOldBuffer) {
  ABitMap source{};
  // Only one pixel is stored, so the source itself is cheap; the size limit is met only when the
  // copy asks for the full image.
  ASSERT_NE(source.AllocateCropped(50000, 50000, 0, 0, 1, 1, 32), nullptr);  // 10^10 bytes unpadded
  ABitMap target{};
  ASSERT_NE(target.Allocate(2, 2, 32), nullptr);
  const HookCalls hooks;
  EXPECT_EQ(target.CreateUnpaddedFrom(source), -1);
  // Unlike a refused source, this failure comes after the target's old buffer has been given up.
  // The caller gets -1 and an image without pixels, and no report is made.
  EXPECT_EQ(target.pixels, nullptr);
  EXPECT_EQ(hooks(), 0u);
  source.Free();
}

}  // namespace

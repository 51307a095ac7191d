#include "image/BitMap.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "image/BitMapBuffer.h"
#include "image/HostBitMap.h"
#include "system/Hooks.h"

// Callers that link against the library see the record as eleven 32-bit
// fields, zeroed by value-initialisation and copied as bytes.
static_assert(std::is_trivial<ABitMap>::value && sizeof(ABitMap) == 11 * 4, "ABitMap record layout");
static_assert(sizeof(AMRGB) == 4 && std::is_trivial<AMRGB>::value, "AMRGB record layout");

namespace {

constexpr char kAllocateLabel[] = "ABitMap::Allocate";
constexpr char kAllocateCroppedLabel[] = "ABitMap::AllocateCropped";

bool FitsInt32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Gives back the image's buffer if it owns it; a borrowed one is only
// forgotten, and trying to free it is a caller's mistake.
void ReleasePixels(ABitMap& image) {
  if (!BitMapBuffer::Release(image.pixels)) Sys_BreakToDebugger();
  image.pixels = nullptr;
}

// Takes the buffer out of the image so that a copy can still read it; the
// caller releases it with ReleasePixels on a record that holds it.
ABitMap DetachPixels(ABitMap& image) {
  ABitMap old{};
  old.pixels = image.pixels;
  image.pixels = nullptr;
  return old;
}

// Where logical pixel (x, y) is stored, or -1 for a pad pixel. The pad
// bounds are taken in 64 bits so that no field value can overflow them.
std::int64_t StoredIndex(const ABitMap& image, int x, int y) {
  if (y < image.padTop || y >= std::int64_t{image.height} - image.padBottom || x < image.padLeft ||
      x >= std::int64_t{image.width} - image.padRight) {
    return -1;
  }
  const std::int64_t bx = std::int64_t{x} - image.padLeft;
  const std::int64_t by = std::int64_t{y} - image.padTop;
  if (bx < 0 || by < 0 || bx >= image.bufferWidth || by >= image.bufferHeight) return -1;
  return by * image.bufferWidth + bx;
}

// A fill of count 32-bit words of value at out.
std::uint32_t* FillWords(std::uint32_t* out, std::int64_t count, std::uint32_t value) {
  for (std::int64_t i = 0; i < count; ++i) *out++ = value;
  return out;
}

// The stored rectangle of a host bitmap lies inside its full size.
bool HostLayoutAddsUp(const ABMap& host) {
  const int left = host.LeftPad(), top = host.TopPad();
  return host.StoredWidth() > 0 && host.StoredHeight() > 0 && left >= 0 && top >= 0 &&
         left + host.StoredWidth() <= host.FullWidth() && top + host.StoredHeight() <= host.FullHeight();
}

// Copies the part of a stored rectangle of 32-bit words that lies inside an
// unpadded width x height image at out, whose other words are already set.
// The rectangle's columns - left and rows - top are its own; pixel (c, r) is
// logical pixel (left + c, top + r).
void CopyInside(std::uint32_t* out, std::int64_t width, std::int64_t height, const unsigned char* stored,
                std::int64_t storedWidth, std::int64_t storedHeight, std::int64_t left, std::int64_t top) {
  if (storedWidth <= 0 || storedHeight <= 0) return;
  const std::int64_t x0 = left < 0 ? 0 : left;
  const std::int64_t x1 = left + storedWidth < width ? left + storedWidth : width;
  const std::int64_t y0 = top < 0 ? 0 : top;
  const std::int64_t y1 = top + storedHeight < height ? top + storedHeight : height;
  if (x0 >= x1) return;
  for (std::int64_t y = y0; y < y1; ++y) {
    std::memcpy(out + y * width + x0, stored + ((y - top) * storedWidth + (x0 - left)) * 4,
                static_cast<std::size_t>(x1 - x0) * 4);
  }
}

// The pads add up to the logical size with the stored rectangle; a negative
// pad places stored pixels outside the image. An image whose stored
// rectangle is empty is all pad and adds up as long as its logical size is
// positive.
bool LayoutAddsUp(const ABitMap& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  if (image.bufferWidth <= 0 || image.bufferHeight <= 0) return true;
  return std::int64_t{image.padLeft} + image.bufferWidth + image.padRight == image.width &&
         std::int64_t{image.padTop} + image.bufferHeight + image.padBottom == image.height && image.pixels &&
         BitMapBuffer::ByteCount(image.bufferWidth, image.bufferHeight, image.depth) > 0;
}

}  // namespace

// --- The record and its buffer ----------------------------------------------

void ABitMap::Reset() { *this = ABitMap{}; }

void ABitMap::Free() {
  if (pixels) ReleasePixels(*this);
}

void ABitMap::FreeAndClear() {
  Free();
  width = 0;
  height = 0;
  depth = 0;
}

void* ABitMap::Allocate(int newWidth, int newHeight, int newDepth) {
  const std::int64_t bytes = BitMapBuffer::ByteCount(newWidth, newHeight, newDepth);
  // Reuse keeps the old depth, so the buffer must hold the image at both.
  const bool reuse = pixels && newWidth == width && newHeight == height && bytes > 0 &&
                     BitMapBuffer::ByteCount(width, height, depth) > 0 &&
                     BitMapBuffer::ByteCount(width, height, depth) <= BitMapBuffer::Capacity(pixels) &&
                     bytes <= BitMapBuffer::Capacity(pixels);
  if (!reuse) {
    if (pixels) ReleasePixels(*this);
    depth = newDepth;
  }
  width = bufferWidth = newWidth;
  height = bufferHeight = newHeight;
  padLeft = padRight = padTop = padBottom = 0;
  if (!reuse && bytes > 0) pixels = BitMapBuffer::Obtain(bytes, kAllocateLabel);
  return pixels;
}

void* ABitMap::AllocateCropped(int newWidth, int newHeight, int top, int left, int bottom, int right, int newDepth) {
  const std::int64_t storedWidth = std::int64_t{right} - left;
  const std::int64_t storedHeight = std::int64_t{bottom} - top;
  const std::int64_t rightPad = std::int64_t{newWidth} - right;
  const std::int64_t bottomPad = std::int64_t{newHeight} - bottom;
  if (pixels) ReleasePixels(*this);
  width = newWidth;
  height = newHeight;
  depth = newDepth;
  if (FitsInt32(storedWidth) && FitsInt32(storedHeight) && FitsInt32(rightPad) && FitsInt32(bottomPad)) {
    bufferWidth = static_cast<std::int32_t>(storedWidth);
    bufferHeight = static_cast<std::int32_t>(storedHeight);
    padLeft = left;
    padTop = top;
    padRight = static_cast<std::int32_t>(rightPad);
    padBottom = static_cast<std::int32_t>(bottomPad);
  } else {
    // The edges cannot be kept in the record: nothing is stored.
    bufferWidth = bufferHeight = 0;
    padLeft = newWidth;
    padTop = newHeight;
    padRight = padBottom = 0;
    return nullptr;
  }
  const std::int64_t bytes = BitMapBuffer::ByteCount(storedWidth, storedHeight, newDepth);
  if (bytes > 0) pixels = BitMapBuffer::Obtain(bytes, kAllocateCroppedLabel);
  return pixels;
}

void ABitMap::ClearBuffer() {
  const std::int64_t bytes = BitMapBuffer::ByteCount(bufferWidth, bufferHeight, depth);
  if (pixels && bytes > 0) std::memset(pixels, 0, static_cast<std::size_t>(bytes));
}

void ABitMap::PaintZero() {
  if (padLeft || padRight || padTop || padBottom || bufferWidth != width || bufferHeight != height) {
    Sys_BreakToDebugger();
    ClearBuffer();
    return;
  }
  const std::int64_t bytes = BitMapBuffer::ByteCount(width, height, depth);
  if (pixels && bytes > 0) std::memset(pixels, 0, static_cast<std::size_t>(bytes));
}

// --- Logical pixel reads ----------------------------------------------------

unsigned char ABitMap::ReadValue8(int x, int y) const {
  const unsigned char pad = static_cast<unsigned char>(padValue & 0xFF);
  if (depth != 8) {
    Sys_BreakToDebugger();
    return pad;
  }
  const std::int64_t at = StoredIndex(*this, x, y);
  if (at < 0) return pad;
  if (!pixels) {
    Sys_BreakToDebugger();
    return pad;
  }
  return static_cast<const unsigned char*>(pixels)[at];
}

std::uint32_t ABitMap::ReadValue32(int x, int y) const {
  if (depth != 32) {
    Sys_BreakToDebugger();
    return padValue;
  }
  const std::int64_t at = StoredIndex(*this, x, y);
  if (at < 0) return padValue;
  if (!pixels) {
    Sys_BreakToDebugger();
    return padValue;
  }
  std::uint32_t value;
  std::memcpy(&value, static_cast<const unsigned char*>(pixels) + at * 4, sizeof value);
  return value;
}

// --- Images from the host's bitmap record -----------------------------------

int ABitMap::InitFromABMap(ABMap* host) {
  if (!host) return -1;
  bufferWidth = host->StoredWidth();
  bufferHeight = host->StoredHeight();
  width = host->FullWidth();
  height = host->FullHeight();
  depth = host->Depth();
  pixels = host->Pixels();
  padLeft = host->LeftPad();
  padTop = host->TopPad();
  padRight = width - (padLeft + bufferWidth);
  padBottom = height - (padTop + bufferHeight);
  padValue = host->PadValue();
  return pixels ? 0 : -1;
}

int ABitMap::CreateFromABMap(ABMap* host) {
  // The old buffer goes only after the copy: the host's pixels may be it.
  ABitMap old = DetachPixels(*this);
  int result = -1;
  const void* source = host ? host->Pixels() : nullptr;
  if (source && Allocate(host->StoredWidth(), host->StoredHeight(), host->Depth())) {
    std::memcpy(pixels, source, static_cast<std::size_t>(BitMapBuffer::ByteCount(width, height, depth)));
    if (host->FullWidthField() || host->FullHeightField()) Sys_BreakToDebugger();  // padded: not expected here
    result = 0;
  }
  ReleasePixels(old);
  return result;
}

int ABitMap::CreateFullFromABMap(ABMap* host) {
  ABitMap old = DetachPixels(*this);
  const unsigned char* source = host ? static_cast<const unsigned char*>(host->Pixels()) : nullptr;
  int result = -1;
  if (source) {
    if (depth != 32 || host->Depth() != 32) {
      Sys_BreakToDebugger();
    } else if (Allocate(host->FullWidth(), host->FullHeight(), 32)) {
      // A stored rectangle that reaches outside the full size is a
      // consistency failure; only its part inside is copied.
      if (!HostLayoutAddsUp(*host)) Sys_BreakToDebugger();
      const std::uint32_t pad = host->PadValue();
      FillWords(static_cast<std::uint32_t*>(pixels), std::int64_t{width} * height, pad);
      CopyInside(static_cast<std::uint32_t*>(pixels), width, height, source, host->StoredWidth(),
                 host->StoredHeight(), host->LeftPad(), host->TopPad());
      padValue = pad;
      result = 0;
    }
  }
  ReleasePixels(old);
  return result;
}

// --- Images from other images -----------------------------------------------

int ABitMap::CreateUnpaddedFrom(ABitMap& source) {
  // The source's record is read from a copy: it may be this image.
  const ABitMap from = source;
  if (from.depth != 32 || !LayoutAddsUp(from)) {
    Sys_BreakToDebugger();
    return -1;
  }
  // The old buffer goes only after the copy: the source may be stored in it.
  ABitMap old = DetachPixels(*this);
  int result = -1;
  if (Allocate(from.width, from.height, 32)) {
    auto* out = static_cast<std::uint32_t*>(pixels);
    FillWords(out, std::int64_t{width} * height, from.padValue);
    // Stored pixels that negative pads place outside the image are left out.
    CopyInside(out, width, height, static_cast<const unsigned char*>(from.pixels), from.bufferWidth,
               from.bufferHeight, from.padLeft, from.padTop);
    result = 0;
  }
  ReleasePixels(old);
  return result;
}

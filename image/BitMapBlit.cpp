// Blitting and compositing: copies and blends between images, flips, crops
// and the half-size filter (declared in image/BitMap.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "image/BitMap.h"
#include "image/BitMapBuffer.h"
#include "image/BitMapShape.h"
#include "system/Hooks.h"
#include "system/Workers.h"

namespace {

using BitMapShape::SameLayout;
using BitMapShape::StoredPixels;
using BitMapShape::Unpadded;
using BitMapShape::Words;

constexpr char kAllocateLabel[] = "ABitMap::Allocate";
constexpr char kIncorrectFormat[] = "Incorrect bitmap format";

// The per-byte masks of the colour-word blends: bytes 0-2 after a shift.
constexpr std::uint32_t kHalf = 0x7F7F7F, kQuarter = 0x3F3F3F, kEighth = 0x1F1F1F, kSixteenth = 0x0F0F0F;

// Whether an image can take part in an operation on unpadded images of the
// given depth. A wrong depth, pads or a size beyond what a buffer may hold
// are consistency failures; no buffer or no pixels are only nothing to do.
bool UsablePlain(const ABitMap& image, int depth) {
  if (image.depth != depth || !Unpadded(image)) {
    Sys_BreakToDebugger();
    return false;
  }
  if (!image.pixels || image.width <= 0 || image.height <= 0) return false;
  if (BitMapBuffer::ByteCount(image.width, image.height, depth) < 0) {
    Sys_BreakToDebugger();
    return false;
  }
  return true;
}

// Whether two byte ranges share memory.
bool Overlap(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  const auto pa = reinterpret_cast<std::uintptr_t>(a), pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + bBytes && pb < pa + aBytes;
}

std::size_t BufferBytes(const ABitMap& image) {
  return static_cast<std::size_t>(BitMapBuffer::ByteCount(image.bufferWidth, image.bufferHeight, image.depth));
}

// A source rectangle (sx, sy, w, h) placed at (x, y) of the target.
struct Placement {
  std::int64_t x, y, w, h, sx, sy;
};

// Clips a placement to the target (as the callers expect: a negative
// position moves the source start) and then to the source, keeping the
// mapping from source to target. False when nothing is left.
bool Clip(Placement& p, const ABitMap& source, const ABitMap& target) {
  auto clipAxis = [](std::int64_t& pos, std::int64_t& len, std::int64_t& src, std::int64_t dstSize,
                     std::int64_t srcSize) {
    if (pos < 0) {
      len += pos;
      src -= pos;
      pos = 0;
    }
    if (src < 0) {
      len += src;
      pos -= src;
      src = 0;
    }
    if (len > dstSize - pos) len = dstSize - pos;
    if (len > srcSize - src) len = srcSize - src;
    return len >= 1;
  };
  return clipAxis(p.x, p.w, p.sx, target.width, source.width) &&
         clipAxis(p.y, p.h, p.sy, target.height, source.height);
}

// The rows a copy or blend walks, in words; the source may run upside down.
struct Rows {
  const std::uint32_t* source;
  std::ptrdiff_t sourceStride;
  std::uint32_t* target;
  std::ptrdiff_t targetStride;
  std::size_t words;  // per row
  std::int64_t count;
};

// Sets up the rows of a clipped placement of pixels of wordsPerPixel words.
// When the two buffers share memory the source rectangle is first copied
// into snapshot, so that every pixel is read before any is written; false
// when that copy cannot be made.
bool SetUpRows(const ABitMap& source, const ABitMap& target, const Placement& p, int wordsPerPixel, bool flip,
               std::unique_ptr<std::uint32_t[]>& snapshot, Rows& rows) {
  const std::size_t words = static_cast<std::size_t>(p.w) * wordsPerPixel;
  const std::uint32_t* from = Words(source) + (p.sy * source.width + p.sx) * wordsPerPixel;
  std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(source.width) * wordsPerPixel;
  if (Overlap(source.pixels, BufferBytes(source), target.pixels, BufferBytes(target))) {
    snapshot.reset(new (std::nothrow) std::uint32_t[words * static_cast<std::size_t>(p.h)]);
    if (!snapshot) return false;
    for (std::int64_t r = 0; r < p.h; ++r) std::memcpy(&snapshot[r * words], from + r * stride, words * 4);
    from = snapshot.get();
    stride = static_cast<std::ptrdiff_t>(words);
  }
  if (flip) {
    from += (p.h - 1) * stride;
    stride = -stride;
  }
  rows = {from, stride, Words(target) + (p.y * target.width + p.x) * wordsPerPixel,
          static_cast<std::ptrdiff_t>(target.width) * wordsPerPixel, words, p.h};
  return true;
}

// Runs op(sourceRow, targetRow, words) over the rows of a placement.
template <typename Op>
void Place(const ABitMap& source, const ABitMap& target, Placement p, int wordsPerPixel, bool flip, Op op) {
  if (!Clip(p, source, target)) return;
  std::unique_ptr<std::uint32_t[]> snapshot;
  Rows rows;
  if (!SetUpRows(source, target, p, wordsPerPixel, flip, snapshot, rows)) return;
  // Rows are independent (a source that shares memory with the target was
  // copied first), so a large placement is shared out in bands of rows among
  // worker threads, each thread at least kWordsPerThread words: starting one
  // costs tens of microseconds.
  constexpr auto kWordsPerThread = static_cast<std::int64_t>(Sys_ThreadedFrom(std::size_t(1) << 19));
  const std::int64_t total = rows.count * static_cast<std::int64_t>(rows.words);
  std::int64_t threads = total / kWordsPerThread;
  if (threads > 1) {
    const unsigned allowed = Sys_WorkerThreads();
    if (threads > allowed) threads = allowed;
  }
  const std::int64_t bands = threads > 1 ? threads * 4 < rows.count ? threads * 4 : rows.count : 1;
  const std::int64_t rowsPerBand = (rows.count + bands - 1) / bands;
  Sys_ForEachChunk(static_cast<unsigned>(threads > 1 ? threads : 1), static_cast<std::size_t>(bands),
                   [&](std::size_t band) {
                     const std::int64_t first = static_cast<std::int64_t>(band) * rowsPerBand;
                     const std::int64_t end = first + rowsPerBand < rows.count ? first + rowsPerBand : rows.count;
                     for (std::int64_t r = first; r < end; ++r) {
                       op(rows.source + r * rows.sourceStride, rows.target + r * rows.targetStride, rows.words);
                     }
                   });
}

void CopyRow(const std::uint32_t* s, std::uint32_t* t, std::size_t n) { std::memcpy(t, s, n * 4); }

// The placement of a rectangle at a point, by their integer parts.
bool RectPlacement(const ARect* sourceRect, const APoint* targetPoint, Placement& p) {
  if (!sourceRect || !targetPoint) {
    Sys_BreakToDebugger();
    return false;
  }
  p = {targetPoint->x.ToInt(), targetPoint->y.ToInt(), sourceRect->Width(), sourceRect->Height(),
       sourceRect->left.ToInt(), sourceRect->top.ToInt()};
  return true;
}

// The target word t read as MRGB bytes, its red, green and blue moved
// toward the colour word s by s's bits 0-15 (AMRGB::BlendRGB; the weight is
// below 65536, so the products fit in 32 bits).
inline std::uint32_t BlendAuto(std::uint32_t t, std::uint32_t s) {
  const std::int32_t weight = static_cast<std::int32_t>(s & 0xFFFF);
  auto move = [weight](std::int32_t from, std::int32_t to) {
    return static_cast<std::uint32_t>(from + (((to - from) * weight + 32768) >> 16)) & 0xFF;
  };
  const std::uint32_t r = move((t >> 8) & 0xFF, (s >> 16) & 0xFF);
  const std::uint32_t g = move((t >> 16) & 0xFF, (s >> 8) & 0xFF);
  const std::uint32_t b = move(t >> 24, s & 0xFF);
  return (t & 0xFF) | (r << 8) | (g << 16) | (b << 24);
}

#if defined(__SSE2__)
// BlendAuto of eight words at once, with SSE2 intrinsics. The words are
// split into planes of 16-bit lanes, one pixel to a lane: the low and the
// high halves of the words, and from them each colour byte; the source's
// low half is the weight itself.
//
// SSE2 multiplies 16-bit lanes only, and the weight w needs all 16 bits.
// With D = (to - from) * 128 (|D| <= 32640), the signed high product of D
// and w read as signed is floor(D * w / 65536), less D where w >= 32768
// (w reads as w - 65536 there), so adding D back there gives
// H = floor(d * w / 512) exactly (|H| < 32768). Then
// floor((d * w + 32768) / 65536) = (H + 64) >> 7, the step of BlendAuto.
inline void Halves(__m128i a, __m128i b, __m128i& low, __m128i& high) {
  // Sign-extended halves, so that the saturating pack keeps them as they
  // are; the low one as the low half times 1 plus the high half times 0.
  const __m128i lowOnly = _mm_set1_epi32(1);
  low = _mm_packs_epi32(_mm_madd_epi16(a, lowOnly), _mm_madd_epi16(b, lowOnly));
  high = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
}

// The step of one colour byte: floor((d * w + 32768) / 65536) for d = to -
// from. from plus it lies between from and to.
inline __m128i Step(__m128i from, __m128i to, __m128i weight, __m128i heavy) {
  const __m128i d = _mm_slli_epi16(_mm_sub_epi16(to, from), 7);
  const __m128i h = _mm_add_epi16(_mm_mulhi_epi16(d, weight), _mm_and_si128(d, heavy));
  return _mm_srai_epi16(_mm_add_epi16(h, _mm_set1_epi16(64)), 7);
}

inline void BlendAuto8(const std::uint32_t* s, std::uint32_t* t) {
  const __m128i bytes = _mm_set1_epi16(0xFF);
  __m128i tLow, tHigh, sLow, sHigh;  // MRGB: material | red << 8, green | blue << 8; colour: weight, red | extra << 8
  Halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4)),
         tLow, tHigh);
  Halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4)),
         sLow, sHigh);
  const __m128i heavy = _mm_srai_epi16(sLow, 15);  // weights of 32768 and more
  // Each byte plus its step stays within its byte, so the steps are added
  // to the halves in place, the material byte untouched.
  const __m128i red = Step(_mm_srli_epi16(tLow, 8), _mm_and_si128(sHigh, bytes), sLow, heavy);
  const __m128i low = _mm_add_epi16(tLow, _mm_slli_epi16(red, 8));
  const __m128i green = Step(_mm_and_si128(tHigh, bytes), _mm_srli_epi16(sLow, 8), sLow, heavy);
  const __m128i blue = Step(_mm_srli_epi16(tHigh, 8), _mm_and_si128(sLow, bytes), sLow, heavy);
  const __m128i high = _mm_add_epi16(tHigh, _mm_add_epi16(green, _mm_slli_epi16(blue, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(t), _mm_unpacklo_epi16(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 4), _mm_unpackhi_epi16(low, high));
}
#endif

void BlendAutoRow(const std::uint32_t* s, std::uint32_t* t, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // A flipped blend reads its source rows upside down, each row a stream of
  // its own that the hardware prefetcher takes a while to follow: the source
  // is asked for 1 KiB ahead.
  for (; i + 8 <= n; i += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(s + i + 256), _MM_HINT_T0);
    BlendAuto8(s + i, t + i);
  }
#endif
  for (; i < n; ++i) t[i] = BlendAuto(t[i], s[i]);
}

// One opacity band of BltTransparentTo: the target keeps 1 - 1/2^k, the
// source gives 1/2^k (k = 1 to 4), or for the top band the target keeps
// 1/4.
template <int Shift, std::uint32_t Mask, bool SourceMostly>
void TransparentRow(const std::uint32_t* s, std::uint32_t* t, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t src = s[i], dst = t[i];
    std::uint32_t mixed;
    if (SourceMostly) {
      mixed = ((dst >> Shift) & Mask) + (src - ((src >> Shift) & Mask));
    } else {
      mixed = dst - ((dst >> Shift) & Mask) + ((src >> Shift) & Mask);
    }
    t[i] = src ? mixed : dst;
  }
}

// Bytes 0-7, 8-15 and 16-23 of the 1 2 1 / 2 4 2 / 1 2 1 average of nine
// words, bits 24-31 0. Red and blue are summed side by side in the two
// 16-bit halves of one word, green alone; no sum exceeds 16 * 255.
inline std::uint32_t Smooth(std::uint32_t ul, std::uint32_t u, std::uint32_t ur, std::uint32_t l, std::uint32_t c,
                            std::uint32_t r, std::uint32_t dl, std::uint32_t d, std::uint32_t dr) {
  constexpr std::uint32_t kRB = 0x00FF00FF;
  const std::uint32_t rb = 4 * (c & kRB) + 2 * ((u & kRB) + (d & kRB) + (l & kRB) + (r & kRB)) + (ul & kRB) +
                           (ur & kRB) + (dl & kRB) + (dr & kRB);
  auto g = [](std::uint32_t w) { return (w >> 8) & 0xFF; };
  const std::uint32_t gs = 4 * g(c) + 2 * (g(u) + g(d) + g(l) + g(r)) + g(ul) + g(ur) + g(dl) + g(dr);
  return ((rb >> 4) & kRB) | (((gs >> 4) & 0xFF) << 8);
}

std::int64_t ClampTo(std::int64_t v, std::int64_t size) { return v < 0 ? 0 : v >= size ? size - 1 : v; }

// Forgets the image's buffer, giving it back when the image owns it.
void DropPixels(ABitMap& image) {
  if (BitMapBuffer::Owns(image.pixels)) BitMapBuffer::Release(image.pixels);
  image.pixels = nullptr;
}

}  // namespace

// --- AMRGB ------------------------------------------------------------------

void AMRGB::BlendRGB(unsigned long colour, long weight) {
  if (weight < 0 || weight > 65536) Sys_BreakToDebugger();
  auto move = [weight](unsigned char& byte, unsigned long to) {
    const std::int64_t delta = (static_cast<std::int64_t>(to & 0xFF) - byte) * weight + 32768;
    // Floor division by 65536 (an arithmetic shift), then the low 8 bits.
    const std::int64_t step = delta >= 0 ? delta / 65536 : -((-delta + 65535) / 65536);
    byte = static_cast<unsigned char>(static_cast<std::uint64_t>(byte + step) & 0xFF);
  };
  move(b, colour);
  move(g, colour >> 8);
  move(r, colour >> 16);
}

// --- Copies and blends ------------------------------------------------------

void ABitMap::BltTo(ABitMap& target, int x, int y) const {
  if (depth != 32 && depth != 64) {
    Sys_SystemMsgOk(kIncorrectFormat, nullptr);
    return;
  }
  if (!UsablePlain(*this, depth) || !UsablePlain(target, depth)) return;
  Place(*this, target, {x, y, width, height, 0, 0}, depth / 32, false, CopyRow);
}

void ABitMap::BltTo(const ABitMap& target, const ARect* sourceRect, const APoint* targetPoint) const {
  Placement p;
  if (!RectPlacement(sourceRect, targetPoint, p)) return;
  if (!UsablePlain(*this, 32) || !UsablePlain(target, 32)) return;
  Place(*this, target, p, 1, false, CopyRow);
}

void ABitMap::BltTransparentTo(ABitMap& target, int x, int y, long opacity) const {
  if (!UsablePlain(*this, 32) || !UsablePlain(target, 32)) return;
  const Placement p{x, y, width, height, 0, 0};
  if (opacity > 49151) {
    Place(*this, target, p, 1, false, TransparentRow<2, kQuarter, true>);
  } else if (opacity > 32767) {
    Place(*this, target, p, 1, false, TransparentRow<1, kHalf, true>);
  } else if (opacity > 16383) {
    Place(*this, target, p, 1, false, TransparentRow<2, kQuarter, false>);
  } else if (opacity > 8191) {
    Place(*this, target, p, 1, false, TransparentRow<3, kEighth, false>);
  } else {
    Place(*this, target, p, 1, false, TransparentRow<4, kSixteenth, false>);
  }
}

void ABitMap::BltToAutoOpacity(const ABitMap& target) const {
  if (!UsablePlain(*this, 32) || !UsablePlain(target, 32)) return;
  const std::int32_t w = width < target.width ? width : target.width;
  const std::int32_t h = height < target.height ? height : target.height;
  Place(*this, target, {0, 0, w, h, 0, 0}, 1, false, BlendAutoRow);
}

void ABitMap::BltToAutoOpacity(const ABitMap& target, const ARect* sourceRect, const APoint* targetPoint) const {
  Placement p;
  if (!RectPlacement(sourceRect, targetPoint, p)) return;
  if (!UsablePlain(*this, 32) || !UsablePlain(target, 32)) return;
  Place(*this, target, p, 1, false, BlendAutoRow);
}

void ABitMap::BltToAutoOpacity_FlipV(const ABitMap& target, const ARect* sourceRect,
                                     const APoint* targetPoint) const {
  Placement p;
  if (!RectPlacement(sourceRect, targetPoint, p)) return;
  if (!UsablePlain(*this, 32) || !UsablePlain(target, 32)) return;
  Place(*this, target, p, 1, true, BlendAutoRow);
}

// --- Whole-image blends -----------------------------------------------------

namespace {

// Checks for the whole-image blends; they run over the stored words.
std::int64_t BlendablePixels(const ABitMap& image, const ABitMap& other) {
  if (image.depth != 32 || other.depth != 32 || !SameLayout(image, other)) {
    Sys_BreakToDebugger();
    return 0;
  }
  return other.pixels ? StoredPixels(image) : 0;
}

}  // namespace

void ABitMap::BlendQtrIntensiy(const ABitMap& other) {
  const std::int64_t n = BlendablePixels(*this, other);
  std::uint32_t* p = Words(*this);
  const std::uint32_t* o = Words(other);
  for (std::int64_t i = 0; i < n; ++i) p[i] = p[i] - ((p[i] >> 2) & kQuarter) + ((o[i] >> 2) & kQuarter);
}

void ABitMap::Blend3QtrIntensiy(const ABitMap& other) {
  const std::int64_t n = BlendablePixels(*this, other);
  std::uint32_t* p = Words(*this);
  const std::uint32_t* o = Words(other);
  for (std::int64_t i = 0; i < n; ++i) p[i] = ((p[i] >> 4) & kSixteenth) + (o[i] - ((o[i] >> 4) & kSixteenth));
}

// --- Flips and crops --------------------------------------------------------

void ABitMap::FlipVert() {
  if (depth != 32 && depth != 64) {
    Sys_BreakToDebugger();
    return;
  }
  const std::int32_t top = padTop;
  padTop = padBottom;
  padBottom = top;
  if (StoredPixels(*this) == 0) return;
  auto* bytes = static_cast<unsigned char*>(pixels);
  const std::size_t rowBytes = std::size_t(bufferWidth) * (depth >> 3);
  for (std::int32_t r = 0, s = bufferHeight - 1; r < s; ++r, --s) {
    unsigned char* a = bytes + r * rowBytes;
    unsigned char* b = bytes + s * rowBytes;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const unsigned char t = a[i];
      a[i] = b[i];
      b[i] = t;
    }
  }
}

void ABitMap::CropOversized() {
  if (padLeft >= 0 && padRight >= 0 && padTop >= 0 && padBottom >= 0) return;
  const std::int64_t cutLeft = padLeft < 0 ? -std::int64_t{padLeft} : 0;
  const std::int64_t cutRight = padRight < 0 ? -std::int64_t{padRight} : 0;
  const std::int64_t cutTop = padTop < 0 ? -std::int64_t{padTop} : 0;
  const std::int64_t cutBottom = padBottom < 0 ? -std::int64_t{padBottom} : 0;
  const std::int64_t keptWidth = bufferWidth - cutLeft - cutRight;
  const std::int64_t keptHeight = bufferHeight - cutTop - cutBottom;
  if (keptWidth < 1 || keptHeight < 1) {
    // Nothing stored lies inside: the image becomes all pad. The buffer is
    // kept (no reallocation) but describes nothing.
    bufferWidth = bufferHeight = 0;
    padLeft = width > 0 ? width : 0;
    padTop = height > 0 ? height : 0;
    padRight = padBottom = 0;
    return;
  }
  const std::int64_t bytesPerPixel = depth >> 3;
  if (pixels && StoredPixels(*this) > 0) {
    auto* bytes = static_cast<unsigned char*>(pixels);
    const std::size_t keptBytes = static_cast<std::size_t>(keptWidth * bytesPerPixel);
    for (std::int64_t r = 0; r < keptHeight; ++r) {
      const unsigned char* from = bytes + ((r + cutTop) * bufferWidth + cutLeft) * bytesPerPixel;
      std::memmove(bytes + r * static_cast<std::int64_t>(keptBytes), from, keptBytes);
    }
  }
  if (padLeft < 0) padLeft = 0;
  if (padRight < 0) padRight = 0;
  if (padTop < 0) padTop = 0;
  if (padBottom < 0) padBottom = 0;
  bufferWidth = static_cast<std::int32_t>(keptWidth);
  bufferHeight = static_cast<std::int32_t>(keptHeight);
}

int ABitMap::GetLeftCropRGBA() {
  if (depth != 32 || StoredPixels(*this) == 0) return 0;
  const std::uint32_t* words = Words(*this);
  std::int32_t best = bufferWidth;
  for (std::int32_t row = 0; row < bufferHeight && best > 0; ++row) {
    const std::uint32_t* p = words + std::size_t(row) * bufferWidth;
    for (std::int32_t x = 0; x < best; ++x) {
      if (p[x] & 0xFF) {
        best = x;
        break;
      }
    }
  }
  return best;
}

int ABitMap::GetRightCropRGBA() {
  if (depth != 32 || StoredPixels(*this) == 0) return 0;
  const std::uint32_t* words = Words(*this);
  std::int32_t last = -1;
  for (std::int32_t row = 0; row < bufferHeight && last < bufferWidth - 1; ++row) {
    const std::uint32_t* p = words + std::size_t(row) * bufferWidth;
    for (std::int32_t x = bufferWidth - 1; x > last; --x) {
      if (p[x] & 0xFF) {
        last = x;
        break;
      }
    }
  }
  return bufferWidth - 1 - (last < 0 ? 0 : last);
}

void ABitMap::CropRGBASides(float percent) {
  // The margin in whole columns; a negative or NaN share is none.
  const float share = static_cast<float>(width) * percent / 100.0f;
  const std::int64_t margin = !(share > 0.0f) ? 0 : share >= 2147483647.0f ? INT32_MAX : std::int64_t(share);
  auto beyond = [margin](std::int64_t side) { return margin < side ? side - margin : 0; };

  if (padLeft || padRight) {
    const std::int64_t a = beyond(padLeft), b = beyond(padRight);
    padLeft -= static_cast<std::int32_t>(a);
    padRight -= static_cast<std::int32_t>(b);
    width = static_cast<std::int32_t>(width - (a + b));
    return;
  }
  if (width != bufferWidth) {
    Sys_BreakToDebugger();
    return;
  }
  if (depth != 32) return;
  const std::int64_t cropLeft = beyond(GetLeftCropRGBA());
  const std::int64_t cropRight = beyond(GetRightCropRGBA());
  if (!cropLeft && !cropRight) return;
  const std::int64_t newWidth = width - cropLeft - cropRight;
  if (newWidth < 1) {
    // Not one column is left.
    DropPixels(*this);
    width = bufferWidth = 0;
    return;
  }
  const std::int64_t bytes = BitMapBuffer::ByteCount(newWidth, bufferHeight, 32);
  void* fresh = bytes > 0 ? BitMapBuffer::Obtain(bytes, kAllocateLabel) : nullptr;
  if (!fresh) return;
  const std::uint32_t* from = Words(*this);
  auto* to = static_cast<std::uint32_t*>(fresh);
  for (std::int64_t r = 0; r < bufferHeight; ++r) {
    std::memcpy(to + r * newWidth, from + r * bufferWidth + cropLeft, static_cast<std::size_t>(newWidth) * 4);
  }
  DropPixels(*this);
  pixels = fresh;
  width = bufferWidth = static_cast<std::int32_t>(newWidth);
}

// --- The half-size filter ---------------------------------------------------

namespace {

std::int64_t FloorHalf(std::int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// Target pixels (left + c, top + r) for c < w, r < h from the source around
// (sx + 2c, sy + 2r); both images are usable unpadded 32-bit images.
void HalfSize(const ABitMap& source, const ABitMap& target, std::int64_t sx, std::int64_t sy, std::int64_t left,
              std::int64_t top, std::int64_t w, std::int64_t h) {
  // Clip the target rectangle to the target.
  const std::int64_t c0 = left < 0 ? -left : 0, r0 = top < 0 ? -top : 0;
  const std::int64_t c1 = w < target.width - left ? w : target.width - left;
  const std::int64_t r1 = h < target.height - top ? h : target.height - top;
  if (c0 >= c1 || r0 >= r1) return;

  const std::int64_t sw = source.width, sh = source.height;
  const std::uint32_t* in = Words(source);
  std::unique_ptr<std::uint32_t[]> snapshot;
  if (Overlap(source.pixels, BufferBytes(source), target.pixels, BufferBytes(target))) {
    snapshot.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(sw * sh)]);
    if (!snapshot) return;
    std::memcpy(snapshot.get(), in, static_cast<std::size_t>(sw * sh) * 4);
    in = snapshot.get();
  }
  // The columns whose centre and both neighbours lie inside the source:
  // 1 <= sx + 2c <= sw - 2. The others clamp.
  auto within = [c0, c1](std::int64_t c) { return c < c0 ? c0 : c > c1 ? c1 : c; };
  const std::int64_t inner0 = within(-FloorHalf(sx - 1));
  const std::int64_t inner1 = inner0 > within(FloorHalf(sw - 2 - sx) + 1) ? inner0 : within(FloorHalf(sw - 2 - sx) + 1);

  std::uint32_t* out = Words(target);
  for (std::int64_t r = r0; r < r1; ++r) {
    const std::int64_t y = ClampTo(sy + 2 * r, sh);
    const std::uint32_t* up = in + (y > 0 ? y - 1 : y) * sw;
    const std::uint32_t* mid = in + y * sw;
    const std::uint32_t* down = in + (y < sh - 1 ? y + 1 : y) * sw;
    std::uint32_t* row = out + (top + r) * target.width + left;
    auto clamped = [&](std::int64_t c) {
      const std::int64_t x = ClampTo(sx + 2 * c, sw);
      const std::int64_t l = x > 0 ? x - 1 : x, rr = x < sw - 1 ? x + 1 : x;
      row[c] = Smooth(up[l], up[x], up[rr], mid[l], mid[x], mid[rr], down[l], down[x], down[rr]);
    };
    for (std::int64_t c = c0; c < inner0; ++c) clamped(c);
    for (std::int64_t c = inner0; c < inner1; ++c) {
      const std::int64_t x = sx + 2 * c;
      row[c] = Smooth(up[x - 1], up[x], up[x + 1], mid[x - 1], mid[x], mid[x + 1], down[x - 1], down[x], down[x + 1]);
    }
    for (std::int64_t c = inner1; c < c1; ++c) clamped(c);
  }
}

}  // namespace

void ABitMap_BltRGBAHalfSizentialisedQubic(const ABitMap* source, const ABitMap* target, const ARect* sourceRect,
                                          const ARect* targetRect) {
  if (!source || !target || !sourceRect || !targetRect) return;
  const std::int64_t w = targetRect->Width(), h = targetRect->Height();
  if (w < 1 || h < 1) return;
  if (!UsablePlain(*source, 32) || !UsablePlain(*target, 32)) return;
  HalfSize(*source, *target, sourceRect->left.ToInt(), sourceRect->top.ToInt(), targetRect->left.ToInt(),
           targetRect->top.ToInt(), w, h);
}

int ABitMap::CreateHalfSizeBitMap(ABitMap& target) const {
  if (depth != 32 || !Unpadded(*this)) {
    Sys_BreakToDebugger();
    return -1;
  }
  if (!pixels || width < 2 || height < 2) return -1;
  // Built beside the target, which may be this image, and installed once
  // the source has been read.
  ABitMap half = target;
  half.pixels = nullptr;
  if (half.Allocate(width / 2, height / 2, 32) && UsablePlain(*this, 32)) {
    HalfSize(*this, half, 0, 0, 0, 0, half.width, half.height);
  }
  target.Free();
  target = half;
  return target.pixels ? 0 : -1;
}

void ABitMap::BltToWindow(void* window, int, int) {
  if (window && width > 0 && height > 0) Sys_BreakToDebugger();
}

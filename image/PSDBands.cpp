// Band decoding of the PSD loaders (see PSDBands.h): PackBits rows, 16-bit
// samples to their high bytes, planes interleaved into MRGB pixels, and the
// cutting of an image's rows into bands.
#include "image/PSDBands.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PSD {

namespace {

// Turns the encoded planes of an image into interleaved pixels, one band of rows at a time. The
// constructor finds the widest plane row, and Plan walks the row lengths to record the bands and
// the largest number of bytes one band needs. Prepare sizes a worker's buffers from both figures,
// so Plan has to come first. DecodeBand then fetches a band's bytes and takes each row through
// unpacking, reduction to 8 bits and interleaving. It changes only the worker's buffers and the
// band's own image rows, so threads need a Worker each.
constexpr char kBandLabel[] = "LoadPSDBands";
constexpr char kWindowLabel[] = "LoadPSDWindow";
constexpr char kRowLabel[] = "LoadPSDRows";

// The high byte of each of count big-endian 16-bit samples at in, to out
// (which may be in: the bytes move only forward).
void HighBytes(const unsigned char* in, std::int64_t count, unsigned char* out) {
  for (std::int64_t x = 0; x < count; ++x) out[x] = in[2 * x];
}

// One row of MRGB pixels from a row of each of the four bytes.
void InterleaveRow(const unsigned char* r, const unsigned char* g, const unsigned char* b, const unsigned char* a,
                   std::int64_t columns, unsigned char* out) {
  std::int64_t x = 0;
#if defined(__SSE2__)
  // Sixteen pixels at a time: pairs of (alpha, red) and (green, blue) bytes,
  // then pairs of those pairs.
  for (; x + 16 <= columns; x += 16, out += 64) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    // arLow becomes a0 r0 a1 r1 up to a7 r7; joined with gbLow in 16-bit units it gives a0 r0 g0
    // b0, the byte order of the scalar loop below.
    const __m128i arLow = _mm_unpacklo_epi8(va, vr), arHigh = _mm_unpackhi_epi8(va, vr);
    const __m128i gbLow = _mm_unpacklo_epi8(vg, vb), gbHigh = _mm_unpackhi_epi8(vg, vb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(arLow, gbLow));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(arLow, gbLow));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(arHigh, gbHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(arHigh, gbHigh));
  }
#endif
  // Finishes what the blocks of sixteen leave, such as the last 4 of 20 columns, or does the whole
  // row without SSE2.
  for (; x < columns; ++x, out += 4) {
    out[0] = a[x];
    out[1] = r[x];
    out[2] = g[x];
    out[3] = b[x];
  }
}

std::int64_t RowLength(const Plane& plane, std::int64_t y) {
  // A packed row's length comes from the plane's table of 2-byte counts, so row 3 is read from
  // bytes 6 and 7; a raw plane's table is not touched.
  return plane.code == kCompressionRaw ? plane.rowBytes : ReadBigEndian(plane.rowCounts + 2 * y, 2);
}

}  // namespace

// Writes each decoded byte stride bytes after the last. A false result can leave dst partly
// written.
bool UnpackRow(const unsigned char* src, std::int64_t srcLength, unsigned char* dst, std::int64_t count,
               std::int64_t stride) {
  std::int64_t in = 0, out = 0;
  while (in < srcLength) {
    // The sign picks the kind of run: 0x02 copies the next 3 bytes, 0xFE is -2 and repeats the
    // next byte 3 times, and 0x80 is skipped with no data.
    const int header = static_cast<signed char>(src[in++]);
    if (header >= 0) {
      const std::int64_t n = header + 1;
      // Both limits are tested before the copy, so a bad run length touches neither buffer out of
      // bounds.
      if (n > count - out || n > srcLength - in) return false;
      if (stride == 1) {
        std::memcpy(dst + out, src + in, static_cast<std::size_t>(n));
      } else {
        for (std::int64_t i = 0; i < n; ++i) dst[(out + i) * stride] = src[in + i];
      }
      in += n;
      out += n;
    } else if (header != -128) {
      const std::int64_t n = 1 - header;
      if (n > count - out || in >= srcLength) return false;
      const unsigned char value = src[in++];
      if (stride == 1) {
        std::memset(dst + out, value, static_cast<std::size_t>(n));
      } else {
        for (std::int64_t i = 0; i < n; ++i) dst[(out + i) * stride] = value;
      }
      out += n;
    }
  }
  // A row that ends early fails too; it must give exactly count bytes.
  return out == count;
}

Decoder::Decoder(ABitMap& image, const Plane* const planes[4], const Source& source)
    : image_(image), source_(source) {
  for (int k = 0; k < 4; ++k) planes_[k] = planes[k];
  columns_ = image.width;
  for (int k = 0; k < 4; ++k) {
    // The widest row becomes the common spacing of the four scratch rows.
    if (planes_[k] && planes_[k]->rowBytes > rowBytes_) rowBytes_ = planes_[k]->rowBytes;
  }
}

bool Decoder::Plan(std::int64_t bandBytes) {
  const std::int64_t rows = image_.height;
  // The first pass counts the bands, the second records them.
  for (int pass = 0; pass < 2; ++pass) {
    Band* bands = pass == 0 ? nullptr : reinterpret_cast<Band*>(bandBlock_.get());
    std::int64_t count = 0, position[4] = {0, 0, 0, 0};
    for (std::int64_t y = 0; y < rows; ++count) {
      Band band;
      band.y0 = y;
      for (int k = 0; k < 4; ++k) band.start[k] = planes_[k] ? planes_[k]->dataOffset + position[k] : 0;
      std::int64_t bytes = 0;
      for (; y < rows; ++y) {
        std::int64_t row = 0;
        for (int k = 0; k < 4; ++k) row += planes_[k] ? RowLength(*planes_[k], y) : 0;
        // The first row is taken whatever its size, or an oversized row would keep y from
        // advancing. With bandBytes 100 and rows of 60, 30 and 20 bytes, the band closes at 90 and
        // the third row opens the next.
        if (y > band.y0 && bytes + row > bandBytes) break;
        bytes += row;
        for (int k = 0; k < 4; ++k) position[k] += planes_[k] ? RowLength(*planes_[k], y) : 0;
      }
      band.y1 = y;
      for (int k = 0; k < 4; ++k) {
        band.length[k] = planes_[k] ? planes_[k]->dataOffset + position[k] - band.start[k] : 0;
      }
      // Sums all planes, because DecodeBand lays them end to end in one window.
      if (bytes > windowBytes_) windowBytes_ = bytes;
      if (bands) bands[count] = band;
    }
    bandCount_ = count;
    if (pass == 0 && !bandBlock_.Allocate(count * std::int64_t(sizeof(Band)), kBandLabel)) return false;
  }
  return true;
}

bool Decoder::Prepare(Worker& worker) const {
  if (!worker.rows.Allocate(rowBytes_ * 4 + columns_, kRowLabel)) return false;
  // Zeroed once is enough: decoding writes only to the four rows before this one.
  std::memset(worker.rows.get() + 4 * rowBytes_, 0, static_cast<std::size_t>(columns_));
  return source_.inMemory() || worker.window.Allocate(windowBytes_, kWindowLabel);
}

bool Decoder::DecodeBand(Worker& worker, const Band& band) const {
  const unsigned char* in[4] = {nullptr, nullptr, nullptr, nullptr};
  std::int64_t windowAt = 0;
  for (int k = 0; k < 4; ++k) {
    if (!planes_[k]) continue;
    unsigned char* to = worker.window.get() ? worker.window.get() + windowAt : nullptr;
    if (!(in[k] = source_.Get(band.start[k], band.length[k], to))) return false;
    windowAt += band.length[k];
  }
  unsigned char* scratch = worker.rows.get();
  const unsigned char* zeros = scratch + 4 * rowBytes_;
  // Offsets count from the band's start, and advance by the same RowLength values Plan summed into
  // the band's lengths.
  std::int64_t position[4] = {0, 0, 0, 0};
  unsigned char* out = static_cast<unsigned char*>(image_.pixels) + band.y0 * columns_ * 4;
  for (std::int64_t y = band.y0; y < band.y1; ++y, out += columns_ * 4) {
    const unsigned char* row[4];
    for (int k = 0; k < 4; ++k) {
      const Plane* plane = planes_[k];
      unsigned char* decoded = scratch + k * rowBytes_;
      if (!plane) {
        row[k] = zeros;
        continue;
      }
      const std::int64_t length = RowLength(*plane, y);
      if (plane->code == kCompressionRaw) {
        row[k] = in[k] + position[k];
      } else {
        if (!UnpackRow(in[k] + position[k], length, decoded, plane->rowBytes, 1)) return false;
        row[k] = decoded;
      }
      position[k] += length;
      // Packed samples shrink in place, while raw ones go to scratch so the source bytes stay
      // unchanged.
      if (plane->sampleBytes == 2) {
        HighBytes(row[k], columns_, decoded);
        row[k] = decoded;
      }
    }
    InterleaveRow(row[0], row[1], row[2], row[3], columns_, out);
  }
  return true;
}

}  // namespace PSD

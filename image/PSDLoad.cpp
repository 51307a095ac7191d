// The PSD loaders of the merged image and the first layer, from memory or
// from a file through the file layer, and the pieces they are made of (see
// PSDLoad.h). Files come from anywhere: every length is checked against the
// bytes that remain before it is used, and every size is formed in 64 bits.
// Every plane is located and checked before the image is allocated; then
// bands of rows are decoded on worker threads.
#include "image/PSDLoad.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "system/Files.h"
#include "system/Hooks.h"
#include "system/Memory.h"
#include "system/Workers.h"

namespace PSD {

namespace {

constexpr char kCacheLabel[] = "LoadPSDCache";
constexpr char kTableLabel[] = "LoadPSDRowCounts";
constexpr char kBandLabel[] = "LoadPSDBands";
constexpr char kWindowLabel[] = "LoadPSDWindow";
constexpr char kRowLabel[] = "LoadPSDRows";

// Encoded bytes of all planes a band of rows holds at most (but one row,
// whatever its size): what a worker reads from a file at a time.
constexpr std::int64_t kBandBytes = 512 * 1024;
// Decoded image bytes that make one more worker worth its start.
constexpr std::int64_t kImageBytesPerThread = 1 << 20;
constexpr unsigned kMaxWorkers = 16;

}  // namespace

// --- Sources and cursors ----------------------------------------------------------

Source::Source(const void* data, std::int64_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(data && size > 0 ? size : 0) {}

Source::Source(File file, std::int64_t size) : file_(file.handle), size_(file.handle && size > 0 ? size : 0) {}

Source::~Source() { MY_MEM_FREE(cache_); }

const unsigned char* Source::Get(std::int64_t offset, std::int64_t count, unsigned char* to) const {
  if (offset < 0 || count < 1 || count > size_ - offset) return nullptr;
  if (data_) return data_ + offset;
  if (!file_ || !to || count > kMaxBytes) return nullptr;
  if (Sys_FileSeek(file_, static_cast<int>(offset), false) != offset) return nullptr;
  return Sys_FileRead(file_, to, static_cast<int>(count)) == count ? to : nullptr;
}

const unsigned char* Source::Peek(std::int64_t offset, std::int64_t count) {
  if (data_ || count > kPeekBytes) return Get(offset, count, nullptr);
  if (offset < 0 || count < 1 || count > size_ - offset) return nullptr;
  // The cache holds kPeekBytes, or the whole of a smaller file.
  const std::int64_t cacheBytes = size_ < kPeekBytes ? size_ : kPeekBytes;
  if (offset < cacheStart_ || offset + count > cacheStart_ + cacheLength_) {
    if (!cache_ && !(cache_ = static_cast<unsigned char*>(
                         MY_MEM_MALLOC(static_cast<int>(cacheBytes), const_cast<char*>(kCacheLabel))))) {
      return nullptr;
    }
    const std::int64_t length = size_ - offset < cacheBytes ? size_ - offset : cacheBytes;
    cacheStart_ = offset;
    cacheLength_ = Get(offset, length, cache_) ? length : 0;
    if (cacheLength_ == 0) return nullptr;
  }
  return cache_ + (offset - cacheStart_);
}

bool Cursor::Word(int bytes, std::uint32_t& value) {
  const unsigned char* p = Take(bytes);
  if (p) value = ReadBigEndian(p, bytes);
  return p != nullptr;
}

bool Cursor::U8(std::uint8_t& value) {
  std::uint32_t word = 0;
  const bool read = Word(1, word);
  value = static_cast<std::uint8_t>(word);
  return read;
}

bool Cursor::U16(std::uint16_t& value) {
  std::uint32_t word = 0;
  const bool read = Word(2, word);
  value = static_cast<std::uint16_t>(word);
  return read;
}

bool Cursor::U32(std::uint32_t& value) { return Word(4, value); }

bool Cursor::S16(std::int16_t& value) {
  std::uint32_t word = 0;
  const bool read = Word(2, word);
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>(word));
  return read;
}

bool Cursor::S32(std::int32_t& value) {
  std::uint32_t word = 0;
  const bool read = Word(4, word);
  value = static_cast<std::int32_t>(word);
  return read;
}

bool Cursor::Bytes(void* out, std::int64_t count) {
  if (count == 0) return ok();
  const unsigned char* p = Take(count);
  if (!p) return false;
  std::memcpy(out, p, static_cast<std::size_t>(count));
  return true;
}

const unsigned char* Cursor::Take(std::int64_t count) {
  if (failed_ || count < 0 || count > end_ - offset_ || count > Source::kPeekBytes) {
    failed_ = true;
    return nullptr;
  }
  if (count == 0) return nullptr;
  const unsigned char* p = source_->Peek(offset_, count);
  if (!p) {
    failed_ = true;
    return nullptr;
  }
  offset_ += count;
  return p;
}

bool Cursor::Skip(std::int64_t count) {
  if (failed_ || count < 0 || count > end_ - offset_) {
    failed_ = true;
    return false;
  }
  offset_ += count;
  return true;
}

Cursor Cursor::Sub(std::int64_t count) {
  Cursor sub(*this);
  sub.end_ = offset_ + (count > 0 ? count : 0);
  if (!Skip(count)) sub.failed_ = true;
  return sub;
}

Scratch::~Scratch() { MY_MEM_FREE(block_); }

unsigned char* Scratch::Allocate(std::int64_t bytes, const char* label) {
  MY_MEM_FREE(block_);
  block_ = nullptr;
  if (bytes < 1) bytes = 1;
  if (bytes > kMaxBytes) return nullptr;
  block_ = static_cast<unsigned char*>(MY_MEM_MALLOC(static_cast<int>(bytes), const_cast<char*>(label)));
  return block_;
}

const unsigned char* TakeTable(Cursor& r, std::int64_t count, Scratch& owned) {
  const std::int64_t at = r.offset();
  if (!r.Skip(count)) return nullptr;
  Source& source = r.source();
  if (source.inMemory()) return source.Get(at, count, nullptr);
  unsigned char* table = owned.Allocate(count, kTableLabel);
  return table ? source.Get(at, count, table) : nullptr;
}

// --- Planes -----------------------------------------------------------------------

bool TakePlane(Cursor& r, std::uint16_t code, const unsigned char* rowCounts, std::int64_t rows,
               std::int64_t columns, std::int64_t sampleBytes, bool exact, Plane& plane) {
  plane.code = code;
  plane.sampleBytes = sampleBytes;
  plane.rowBytes = columns * sampleBytes;
  plane.dataOffset = r.offset();
  if (code == kCompressionRaw) {
    plane.dataLength = rows * plane.rowBytes;
    return r.Skip(plane.dataLength) && (!exact || r.remaining() == 0);
  }
  if (code != kCompressionRLE || !rowCounts) return false;
  // A row needs at least one two-byte repeat per 128 bytes. Refusing
  // shorter counts here keeps a small file from making the loader allocate
  // an image its data cannot fill.
  const std::int64_t shortestRow = 2 * ((plane.rowBytes + 127) / 128);
  std::int64_t total = 0;
  for (std::int64_t y = 0; y < rows; ++y) {
    const std::int64_t count = ReadBigEndian(rowCounts + 2 * y, 2);
    if (count < shortestRow) return false;
    total += count;
  }
  if (exact && total != r.remaining()) return false;
  plane.rowCounts = rowCounts;
  plane.dataLength = total;
  return r.Skip(total);
}

bool BlockPlane(Cursor& block, std::int64_t rows, std::int64_t columns, std::int64_t sampleBytes, Scratch& table,
                Plane& plane) {
  std::uint16_t code = 0;
  if (!block.U16(code)) return false;
  if (code != kCompressionRaw && code != kCompressionRLE) {
    Sys_BreakToDebugger();
    return false;
  }
  const unsigned char* rowCounts = code == kCompressionRLE ? TakeTable(block, rows * 2, table) : nullptr;
  if ((code == kCompressionRLE && !rowCounts) ||
      !TakePlane(block, code, rowCounts, rows, columns, sampleBytes, true, plane)) {
    if (code == kCompressionRaw) Sys_BreakToDebugger();
    return false;
  }
  return true;
}

bool UnpackRow(const unsigned char* src, std::int64_t srcLength, unsigned char* dst, std::int64_t count,
               std::int64_t stride) {
  std::int64_t in = 0, out = 0;
  while (in < srcLength) {
    const int header = static_cast<signed char>(src[in++]);
    if (header >= 0) {
      const std::int64_t n = header + 1;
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
  return out == count;
}

// --- Layer records ----------------------------------------------------------------

namespace {

// The channels a loader takes from a layer: red, green, blue and
// transparency by their IDs (the first of equal IDs), each with its data
// length and its offset in the layer's channel data.
constexpr std::int16_t kWantedIds[4] = {kChannelRed, kChannelGreen, kChannelBlue, kChannelTransparency};
struct LayerChannels {
  bool found[4] = {false, false, false, false};
  std::int64_t offset[4] = {0, 0, 0, 0};
  std::int32_t length[4] = {0, 0, 0, 0};
  std::int64_t total = 0;    // bytes of all the layer's channel data
  bool lengthsValid = true;  // every channel holds at least its code
};

bool ParseRecord(Cursor& r, PSDLayerRecord& record, int* number, LayerChannels* channels) {
  std::memset(&record, 0, sizeof record);
  std::int32_t rect[4] = {0, 0, 0, 0};
  std::int16_t channelCount = 0;
  for (std::int32_t& side : rect) r.S32(side);
  r.S16(channelCount);
  if (!r.ok() || channelCount < 0) return false;
  record.top = rect[0];
  record.left = rect[1];
  record.bottom = rect[2];
  record.right = rect[3];
  record.channelCount = channelCount;
  for (int k = 0; k < channelCount; ++k) {
    std::int16_t id = 0;
    std::int32_t length = 0;
    r.S16(id);
    r.S32(length);
    if (k < kMaxLayerChannels) {
      record.channelInfo[k].channelId = id;
      record.channelInfo[k].dataLength = length;
    }
    if (!channels) continue;
    for (int w = 0; w < 4; ++w) {
      if (id == kWantedIds[w] && !channels->found[w]) {
        channels->found[w] = true;
        channels->offset[w] = channels->total;
        channels->length[w] = length;
      }
    }
    if (length < 2) channels->lengthsValid = false;
    channels->total += length < 0 ? 0 : length;
  }
  std::uint32_t extraLength = 0;
  if (!r.Bytes(record.blendSignature, 4) || ReadBigEndian(record.blendSignature, 4) != kResourceSignature) {
    return false;
  }
  r.Bytes(record.blendKey, 4);
  std::uint8_t flagBytes[4] = {0, 0, 0, 0};  // opacity, clipping, flags, filler
  r.Bytes(flagBytes, 4);
  record.opacity = flagBytes[0];
  record.clipping = flagBytes[1];
  record.flags = flagBytes[2];
  record.filler = flagBytes[3];
  r.U32(extraLength);
  Cursor extra = r.Sub(extraLength);
  if (!r.ok()) return false;
  record.extraDataLength = static_cast<std::int32_t>(extraLength);

  std::uint32_t maskSize = 0;
  extra.U32(maskSize);
  Cursor mask = extra.Sub(maskSize);
  record.maskDataSize = static_cast<std::int32_t>(maskSize);
  if (maskSize >= 18) {
    std::int32_t maskRect[4] = {0, 0, 0, 0};
    for (std::int32_t& side : maskRect) mask.S32(side);
    record.maskTop = maskRect[0];
    record.maskLeft = maskRect[1];
    record.maskBottom = maskRect[2];
    record.maskRight = maskRect[3];
    std::uint8_t colorAndFlags[2] = {0, 0};
    mask.Bytes(colorAndFlags, 2);
    record.maskDefaultColor = colorAndFlags[0];
    record.maskFlags = colorAndFlags[1];
    std::uint16_t padding = 0;
    if (maskSize == 20) mask.U16(padding);
    record.maskPadding = padding;
  }
  // Sizes 1 to 17 and whatever follows the fields are stepped over with the
  // mask data.

  std::uint32_t rangesLength = 0;
  extra.U32(rangesLength);
  extra.Skip(rangesLength);
  record.blendingRangesLength = static_cast<std::int32_t>(rangesLength);

  // The name is padded to a multiple of 4 with its length byte; writers
  // that leave the padding out at the end of the extra data are taken too.
  std::uint8_t nameLength = 0;
  if (!extra.U8(nameLength)) return false;
  const std::int64_t padded = ((std::int64_t{nameLength} + 1 + 3) & ~std::int64_t{3}) - 1;
  const std::int64_t take = padded <= extra.remaining() ? padded : nameLength;
  if (take > 0) {
    const unsigned char* name = extra.Take(take);
    if (!name) return false;
    std::memcpy(record.name + 1, name, static_cast<std::size_t>(take));
  }
  record.name[0] = nameLength;
  std::memset(record.name + 1 + nameLength, 0, static_cast<std::size_t>(255 - nameLength));
  if (number) {
    for (int i = 0; i < nameLength; ++i) {
      // Wraps like the 32-bit value it is rather than overflowing.
      const unsigned char c = record.name[1 + i];
      if (c >= '0' && c <= '9') *number = static_cast<int>(static_cast<unsigned>(*number) * 10u + unsigned(c - '0'));
    }
  }
  // What remains of the extra data is additional layer information, not
  // read here; the sub-cursor has already stepped the outer one past it.
  return extra.ok() && mask.ok();
}

// Steps over one layer record whatever its channel count, for the records
// after the first.
bool SkipLayerRecord(Cursor& r) {
  std::int16_t channelCount = 0;
  r.Skip(16);
  if (!r.S16(channelCount) || channelCount < 0) return false;
  std::uint32_t signature = 0, extraLength = 0;
  r.Skip(kLayerChannelInfoBytes * std::int64_t{channelCount});
  if (!r.U32(signature) || signature != kResourceSignature) return false;
  r.Skip(8);
  r.U32(extraLength);
  return r.Skip(extraLength);
}

}  // namespace

bool ParseLayerRecord(Cursor& r, PSDLayerRecord& record, int* number) {
  return ParseRecord(r, record, number, nullptr);
}

// --- Decoding -----------------------------------------------------------------------

namespace {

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
    const __m128i arLow = _mm_unpacklo_epi8(va, vr), arHigh = _mm_unpackhi_epi8(va, vr);
    const __m128i gbLow = _mm_unpacklo_epi8(vg, vb), gbHigh = _mm_unpackhi_epi8(vg, vb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(arLow, gbLow));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(arLow, gbLow));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(arHigh, gbHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(arHigh, gbHigh));
  }
#endif
  for (; x < columns; ++x, out += 4) {
    out[0] = a[x];
    out[1] = r[x];
    out[2] = g[x];
    out[3] = b[x];
  }
}

std::int64_t RowLength(const Plane& plane, std::int64_t y) {
  return plane.code == kCompressionRaw ? plane.rowBytes : ReadBigEndian(plane.rowCounts + 2 * y, 2);
}

// Rows y0 to y1 and where each plane's bytes of them lie in the source.
struct Band {
  std::int64_t y0 = 0, y1 = 0;
  std::int64_t start[4] = {0, 0, 0, 0}, length[4] = {0, 0, 0, 0};
};

// What a worker has of its own: a source (its own handle for a file), a
// window for the band's encoded bytes (files only), decoded rows per plane
// and a row of zeros for the bytes no plane fills.
struct Worker {
  Source* source = nullptr;
  void* handle = nullptr;  // opened for this worker, closed after
  Scratch window;
  Scratch rows;
};

// Decodes up to four planes (null: the byte stays 0) for red, green, blue
// and alpha into an allocated unpadded 32-bit image, band by band.
class Decoder {
 public:
  Decoder(ABitMap& image, const Plane* const planes[4]) : image_(image) {
    for (int k = 0; k < 4; ++k) planes_[k] = planes[k];
    columns_ = image.width;
    for (int k = 0; k < 4; ++k) {
      if (planes_[k] && planes_[k]->rowBytes > rowBytes_) rowBytes_ = planes_[k]->rowBytes;
    }
  }

  // Cuts the rows into bands of at most bandBytes encoded bytes (but one
  // row); false when memory runs out.
  bool Plan(std::int64_t bandBytes) {
    const std::int64_t rows = image_.height;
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
          if (y > band.y0 && bytes + row > bandBytes) break;
          bytes += row;
          for (int k = 0; k < 4; ++k) position[k] += planes_[k] ? RowLength(*planes_[k], y) : 0;
        }
        band.y1 = y;
        for (int k = 0; k < 4; ++k) {
          band.length[k] = planes_[k] ? planes_[k]->dataOffset + position[k] - band.start[k] : 0;
        }
        if (bytes > windowBytes_) windowBytes_ = bytes;
        if (bands) bands[count] = band;
      }
      bandCount_ = count;
      if (pass == 0 && !bandBlock_.Allocate(count * std::int64_t(sizeof(Band)), kBandLabel)) return false;
    }
    return true;
  }

  std::int64_t bandCount() const { return bandCount_; }

  // What a worker needs before it starts; false when memory runs out.
  bool Prepare(Worker& worker) const {
    if (!worker.rows.Allocate(rowBytes_ * 4 + columns_, kRowLabel)) return false;
    std::memset(worker.rows.get() + 4 * rowBytes_, 0, static_cast<std::size_t>(columns_));
    return worker.source->inMemory() || worker.window.Allocate(windowBytes_, kWindowLabel);
  }

  // Decodes bands until none is left or one has failed.
  void Work(Worker& worker) {
    const Band* bands = reinterpret_cast<const Band*>(bandBlock_.get());
    for (;;) {
      const std::int64_t b = next_.fetch_add(1);
      if (b >= bandCount_ || failed_.load()) return;
      if (!DecodeBand(worker, bands[b])) {
        failed_.store(true);
        return;
      }
    }
  }

  bool failed() const { return failed_.load(); }

 private:
  bool DecodeBand(Worker& worker, const Band& band) {
    const unsigned char* in[4] = {nullptr, nullptr, nullptr, nullptr};
    std::int64_t windowAt = 0;
    for (int k = 0; k < 4; ++k) {
      if (!planes_[k]) continue;
      unsigned char* to = worker.window.get() ? worker.window.get() + windowAt : nullptr;
      if (!(in[k] = worker.source->Get(band.start[k], band.length[k], to))) return false;
      windowAt += band.length[k];
    }
    unsigned char* scratch = worker.rows.get();
    const unsigned char* zeros = scratch + 4 * rowBytes_;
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
        if (plane->sampleBytes == 2) {
          HighBytes(row[k], columns_, decoded);
          row[k] = decoded;
        }
      }
      InterleaveRow(row[0], row[1], row[2], row[3], columns_, out);
    }
    return true;
  }

  ABitMap& image_;
  const Plane* planes_[4];
  std::int64_t columns_ = 0, rowBytes_ = 0;
  Scratch bandBlock_;
  std::int64_t bandCount_ = 0, windowBytes_ = 0;
  std::atomic<std::int64_t> next_{0};
  std::atomic<bool> failed_{false};
};

// The threads a load of imageBytes in bandCount bands uses.
unsigned WorkerCount(const LoadOptions& options, std::int64_t imageBytes, std::int64_t bandCount) {
  std::int64_t n = options.threads;
  if (n == 0) {
    n = Sys_WorkerThreads();
    const std::int64_t worth = imageBytes / kImageBytesPerThread;
    if (worth < n) n = worth;
  }
  if (n > bandCount) n = bandCount;
  if (n > kMaxWorkers) n = kMaxWorkers;
  return n < 1 ? 1u : static_cast<unsigned>(n);
}

// Fills the image from the planes of source on the workers; each worker
// beyond the first reads a file through a handle of its own on path.
bool Decode(ABitMap& image, const Plane* const planes[4], Source& source, const char* path,
            const LoadOptions& options) {
  Decoder decoder(image, planes);
  if (!decoder.Plan(options.bandBytes > 0 ? options.bandBytes : kBandBytes)) return false;
  const std::int64_t imageBytes = std::int64_t{image.width} * image.height * 4;
  const unsigned wanted = WorkerCount(options, imageBytes, decoder.bandCount());
  Worker workers[kMaxWorkers];
  Source* sources[kMaxWorkers] = {};
  workers[0].source = &source;
  if (!decoder.Prepare(workers[0])) return false;
  // Handles, sources and buffers are made here, on the calling thread (the
  // file pool and the allocator are not shared between threads); a worker
  // that cannot have them is left out.
  unsigned count = 1;
  for (; count < wanted; ++count) {
    Worker& w = workers[count];
    if (source.inMemory()) {
      w.source = &source;
    } else {
      w.handle = path ? Sys_FileOpen(path, false) : nullptr;
      if (!w.handle || Sys_FileGetSize(w.handle) != source.size()) break;
      sources[count] = new (std::nothrow) Source(Source::File{w.handle}, source.size());
      if (!(w.source = sources[count])) break;
    }
    if (!decoder.Prepare(w)) break;
  }
  // Each thread takes a worker of its own; the calling thread is one of
  // them, and a thread that cannot start leaves the bands to the others.
  std::atomic<unsigned> nextWorker{0};
  Sys_RunOnThreads(count, [&](const Sys_Crew&) { decoder.Work(workers[nextWorker.fetch_add(1)]); });
  for (unsigned i = 1; i < kMaxWorkers; ++i) {
    delete sources[i];
    if (workers[i].handle) Sys_FileClose(workers[i].handle, false);
  }
  return !decoder.failed();
}

// --- The loaders ----------------------------------------------------------------------

// The header fields the loaders use, checked: "8BPS", version 1, depth 8
// or 16, at least one channel and sides of 1 to kMaxSide whose 32-bit
// image fits kMaxBytes.
struct Document {
  std::int64_t channels = 0, rows = 0, columns = 0;
  std::int64_t sampleBytes = 1;  // bytes per channel sample in the file
};

bool ReadDocumentHeader(Cursor& r, Document& doc) {
  std::uint32_t signature = 0, rows = 0, columns = 0;
  std::uint16_t version = 0, depth = 0, mode = 0;
  std::int16_t channels = 0;
  r.U32(signature);
  r.U16(version);
  r.Skip(6);
  r.S16(channels);
  r.U32(rows);
  r.U32(columns);
  r.U16(depth);
  r.U16(mode);
  if (!r.ok() || signature != kSignature || version != kVersion || (depth != 8 && depth != 16) || channels < 1) {
    return false;
  }
  if (ImageBytes(columns, rows, 4) < 0) return false;
  doc.sampleBytes = depth / 8;
  doc.channels = channels;
  doc.rows = rows;
  doc.columns = columns;
  return true;
}

// Moves past a section of a 4-byte length and that many bytes.
bool SkipSection(Cursor& r) {
  std::uint32_t length = 0;
  return r.U32(length) && r.Skip(length);
}

// Gives the image a buffer of the document's size (filled by the decoder);
// the old buffer goes.
bool AllocateDocument(ABitMap& image, const Document& doc) {
  image.Free();
  return image.Allocate(static_cast<int>(doc.columns), static_cast<int>(doc.rows), 32) != nullptr;
}

int Fail(ABitMap& image) {
  image.FreeAndClear();
  return -1;
}

// What a load reads from and how.
struct Load {
  Source& source;
  const char* path;
  const LoadOptions& options;
};

// Asks for huge pages for the whole 2 MiB pages of a large image buffer,
// which the workers then fault in a few hundred times instead of once per
// 4 KiB page (and which the process unmaps as fast).
void PreferHugePages(void* pixels, std::int64_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  if (bytes < std::int64_t(8 * kHugePage)) return;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(pixels);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + static_cast<std::uintptr_t>(bytes)) & ~(kHugePage - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Allocates the image and decodes the planes into it.
int Fill(ABitMap& image, const Document& doc, const Plane* const planes[4], const Load& load) {
  if (!AllocateDocument(image, doc)) return Fail(image);
  PreferHugePages(image.pixels, doc.columns * doc.rows * 4);
  return Decode(image, planes, load.source, load.path, load.options) ? 0 : Fail(image);
}

// The merged image of the file at r (positioned after the header): count
// channels of the file's channels.
int LoadMerged(ABitMap& image, Cursor& r, const Document& doc, bool withAlpha, const Load& load) {
  const std::int64_t count = doc.channels < (withAlpha ? 4 : 3) ? doc.channels : (withAlpha ? 4 : 3);
  std::uint16_t code = 0;
  if (!SkipSection(r) || !SkipSection(r) || !SkipSection(r) || !r.U16(code)) return -1;
  if (code != kCompressionRaw && code != kCompressionRLE) return -1;
  // RLE: the row-count tables of all channels come first; those of the
  // channels read are kept.
  Scratch tables;
  const unsigned char* table = nullptr;
  if (code == kCompressionRLE) {
    if (!(table = TakeTable(r, count * doc.rows * 2, tables))) return -1;
    if (!r.Skip((doc.channels - count) * doc.rows * 2)) return -1;
  }
  Plane planes[4];
  const Plane* used[4] = {nullptr, nullptr, nullptr, nullptr};
  for (std::int64_t k = 0; k < count; ++k) {
    const unsigned char* rowCounts = table ? table + k * doc.rows * 2 : nullptr;
    if (!TakePlane(r, code, rowCounts, doc.rows, doc.columns, doc.sampleBytes, false, planes[k])) return -1;
    used[k] = &planes[k];
  }
  return Fill(image, doc, used, load);
}

// The first layer of the file at r (positioned after the header), or the
// merged image without alpha when the file has no layers.
int LoadFirstLayer(ABitMap& image, Cursor& r, const Document& doc, bool withAlpha, const Load& load) {
  const Cursor afterHeader = r;
  if (!SkipSection(r) || !SkipSection(r)) return -1;
  std::uint32_t sectionLength = 0, infoLength = 0;
  std::int16_t layerCount = 0;
  if (!r.U32(sectionLength)) return -1;
  Cursor section = r.Sub(sectionLength);
  if (!r.ok()) return -1;
  if (sectionLength != 0) section.U32(infoLength);
  Cursor info = section.Sub(infoLength);
  if (infoLength != 0) info.S16(layerCount);
  if (!section.ok() || !info.ok()) return -1;
  if (sectionLength == 0 || infoLength == 0 || layerCount == 0) {
    Cursor merged = afterHeader;
    return LoadMerged(image, merged, doc, false, load);
  }
  // A negative count says that the merged image's first extra channel is
  // its transparency; the layers are as many.
  const int layers = std::abs(int{layerCount});
  PSDLayerRecord first;
  LayerChannels channels;
  if (!ParseRecord(info, first, nullptr, &channels)) return -1;
  for (int i = 1; i < layers; ++i) {
    if (!SkipLayerRecord(info)) return -1;
  }
  // The first layer's channel data follow the records. It must cover the
  // document: its planes are read as the image.
  if (first.top != 0 || first.left != 0 || first.bottom != doc.rows || first.right != doc.columns) return -1;
  if (!channels.lengthsValid) return -1;
  const Cursor data = info.Sub(channels.total);
  if (!info.ok()) return -1;
  // The colours as many as the merged image has (red, then green, then
  // blue); with withAlpha the layer's transparency whatever that count: a
  // merged image of three channels is the common case of a layered file.
  const bool use[4] = {doc.channels > 0, doc.channels > 1, doc.channels > 2, withAlpha};
  Plane planes[4];
  Scratch tables[4];
  const Plane* used[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int k = 0; k < 4; ++k) {
    if (!use[k] || !channels.found[k]) continue;
    Cursor at = data;
    at.Skip(channels.offset[k]);
    Cursor block = at.Sub(channels.length[k]);
    if (!BlockPlane(block, doc.rows, doc.columns, doc.sampleBytes, tables[k], planes[k])) return -1;
    used[k] = &planes[k];
  }
  return Fill(image, doc, used, load);
}

}  // namespace

int LoadImage(ABitMap& image, Source& source, const char* path, bool layer, bool withAlpha,
              const LoadOptions& options) {
  Cursor r(source);
  Document doc;
  if (!ReadDocumentHeader(r, doc)) return -1;
  const Load load{source, path, options};
  return layer ? LoadFirstLayer(image, r, doc, withAlpha, load) : LoadMerged(image, r, doc, withAlpha, load);
}

int LoadImageFile(ABitMap& image, const char* path, bool layer, bool withAlpha, const LoadOptions& options) {
  void* file = path ? Sys_FileOpen(path, false) : nullptr;
  if (!file) return -1;
  int result = -1;
  {
    Source source(Source::File{file}, Sys_FileGetSize(file));
    result = LoadImage(image, source, path, layer, withAlpha, options);
  }
  Sys_FileClose(file, false);
  return result;
}

}  // namespace PSD

// PSD reading: the loaders of the merged image and the first layer, the
// stream readers over a file handle and the buffer readers over bytes in
// memory. Files come from anywhere: every read goes through PSD::Reader or
// an explicit check of the bytes left, and every size is formed in 64 bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/BitMap.h"
#include "image/PSDFile.h"
#include "system/Files.h"
#include "system/Hooks.h"
#include "system/Memory.h"

namespace {

constexpr char kLoadLabel[] = "LoadFromFile";
constexpr char kRowLabel[] = "LoadPSDRows";
constexpr char kRowCountsLabel[] = "AlphaRowCounts";
constexpr char kAlphaBlockLabel[] = "AlphaChannelLoad";

// The pixel byte each file channel goes to: red, green, blue, alpha.
constexpr int kTargetByte[4] = {1, 2, 3, 0};

// PackBits: decodes one row of srcLength bytes into exactly count samples,
// stride bytes apart. Fails when a run would overflow the row or read past
// the source, or the row is not filled with the bytes used up exactly. A
// header of -128 is a no-op, as every other PSD reader treats it.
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

// One channel's plane in memory, checked to hold rows x columns samples of
// sampleBytes bytes (1, or 2 for 16-bit samples, big-endian): raw rows, or a
// table of 2-byte row byte counts and the runs, which code the bytes of a
// row whatever the sample size.
struct Plane {
  std::uint16_t code = PSD::kCompressionRaw;
  const unsigned char* rowCounts = nullptr;  // RLE: rows big-endian counts
  const unsigned char* data = nullptr;       // raw samples or runs
  std::int64_t dataLength = 0;
  std::int64_t sampleBytes = 1;
};

// Takes one plane of rows x columns samples of sampleBytes (whose row-count
// table, for RLE, lies at rowCounts) from the reader. With exact, the runs
// must be all that the reader holds.
bool TakePlane(PSD::Reader& r, std::uint16_t code, const unsigned char* rowCounts, std::int64_t rows,
               std::int64_t columns, std::int64_t sampleBytes, bool exact, Plane& plane) {
  plane.code = code;
  plane.sampleBytes = sampleBytes;
  const std::int64_t rowBytes = columns * sampleBytes;
  if (code == PSD::kCompressionRaw) {
    plane.dataLength = rows * rowBytes;
    plane.data = r.Take(plane.dataLength);
    return plane.data && (!exact || r.remaining() == 0);
  }
  if (code != PSD::kCompressionRLE || !rowCounts) return false;
  // A row needs at least one two-byte repeat per 128 bytes. Refusing
  // shorter counts here keeps a small file from making the loader allocate
  // an image its data cannot fill.
  const std::int64_t shortestRow = 2 * ((rowBytes + 127) / 128);
  std::int64_t total = 0;
  for (std::int64_t y = 0; y < rows; ++y) {
    const std::int64_t count = PSD::ReadBigEndian(rowCounts + 2 * y, 2);
    if (count < shortestRow) return false;
    total += count;
  }
  if (exact && total != r.remaining()) return false;
  plane.rowCounts = rowCounts;
  plane.dataLength = total;
  plane.data = r.Take(total);
  return plane.data != nullptr;
}

// Scratch rows for the loaders: one decoded row of rowBytes per channel and
// a row of columns zeros for the bytes no channel fills.
class RowScratch {
 public:
  RowScratch(std::int64_t columns, std::int64_t rowBytes) : rowBytes_(rowBytes) {
    block_ = static_cast<unsigned char*>(
        MY_MEM_MALLOC(static_cast<int>(rowBytes * 4 + columns), const_cast<char*>(kRowLabel)));
    if (block_) std::memset(block_ + 4 * rowBytes, 0, static_cast<std::size_t>(columns));
  }
  ~RowScratch() { MY_MEM_FREE(block_); }
  RowScratch(const RowScratch&) = delete;
  RowScratch& operator=(const RowScratch&) = delete;
  bool ok() const { return block_ != nullptr; }
  unsigned char* Row(int k) { return block_ + k * rowBytes_; }
  const unsigned char* Zeros() const { return block_ + 4 * rowBytes_; }

 private:
  std::int64_t rowBytes_;
  unsigned char* block_ = nullptr;
};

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

// Fills an allocated unpadded 32-bit image from up to four planes (null: the
// byte stays 0) for red, green, blue and alpha, row by row. A 16-bit sample
// gives its high byte.
bool FillImage(ABitMap& image, const Plane* const planes[4]) {
  const std::int64_t columns = image.width, rows = image.height;
  std::int64_t sampleBytes = 1;
  for (int k = 0; k < 4; ++k) {
    if (planes[k] && planes[k]->sampleBytes > sampleBytes) sampleBytes = planes[k]->sampleBytes;
  }
  RowScratch scratch(columns, columns * sampleBytes);
  if (!scratch.ok()) return false;
  std::int64_t position[4] = {0, 0, 0, 0};
  unsigned char* out = static_cast<unsigned char*>(image.pixels);
  for (std::int64_t y = 0; y < rows; ++y) {
    const unsigned char* row[4];
    for (int k = 0; k < 4; ++k) {
      const Plane* plane = planes[k];
      if (!plane) {
        row[k] = scratch.Zeros();
        continue;
      }
      const std::int64_t rowBytes = columns * plane->sampleBytes;
      if (plane->code == PSD::kCompressionRaw) {
        row[k] = plane->data + y * rowBytes;
      } else {
        const std::int64_t length = PSD::ReadBigEndian(plane->rowCounts + 2 * y, 2);
        if (!UnpackRow(plane->data + position[k], length, scratch.Row(k), rowBytes, 1)) return false;
        position[k] += length;
        row[k] = scratch.Row(k);
      }
      if (plane->sampleBytes == 2) {
        HighBytes(row[k], columns, scratch.Row(k));
        row[k] = scratch.Row(k);
      }
    }
    InterleaveRow(row[0], row[1], row[2], row[3], columns, out);
    out += columns * 4;
  }
  return true;
}

// The header fields the loaders use, checked: "8BPS", version 1, depth 8
// or 16, at least one channel and sides of 1 to PSD::kMaxSide whose 32-bit
// image fits PSD::kMaxBytes.
struct Document {
  std::int64_t channels = 0, rows = 0, columns = 0;
  std::int64_t sampleBytes = 1;  // bytes per channel sample in the file
};

bool ReadDocumentHeader(PSD::Reader& r, Document& doc) {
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
  if (!r.ok() || signature != PSD::kSignature || version != PSD::kVersion || (depth != 8 && depth != 16) ||
      channels < 1) {
    return false;
  }
  if (PSD::ImageBytes(columns, rows, 4) < 0) return false;
  doc.sampleBytes = depth / 8;
  doc.channels = channels;
  doc.rows = rows;
  doc.columns = columns;
  return true;
}

// Moves past a section of a 4-byte length and that many bytes.
bool SkipSection(PSD::Reader& r) {
  std::uint32_t length = 0;
  return r.U32(length) && r.Skip(length);
}

// Gives the image a zeroed-later buffer of the document's size; the old
// buffer goes.
bool AllocateDocument(ABitMap& image, const Document& doc) {
  image.Free();
  return image.Allocate(static_cast<int>(doc.columns), static_cast<int>(doc.rows), 32) != nullptr;
}

int Fail(ABitMap& image) {
  image.FreeAndClear();
  return -1;
}

// The merged image of the file in r, positioned after the header: count
// channels of the file's channels.
int LoadMerged(ABitMap& image, PSD::Reader& r, const Document& doc, bool withAlpha) {
  const std::int64_t count = doc.channels < (withAlpha ? 4 : 3) ? doc.channels : (withAlpha ? 4 : 3);
  std::uint16_t code = 0;
  if (!SkipSection(r) || !SkipSection(r) || !SkipSection(r) || !r.U16(code)) return -1;
  if (code != PSD::kCompressionRaw && code != PSD::kCompressionRLE) return -1;
  // RLE: the row-count tables of all channels come first.
  const unsigned char* tables = nullptr;
  if (code == PSD::kCompressionRLE && !(tables = r.Take(doc.channels * doc.rows * 2))) return -1;
  Plane planes[4];
  const Plane* used[4] = {nullptr, nullptr, nullptr, nullptr};
  for (std::int64_t k = 0; k < count; ++k) {
    const unsigned char* rowCounts = tables ? tables + k * doc.rows * 2 : nullptr;
    if (!TakePlane(r, code, rowCounts, doc.rows, doc.columns, doc.sampleBytes, false, planes[k])) return -1;
    used[k] = &planes[k];
  }
  if (!AllocateDocument(image, doc)) return Fail(image);
  return FillImage(image, used) ? 0 : Fail(image);
}

// The channels a loader takes from a layer: red, green, blue and
// transparency by their IDs (the first of equal IDs), each with its data
// length and its offset in the layer's channel data.
constexpr std::int16_t kWantedIds[4] = {PSD::kChannelRed, PSD::kChannelGreen, PSD::kChannelBlue,
                                        PSD::kChannelTransparency};
struct LayerChannels {
  bool found[4] = {false, false, false, false};
  std::int64_t offset[4] = {0, 0, 0, 0};
  std::int32_t length[4] = {0, 0, 0, 0};
  std::int64_t total = 0;  // bytes of all the layer's channel data
  bool lengthsValid = true;  // every channel holds at least its code
};

// Parses one layer record; the record is zeroed first and holds the first
// PSD::kMaxLayerChannels channels of any count; channels, when given, gets
// the wanted ones of all of them. Null on a malformed record: a negative
// channel count, a signature other than "8BIM", or a length that reaches
// past the record's extra data or the bytes given.
bool ParseLayerRecord(PSD::Reader& r, PSDLayerRecord& record, int* number, LayerChannels* channels = nullptr) {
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
    if (k < PSD::kMaxLayerChannels) {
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
  if (!r.Bytes(record.blendSignature, 4) || PSD::ReadBigEndian(record.blendSignature, 4) != PSD::kResourceSignature) {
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
  PSD::Reader extra = r.Sub(extraLength);
  if (!r.ok()) return false;
  record.extraDataLength = static_cast<std::int32_t>(extraLength);

  std::uint32_t maskSize = 0;
  extra.U32(maskSize);
  PSD::Reader mask = extra.Sub(maskSize);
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
  const unsigned char* name = extra.Take(take);
  if (!name) return false;
  record.name[0] = nameLength;
  std::memcpy(record.name + 1, name, static_cast<std::size_t>(take));
  std::memset(record.name + 1 + nameLength, 0, static_cast<std::size_t>(255 - nameLength));
  if (number) {
    for (int i = 0; i < nameLength; ++i) {
      // Wraps like the 32-bit value it is rather than overflowing.
      if (name[i] >= '0' && name[i] <= '9') {
        *number = static_cast<int>(static_cast<unsigned>(*number) * 10u + unsigned(name[i] - '0'));
      }
    }
  }
  // What remains of the extra data is additional layer information, not
  // read here; the sub-reader has already stepped the outer reader past it.
  return extra.ok() && mask.ok();
}

// Steps over one layer record whatever its channel count, for the records
// after the first.
bool SkipLayerRecord(PSD::Reader& r) {
  std::int16_t channelCount = 0;
  r.Skip(16);
  if (!r.S16(channelCount) || channelCount < 0) return false;
  std::uint32_t signature = 0, extraLength = 0;
  r.Skip(PSD::kLayerChannelInfoBytes * std::int64_t{channelCount});
  if (!r.U32(signature) || signature != PSD::kResourceSignature) return false;
  r.Skip(8);
  r.U32(extraLength);
  return r.Skip(extraLength);
}

// The plane of a channel data block (code, then raw rows or a row-count
// table and the runs) of exactly rows x columns samples of sampleBytes:
// checks the block's layout (code, row counts, lengths).
bool BlockPlane(const unsigned char* block, std::int64_t size, std::int64_t rows, std::int64_t columns,
                std::int64_t sampleBytes, Plane& plane) {
  PSD::Reader r(block, size);
  std::uint16_t code = 0;
  if (!r.U16(code)) return false;
  if (code != PSD::kCompressionRaw && code != PSD::kCompressionRLE) {
    Sys_BreakToDebugger();
    return false;
  }
  const unsigned char* rowCounts = code == PSD::kCompressionRLE ? r.Take(rows * 2) : nullptr;
  if ((code == PSD::kCompressionRLE && !rowCounts) ||
      !TakePlane(r, code, rowCounts, rows, columns, sampleBytes, true, plane)) {
    if (code == PSD::kCompressionRaw) Sys_BreakToDebugger();
    return false;
  }
  return true;
}

// Decodes a channel data block of exactly the stored rows x columns byte
// samples into the image's bytes at out, stride apart. With out null it
// only checks the block's layout, which comes before an allocation.
bool DecodeBlock(const unsigned char* block, std::int64_t size, std::int64_t rows, std::int64_t columns,
                 unsigned char* out, std::int64_t stride) {
  Plane plane;
  if (!BlockPlane(block, size, rows, columns, 1, plane)) return false;
  const unsigned char* rowCounts = plane.rowCounts;
  const std::uint16_t code = plane.code;
  if (!out) return true;
  if (code == PSD::kCompressionRaw) {
    if (stride == 1) {
      if (plane.dataLength > 0) std::memcpy(out, plane.data, static_cast<std::size_t>(plane.dataLength));
    } else {
      for (std::int64_t i = 0; i < plane.dataLength; ++i) out[i * stride] = plane.data[i];
    }
    return true;
  }
  std::int64_t position = 0;
  for (std::int64_t y = 0; y < rows; ++y) {
    const std::int64_t length = PSD::ReadBigEndian(rowCounts + 2 * y, 2);
    if (!UnpackRow(plane.data + position, length, out + y * columns * stride, columns, stride)) return false;
    position += length;
  }
  return true;
}

// The first layer of the file in r (positioned after the header), or the
// merged image without alpha when the file has no layers.
int LoadFirstLayer(ABitMap& image, PSD::Reader& r, const Document& doc, bool withAlpha) {
  const std::int64_t afterHeader = r.position();
  if (!SkipSection(r) || !SkipSection(r)) return -1;
  std::uint32_t sectionLength = 0, infoLength = 0;
  std::int16_t layerCount = 0;
  if (!r.U32(sectionLength)) return -1;
  PSD::Reader section = r.Sub(sectionLength);
  if (!r.ok()) return -1;
  if (sectionLength != 0) section.U32(infoLength);
  PSD::Reader info = section.Sub(infoLength);
  if (infoLength != 0) info.S16(layerCount);
  if (!section.ok() || !info.ok()) return -1;
  if (sectionLength == 0 || infoLength == 0 || layerCount == 0) {
    PSD::Reader merged = r;
    merged.Seek(afterHeader);
    return LoadMerged(image, merged, doc, false);
  }
  // A negative count says that the merged image's first extra channel is
  // its transparency; the layers are as many.
  const int layers = std::abs(int{layerCount});
  PSDLayerRecord first;
  LayerChannels channels;
  if (!ParseLayerRecord(info, first, nullptr, &channels)) return -1;
  for (int i = 1; i < layers; ++i) {
    if (!SkipLayerRecord(info)) return -1;
  }
  // The first layer's channel data follow the records. It must cover the
  // document: its planes are read as the image.
  if (first.top != 0 || first.left != 0 || first.bottom != doc.rows || first.right != doc.columns) return -1;
  if (!channels.lengthsValid) return -1;
  const unsigned char* data = info.Take(channels.total);
  if (!data) return -1;
  // The colours as many as the merged image has (red, then green, then
  // blue); with withAlpha the layer's transparency whatever that count: a
  // merged image of three channels is the common case of a layered file.
  const bool use[4] = {doc.channels > 0, doc.channels > 1, doc.channels > 2, withAlpha};
  Plane planes[4];
  const Plane* used[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int k = 0; k < 4; ++k) {
    if (!use[k] || !channels.found[k]) continue;
    if (!BlockPlane(data + channels.offset[k], channels.length[k], doc.rows, doc.columns, doc.sampleBytes,
                    planes[k])) {
      return -1;
    }
    used[k] = &planes[k];
  }
  if (!AllocateDocument(image, doc)) return Fail(image);
  return FillImage(image, used) ? 0 : Fail(image);
}

// Reads exactly count bytes from the file.
bool ReadExactly(void* file, void* out, std::int64_t count) {
  return count >= 0 && count <= PSD::kMaxBytes && Sys_FileRead(file, out, static_cast<int>(count)) == count;
}

// Bytes between the position and the end of the file, or -1.
std::int64_t BytesLeft(void* file) {
  const int position = Sys_FileGetPos(file);
  const int size = Sys_FileGetSize(file);
  return position < 0 || size < position ? -1 : std::int64_t{size} - position;
}

// Moves forward by count bytes, never past the end of the file.
bool SeekForward(void* file, std::int64_t count) {
  if (count == 0) return true;
  const std::int64_t left = BytesLeft(file);
  return count > 0 && left >= count && Sys_FileSeek(file, static_cast<int>(count), true) >= 0;
}

}  // namespace

// --- Whole files --------------------------------------------------------------

char* LoadFromFile(const char* path, int* size) {
  void* file = Sys_FileOpen(path, false);
  if (!file) return nullptr;
  const int bytes = Sys_FileGetSize(file);
  if (size) *size = bytes;
  char* buffer = bytes > 0 ? static_cast<char*>(MY_MEM_MALLOC(bytes, const_cast<char*>(kLoadLabel))) : nullptr;
  if (buffer) {
    const int got = Sys_FileRead(file, buffer, bytes);
    if (got != bytes) {
      // A file that shrank under us, or a failing read: no half-filled buffer
      // is handed out as the whole file.
      Sys_BreakToDebugger();
      MY_MEM_FREE(buffer);
      buffer = nullptr;
      if (size) *size = got;
    }
  }
  Sys_FileClose(file, false);
  return buffer;
}

int ABitMap::LoadPSDFromBuffer(const char* data, int size, bool withAlpha) {
  PSD::Reader r(data, size);
  Document doc;
  if (!ReadDocumentHeader(r, doc)) return -1;
  return LoadMerged(*this, r, doc, withAlpha);
}

int ABitMap::LoadPSD(const char* path, bool withAlpha, char* data) {
  if (data) return LoadPSDFromBuffer(data, static_cast<int>(Sys_GetMemSize(data)), withAlpha);
  int size = 0;
  char* loaded = LoadFromFile(path, &size);
  if (!loaded) return -1;
  const int result = LoadPSDFromBuffer(loaded, size, withAlpha);
  MY_MEM_FREE(loaded);
  return result;
}

int ABitMap::LoadPSDLayerFromBuffer(const char* data, int size, bool withAlpha) {
  PSD::Reader r(data, size);
  Document doc;
  if (!ReadDocumentHeader(r, doc)) return -1;
  return LoadFirstLayer(*this, r, doc, withAlpha);
}

int ABitMap::LoadPSDLayer(const char* path, int /*layer*/, bool withAlpha) {
  int size = 0;
  char* loaded = LoadFromFile(path, &size);
  if (!loaded) return -1;
  const int result = LoadPSDLayerFromBuffer(loaded, size, withAlpha);
  MY_MEM_FREE(loaded);
  return result;
}

// --- Channel data blocks --------------------------------------------------------

int ABitMap::ReadAlphaFromBuffer(char* block, int size, int blockWidth, int blockHeight, int blockDepth, int top,
                                 int left, int bottom, int right) {
  if (!block || size < 2 || blockDepth < 8 || blockDepth % 8 != 0) return -1;
  const std::int64_t bytesPerPixel = blockDepth / 8;
  // Run-length data are byte samples: only 8-bit images take them.
  if (PSD::ReadBigEndian(block, 2) == PSD::kCompressionRLE && bytesPerPixel != 1) {
    Sys_BreakToDebugger();
    return -1;
  }
  const std::int64_t storedRows = std::int64_t{bottom} - top, storedColumns = std::int64_t{right} - left;
  const bool empty = storedRows <= 0 || storedColumns <= 0;
  const unsigned char* bytes = reinterpret_cast<unsigned char*>(block);
  // The block is checked against the rectangle before the image is
  // allocated, so that its lengths cannot ask for more than it holds.
  if (!empty && (storedColumns * bytesPerPixel > PSD::kMaxBytes ||
                 !DecodeBlock(bytes, size, storedRows, storedColumns * bytesPerPixel, nullptr, 1))) {
    return -1;
  }
  AllocateCropped(blockWidth, blockHeight, top, left, bottom, right, blockDepth);
  if (!pixels && !empty) return -1;
  const std::int64_t rows = pixels ? bufferHeight : 0;
  const std::int64_t columns = pixels ? std::int64_t{bufferWidth} * bytesPerPixel : 0;
  return DecodeBlock(bytes, size, rows, columns, static_cast<unsigned char*>(pixels), 1) ? 0 : -1;
}

int ABitMap::ReadRGBAChannelFromBuffer(char* block, int size, int channel) {
  if (size == 2) return 0;
  const int bytesPerPixel = depth >> 3;
  if (!block || size < 2 || channel < 0 || channel > 3 || bytesPerPixel < 4 || !pixels || bufferWidth < 1 ||
      bufferHeight < 1) {
    Sys_BreakToDebugger();
    return -1;
  }
  unsigned char* out = static_cast<unsigned char*>(pixels) + kTargetByte[channel];
  return DecodeBlock(reinterpret_cast<unsigned char*>(block), size, bufferHeight, bufferWidth, out, bytesPerPixel)
             ? 0
             : -1;
}

// --- Parsers of parts of a file -------------------------------------------------

int ExtractResourceDataBlockAlphaNames(char* resources, int length, char names[][256]) {
  if (!resources || !names || length < 1) return 0;
  PSD::Reader r(resources, length);
  while (r.remaining() >= 1) {
    std::uint32_t signature = 0, dataSize = 0;
    std::uint16_t id = 0;
    std::uint8_t nameLength = 0;
    if (!r.U32(signature) || signature != PSD::kResourceSignature) {
      Sys_BreakToDebugger();
      return 0;
    }
    r.U16(id);
    r.U8(nameLength);
    // Name and its length byte are padded to even size.
    r.Skip(nameLength + ((nameLength + 1) & 1));
    r.U32(dataSize);
    PSD::Reader data = r.Sub(dataSize);
    if (!r.ok()) return 0;  // a block that reaches past the resources ends the search
    if (id == PSD::kResourceAlphaNames) {
      int found = 0;
      std::uint8_t n = 0;
      while (found < PSD::kMaxAlphaNames && data.remaining() > 0 && data.U8(n)) {
        const unsigned char* text = data.Take(n);
        if (!text) break;
        std::memcpy(names[found], text, n);
        names[found][n] = '\0';
        ++found;
      }
      return found;
    }
    // The data's pad byte may be missing at the very end.
    if ((dataSize & 1) && r.remaining() > 0) r.Skip(1);
  }
  return 0;
}

char* PSDLayerRecordParse(char* data, int& remaining, PSDLayerRecord& record, int* number) {
  if (!data || remaining < 1) return nullptr;
  PSD::Reader r(data, remaining);
  // A record of more channels than the record holds (a layer with pixel and
  // vector masks has six) is legal: its rectangle and channel count are
  // given, and the position after them, so that the caller can tell it from
  // a broken record.
  std::int32_t rect[4] = {0, 0, 0, 0};
  std::int16_t channelCount = 0;
  for (std::int32_t& side : rect) r.S32(side);
  r.S16(channelCount);
  if (r.ok() && channelCount > PSD::kMaxLayerChannels) {
    std::memset(&record, 0, sizeof record);
    record.top = rect[0];
    record.left = rect[1];
    record.bottom = rect[2];
    record.right = rect[3];
    record.channelCount = channelCount;
    remaining -= PSD::kLayerRecordFixedBytes;
    return data + PSD::kLayerRecordFixedBytes;
  }
  r.Seek(0);
  int parsed = number ? *number : 0;
  if (!ParseLayerRecord(r, record, number ? &parsed : nullptr)) return nullptr;
  if (number) *number = parsed;
  remaining -= static_cast<int>(r.position());
  return data + r.position();
}

// --- Stream readers -------------------------------------------------------------

int PSDFileReadHeader(void* file, PSDHeader* header) {
  unsigned char bytes[PSD::kHeaderRecordBytes];
  if (!header || !ReadExactly(file, bytes, sizeof bytes)) return 0;
  PSD::Reader r(bytes, sizeof bytes);
  PSDHeader h;
  std::uint32_t rows = 0, columns = 0, colorModeLength = 0;
  std::uint16_t version = 0, depth = 0, mode = 0;
  std::int16_t channels = 0;
  r.Bytes(h.signature, 4);
  r.U16(version);
  r.Bytes(h.reserved, 6);
  r.S16(channels);
  r.U32(rows);
  r.U32(columns);
  r.U16(depth);
  r.U16(mode);
  r.U32(colorModeLength);
  h.version = version;
  h.channels = channels;
  h.depth = depth;
  h.mode = mode;
  h.rows = static_cast<std::int32_t>(rows);
  h.columns = static_cast<std::int32_t>(columns);
  h.colorModeDataLength = static_cast<std::int32_t>(colorModeLength);
  if (std::memcmp(h.signature, "8BPS", 4) != 0 || h.version != PSD::kVersion) return 0;
  // What the readers after this one can take: 8-bit samples, a size they
  // can allocate, at least one channel.
  if (h.depth != 8 || h.channels < 1 || PSD::ImageBytes(columns, rows, 4) < 0 || colorModeLength > PSD::kMaxBytes) {
    return 0;
  }
  *header = h;
  return 1;
}

int PSDFileReadSectionSize(void* file) {
  unsigned char bytes[4];
  if (!ReadExactly(file, bytes, 4)) return -1;
  const std::int64_t length = PSD::ReadBigEndian(bytes, 4);
  const std::int64_t left = BytesLeft(file);
  return left < 0 || length > left ? -1 : static_cast<int>(length);
}

int PSDFileSkipSection(void* file) {
  const int length = PSDFileReadSectionSize(file);
  return length >= 0 && SeekForward(file, length) ? 1 : 0;
}

int PSDFileSkipCompChannelsAndGetAlpha(void* file, int rows, int columns, int channelCount, int alphaIndex,
                                       ABitMap& alpha) {
  unsigned char codeBytes[2];
  const std::int64_t plane = PSD::ImageBytes(columns, rows, 1);
  if (plane < 0 || channelCount < 1 || alphaIndex < 0 || alphaIndex >= channelCount) return 0;
  if (!ReadExactly(file, codeBytes, 2)) return 0;
  alpha.Free();
  const std::uint16_t code = static_cast<std::uint16_t>(PSD::ReadBigEndian(codeBytes, 2));
  if (code == PSD::kCompressionRaw) {
    if (BytesLeft(file) < (std::int64_t{alphaIndex} + 1) * plane || !SeekForward(file, alphaIndex * plane)) return 0;
    if (!alpha.Allocate(columns, rows, 8)) return 0;
    if (!ReadExactly(file, alpha.pixels, plane)) {
      alpha.FreeAndClear();
      return 0;
    }
    return 1;
  }
  if (code != PSD::kCompressionRLE) {
    Sys_BreakToDebugger();
    return 0;
  }
  const std::int64_t tableBytes = std::int64_t{rows} * 2;
  char* table = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(tableBytes), const_cast<char*>(kRowCountsLabel)));
  char* kept = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(tableBytes), const_cast<char*>(kRowCountsLabel)));
  std::int64_t skip = 0, read = 0;
  bool ok = table && kept;
  for (int c = 0; ok && c < channelCount; ++c) {
    ok = ReadExactly(file, table, tableBytes);
    std::int64_t sum = 0;
    for (std::int64_t y = 0; ok && y < rows; ++y) {
      const std::uint32_t count = PSD::ReadBigEndian(table + 2 * y, 2);
      ok = count != 0;
      sum += count;
    }
    if (c < alphaIndex) skip += sum;
    if (c == alphaIndex) {
      read = sum;
      if (ok) std::memcpy(kept, table, static_cast<std::size_t>(tableBytes));
    }
  }
  MY_MEM_FREE(table);
  const std::int64_t blockBytes = 2 + tableBytes + read;
  ok = ok && read >= 1 && blockBytes <= PSD::kMaxBytes && BytesLeft(file) >= skip + read && SeekForward(file, skip);
  char* block = ok ? static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(blockBytes), const_cast<char*>(kAlphaBlockLabel)))
                   : nullptr;
  ok = block != nullptr;
  if (ok) {
    PSD::WriteBigEndian(block, PSD::kCompressionRLE, 2);
    std::memcpy(block + 2, kept, static_cast<std::size_t>(tableBytes));
    ok = ReadExactly(file, block + 2 + tableBytes, read) &&
         alpha.ReadAlphaFromBuffer(block, static_cast<int>(blockBytes), columns, rows, 8, 0, 0, rows, columns) == 0;
  }
  MY_MEM_FREE(kept);
  MY_MEM_FREE(block);
  if (!ok) {
    alpha.FreeAndClear();
    return 0;
  }
  return 1;
}

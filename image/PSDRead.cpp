// PSD reading: the entry points of the loaders of the merged image and the
// first layer (their work is in PSDLoad.cpp), the stream readers over a file
// handle and the buffer readers over bytes in memory. Files come from
// anywhere: every read goes through PSD::Reader, PSD::Cursor or an explicit
// check of the bytes left, and every size is formed in 64 bits.
#include <cstdint>
#include <cstring>

#include "image/BitMap.h"
#include "image/PSDFile.h"
#include "image/PSDLoad.h"
#include "system/Files.h"
#include "system/Hooks.h"
#include "system/Memory.h"

namespace {

constexpr char kLoadLabel[] = "LoadFromFile";
constexpr char kRowCountsLabel[] = "AlphaRowCounts";
constexpr char kAlphaBlockLabel[] = "AlphaChannelLoad";

// The pixel byte each file channel goes to: red, green, blue, alpha.
constexpr int kTargetByte[4] = {1, 2, 3, 0};

// Decodes a channel data block (code, then raw rows or a row-count table and
// the runs) of exactly the stored rows x columns byte samples into the
// image's bytes at out, stride apart. With out null it only checks the
// block's layout (code, row counts, lengths), which comes before an
// allocation.
bool DecodeBlock(const unsigned char* block, std::int64_t size, std::int64_t rows, std::int64_t columns,
                 unsigned char* out, std::int64_t stride) {
  PSD::Source source(block, size);
  PSD::Cursor r(source);
  PSD::Scratch table;
  PSD::Plane plane;
  if (!PSD::BlockPlane(r, rows, columns, 1, table, plane)) return false;
  if (!out) return true;
  const unsigned char* data = block + plane.dataOffset;
  if (plane.code == PSD::kCompressionRaw) {
    if (stride == 1) {
      std::memcpy(out, data, static_cast<std::size_t>(plane.dataLength));
    } else {
      for (std::int64_t i = 0; i < plane.dataLength; ++i) out[i * stride] = data[i];
    }
    return true;
  }
  std::int64_t position = 0;
  for (std::int64_t y = 0; y < rows; ++y) {
    const std::int64_t length = PSD::ReadBigEndian(plane.rowCounts + 2 * y, 2);
    if (!PSD::UnpackRow(data + position, length, out + y * columns * stride, columns, stride)) return false;
    position += length;
  }
  return true;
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
  PSD::Source source(data, size);
  return PSD::LoadImage(*this, source, false, withAlpha);
}

int ABitMap::LoadPSD(const char* path, bool withAlpha, char* data) {
  if (data) return LoadPSDFromBuffer(data, static_cast<int>(Sys_GetMemSize(data)), withAlpha);
  return PSD::LoadImageFile(*this, path, false, withAlpha);
}

int ABitMap::LoadPSDLayerFromBuffer(const char* data, int size, bool withAlpha) {
  PSD::Source source(data, size);
  return PSD::LoadImage(*this, source, true, withAlpha);
}

int ABitMap::LoadPSDLayer(const char* path, int /*layer*/, bool withAlpha) {
  return PSD::LoadImageFile(*this, path, true, withAlpha);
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
  PSD::Source source(data, remaining);
  PSD::Cursor cursor(source);
  int parsed = number ? *number : 0;
  if (!PSD::ParseLayerRecord(cursor, record, number ? &parsed : nullptr)) return nullptr;
  if (number) *number = parsed;
  remaining -= static_cast<int>(cursor.offset());
  return data + cursor.offset();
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

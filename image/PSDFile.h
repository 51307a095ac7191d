#pragma once
// PSD files: the records that describe a file's header and its layers, the
// byte layout of the sections, the fixed resource and layer templates that
// the writers copy into every file, the big-endian helpers every reader and
// writer goes through, and the readers that pick parts out of a file.
//
// Byte order. Every multi-byte integer in a file is big-endian. The records
// below hold host-order values; they are converted only when written to or
// read from a byte buffer, through ReadBigEndian / WriteBigEndian or the
// bounded Reader. Nothing reads a record straight off the bytes.
//
// File layout, in order:
//   1. Header, 26 bytes: "8BPS", version 1 (2), 6 zero bytes, channels (2),
//      rows (4), columns (4), depth (2: 8 or 16), mode (2: PSDFileMode).
//   2. Colour mode data: 4-byte length, that many bytes (writers: 0).
//   3. Image resources: 4-byte length, then blocks of "8BIM", 2-byte ID,
//      Pascal name padded to even size, 4-byte data size, data padded to even.
//   4. Layer and mask information: 4-byte section length; the layer info:
//      4-byte length, signed 2-byte layer count (negative: the merged image
//      has transparency; the count is its absolute value), the layer records,
//      then every layer's channel data in layer and channel order. A section
//      or layer-info length of 0 means no layers.
//   5. Merged image: 2-byte compression code, then each channel's plane.
// Channel data: code 0 raw rows; code 1 PackBits, first a table of 2-byte
// byte counts per row (for the merged image: all channels' tables first),
// then the runs. A channel's data length in a layer record counts its code.
//
// Limits. Sizes from file fields are multiplied in 64 bits and refused
// above kMaxBytes; a side of an image is 1 to kMaxSide (ImageBytes).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BitMap.h"
#include "../system/Export.h"

// --- Limits, codes and byte helpers ------------------------------------------

namespace PSD {

// The largest side of a document, as Photoshop's own limit for version 1.
constexpr std::int32_t kMaxSide = 30000;
// The largest buffer, section or file the library builds or reads: the
// allocator and the file layer take 32-bit signed counts.
constexpr std::int64_t kMaxBytes = INT32_MAX;
// Channels a layer record holds (PSDLayerRecord::channelInfo).
constexpr int kMaxLayerChannels = 5;
// Alpha names ExtractResourceDataBlockAlphaNames copies at most.
constexpr int kMaxAlphaNames = 21;

// A four-character code as the big-endian word it is in a file.
constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

constexpr std::uint32_t kSignature = FourCC("8BPS");       // file header
constexpr std::uint32_t kResourceSignature = FourCC("8BIM");  // resources, blend modes, layer info blocks
constexpr std::uint32_t kBlendNormal = FourCC("norm");
constexpr std::uint32_t kBlendHardLight = FourCC("hLit");
constexpr std::uint32_t kBlendMultiply = FourCC("mul ");
constexpr std::uint32_t kKeyUnicodeName = FourCC("luni");
constexpr std::uint32_t kKeyNameSource = FourCC("lnsr");
constexpr std::uint32_t kNameSourceBackground = FourCC("bgnd");
constexpr std::uint32_t kKeyLayerId = FourCC("lyid");
constexpr std::uint32_t kKeyBlendClipping = FourCC("clbl");
constexpr std::uint32_t kKeyBlendInterior = FourCC("infx");
constexpr std::uint32_t kKeyKnockout = FourCC("knko");
constexpr std::uint32_t kKeyProtection = FourCC("lspf");
constexpr std::uint32_t kKeySheetColor = FourCC("lclr");
constexpr std::uint32_t kKeyReferencePoint = FourCC("fxrp");
// The file type code SaveToFile gives a created file: "PSD ".
constexpr unsigned long kFileTypeCode = 0x50534420;

constexpr std::uint16_t kVersion = 1;
constexpr std::uint16_t kCompressionRaw = 0;
constexpr std::uint16_t kCompressionRLE = 1;
constexpr std::int16_t kChannelRed = 0;
constexpr std::int16_t kChannelGreen = 1;
constexpr std::int16_t kChannelBlue = 2;
constexpr std::int16_t kChannelTransparency = -1;
constexpr std::int16_t kChannelUserMask = -2;

// Image resource IDs.
constexpr std::uint16_t kResourceResolution = 1005;
constexpr std::uint16_t kResourceAlphaNames = 1006;
constexpr std::uint16_t kResourceLayerState = 1024;
constexpr std::uint16_t kResourceLayerGroups = 1026;
constexpr std::uint16_t kResourceLayerIdBase = 1044;

// Bytes of the fixed parts of a file.
constexpr int kHeaderBytes = 26;               // the header alone
constexpr int kHeaderRecordBytes = 30;         // header + colour-mode-data length
constexpr int kLayerRecordFixedBytes = 18;     // rectangle + channel count
constexpr int kLayerChannelInfoBytes = 6;      // per channel: ID + data length
constexpr int kLayerBlendBytes = 12;           // signature, key, opacity, clipping, flags, filler
constexpr int kLayerMaskDataBytes = 20;        // mask data of size 20
constexpr int kBlendingRangesBytes = 40;       // what the writers write

// The big-endian value of byteCount (1 to 4) bytes at in.
inline std::uint32_t ReadBigEndian(const void* in, int byteCount) {
  const unsigned char* p = static_cast<const unsigned char*>(in);
  std::uint32_t value = 0;
  for (int i = 0; i < byteCount; ++i) value = (value << 8) | p[i];
  return value;
}

// Writes the low byteCount (1 to 4) bytes of value big-endian at out and
// returns out + byteCount.
inline char* WriteBigEndian(char* out, std::uint32_t value, int byteCount) {
  for (int i = byteCount - 1; i >= 0; --i) {
    out[i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return out + byteCount;
}

// Bytes of planes planes of columns x rows samples of bytesPerSample bytes,
// or -1 when a side is below 1 or above kMaxSide, the sample size or plane
// count is below 1, or the total is above kMaxBytes. Every product is in 64
// bits and checked before the next.
HARLUNE_EXPORT std::int64_t ImageBytes(std::int64_t columns, std::int64_t rows, std::int64_t bytesPerSample,
                                       std::int64_t planes = 1);
// total + more, or -1 when either is negative or the sum is above kMaxBytes
// (so that a -1 from ImageBytes carries through a sum).
HARLUNE_EXPORT std::int64_t AddBytes(std::int64_t total, std::int64_t more);

// A bounded big-endian reader over a byte span it borrows. Every read checks
// the bytes left first; a read that does not fit reads nothing, puts the
// reader in the failed state and returns false (or 0 / null), and every later
// read fails too, so a caller may read several fields and test ok() once.
class Reader {
 public:
  Reader(const void* data, std::int64_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(data && size > 0 ? size : 0) {}

  bool ok() const { return !failed_; }
  std::int64_t position() const { return position_; }
  std::int64_t remaining() const { return failed_ ? 0 : size_ - position_; }
  // The byte at the position, unread bytes only.
  const unsigned char* current() const { return data_ + position_; }

  bool U8(std::uint8_t& value) { return Fixed(1, value); }
  bool U16(std::uint16_t& value) { return Fixed(2, value); }
  bool U32(std::uint32_t& value) { return Fixed(4, value); }
  bool S16(std::int16_t& value) {
    std::uint16_t u = 0;
    if (!U16(u)) return false;
    value = static_cast<std::int16_t>(u);
    return true;
  }
  bool S32(std::int32_t& value) {
    std::uint32_t u = 0;
    if (!U32(u)) return false;
    value = static_cast<std::int32_t>(u);
    return true;
  }
  // Copies count raw bytes to out.
  bool Bytes(void* out, std::int64_t count) {
    const unsigned char* p = Take(count);
    if (!p) return false;
    if (count > 0) std::memcpy(out, p, static_cast<std::size_t>(count));
    return true;
  }
  // The next count bytes (borrowed from the span) and moves past them; null
  // when count is negative or more than remain.
  const unsigned char* Take(std::int64_t count) {
    if (failed_ || count < 0 || count > size_ - position_) {
      failed_ = true;
      return nullptr;
    }
    const unsigned char* p = data_ + position_;
    position_ += count;
    return p;
  }
  bool Skip(std::int64_t count) { return Take(count) != nullptr; }
  // Moves to an absolute position inside the span (the end included).
  bool Seek(std::int64_t position) {
    if (failed_ || position < 0 || position > size_) {
      failed_ = true;
      return false;
    }
    position_ = position;
    return true;
  }
  // A reader over the next count bytes, and moves past them here. A failed
  // take gives a failed reader.
  Reader Sub(std::int64_t count) {
    const unsigned char* p = Take(count);
    Reader sub(p, p ? count : 0);
    sub.failed_ = p == nullptr;
    return sub;
  }

 private:
  template <typename T>
  bool Fixed(int bytes, T& value) {
    const unsigned char* p = Take(bytes);
    if (!p) return false;
    value = static_cast<T>(ReadBigEndian(p, bytes));
    return true;
  }

  const unsigned char* data_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  bool failed_ = false;
};

}  // namespace PSD

// --- Records ------------------------------------------------------------------
// Host-order values, the fields one after another with no gaps in the order
// of the file (hence packed): callers that link against the library see the
// same bytes. Take copies of fields rather than references into a record.

#pragma pack(push, 1)

// PSD colour modes, numbered as in the file.
enum PSDFileMode : std::uint16_t {
  kPSDBitmapMode = 0,
  kPSDGrayscaleMode = 1,
  kPSDIndexedMode = 2,
  kPSDRGBMode = 3,
  kPSDCMYKMode = 4,
  kPSDMultichannelMode = 7,
  kPSDDuotoneMode = 8,
  kPSDLabMode = 9,
};

// The file header followed by the colour-mode-data length: 30 bytes.
struct HARLUNE_EXPORT PSDHeader {
  char signature[4];                 // "8BPS"
  std::uint16_t version;             // 1
  unsigned char reserved[6];         // zero
  std::int16_t channels;             // channels of the merged image
  std::int32_t rows;                 // height in pixels
  std::int32_t columns;              // width in pixels
  std::uint16_t depth;               // bits per channel sample
  std::uint16_t mode;                // a PSDFileMode
  std::int32_t colorModeDataLength;  // bytes of section 2
};

// One channel of a layer: its ID (0 red, 1 green, 2 blue, -1 transparency,
// -2 user mask) and the bytes of its data, compression code included.
struct HARLUNE_EXPORT PSDChannelInfo {
  std::int16_t channelId;
  std::int32_t dataLength;
};

// One layer, in the order of its file record plus what the writer needs.
struct HARLUNE_EXPORT PSDLayerRecord {
  std::int32_t top, left, bottom, right;  // layer rectangle, right and bottom exclusive
  std::int16_t channelCount;              // 0 to kMaxLayerChannels
  PSDChannelInfo channelInfo[PSD::kMaxLayerChannels];
  char blendSignature[4];  // "8BIM"
  char blendKey[4];        // "norm", "hLit", ...
  unsigned char opacity;
  unsigned char clipping;
  unsigned char flags;
  unsigned char filler;
  std::int32_t extraDataLength;   // bytes of mask data, ranges, name and layer info
  std::int32_t maskDataSize;      // 0 or 20
  std::int32_t maskTop, maskLeft, maskBottom, maskRight;
  unsigned char maskDefaultColor;
  unsigned char maskFlags;
  std::uint16_t maskPadding;
  std::int32_t blendingRangesLength;  // the writers write 40
  unsigned char name[256];            // Pascal string: length byte, up to 255 characters, zeros beyond
  unsigned char protectionFlags;      // low byte of the "lspf" value
  unsigned char layerId;              // low byte of the "lyid" value

  // Bytes of the record in the file: 34 + 6 x channelCount + extraDataLength.
  int ComputeFileDataSize();
  // Writes the record big-endian at out; returns the position after it.
  char* WriteToBuffer(char* out);
};

// The layer information of a file being written: a variable-length record of
// layerInfoSize, layerCount and then layerCount PSDLayerRecords one after
// another. The caller provides storage of RecordBytes(layerCount) bytes and
// constructs the record in it (placement new); the record owns nothing.
struct HARLUNE_EXPORT PSDLayerMaskInfo {
  std::int32_t layerInfoSize;  // layer count field + all layer records, in file bytes, no channel data
  std::int16_t layerCount;
  // layerCount PSDLayerRecords follow here.

  // Bytes of storage for a record of layerCount layers.
  static constexpr std::size_t RecordBytes(int layerCount) {
    return 6 + sizeof(PSDLayerRecord) * static_cast<std::size_t>(layerCount < 0 ? 0 : layerCount);
  }
  // The records that follow the header in the caller's storage.
  PSDLayerRecord* Records() { return reinterpret_cast<PSDLayerRecord*>(reinterpret_cast<char*>(this) + 6); }

  // layerInfoSize 0, layerCount, every record zeroed.
  explicit PSDLayerMaskInfo(short layerCount);
  ~PSDLayerMaskInfo() {}
  // Fills record index from an image; false and nothing changed when the
  // index, depth or channel count does not fit.
  bool InitLayerInfo(int index, int layerNumber, short channelCount, short depth, ABitMap& image, ABitMap* mask,
                     const char* name);
  // Bytes of the channel data of layer index (0 outside the layers).
  int GetLayerImageSize(int index, bool withMask);
  // Sets layerInfoSize; returns the bytes WriteToBuffer writes.
  int ComputeHeaderFileDataSize();
  // Writes the section and layer-info lengths, the count and every record;
  // returns the position after the records.
  char* WriteToBuffer(char* out);
};

#pragma pack(pop)

static_assert(sizeof(PSDHeader) == 30, "PSDHeader is the 26-byte header and a 4-byte length");
static_assert(sizeof(PSDChannelInfo) == 6, "PSDChannelInfo layout");
static_assert(sizeof(PSDLayerRecord) == 350, "PSDLayerRecord layout");
static_assert(sizeof(PSDLayerMaskInfo) == 6, "PSDLayerMaskInfo header layout");

// --- Templates ----------------------------------------------------------------
// Fixed byte blocks copied into written files. They are read-only: a writer
// that patches one patches its own copy.

// The image resources of the layered writer: 17 blocks (resolution 72 dpi,
// global light, print flags, halftone, transfer, layer state, two layer
// groups, guides, URLs, slices, ICC flag, layer ID base 2, thumbnail,
// version info).
struct HARLUNE_EXPORT SavePSDMultiLayered {
  static const unsigned char resourceData[1548];
  static const int resourceDataLength;  // 1548
};

namespace PSD {
// Offsets inside both resource templates of the values a writer patches.
constexpr int kResourceHorizontalResolutionOffset = 22;  // fixed point, 4 bytes
constexpr int kResourceVerticalResolutionOffset = 30;    // fixed point, 4 bytes
}  // namespace PSD

// The resources of the toolkit writer (1540 bytes): the blocks of
// resourceData without "Layer Groups" and with layer ID base 1, then the
// start of a "Layer Groups" block (signature, ID, padded name) whose data
// size and data the writer appends.
extern HARLUNE_EXPORT const unsigned char sResourceData[1540];
namespace PSD {
constexpr int kResourceDataBytes = 1540;
// Offset of the 2-byte target layer index in sResourceData.
constexpr int kLayerStateOffset = 488;
// Offset of the 4-byte layer ID generator base in sResourceData.
constexpr int kLayerIdBaseOffset = 792;
}  // namespace PSD

// Layer extra data of the layered writer, each mask size 0, 40 bytes of
// blending ranges, the Pascal name padded to 4 and the layer info blocks.
extern HARLUNE_EXPORT const unsigned char layer0extraData[240];  // "Background"
extern HARLUNE_EXPORT const unsigned char layer1extraData[288];  // "Velmar (do not edit this layer)"
extern HARLUNE_EXPORT const unsigned char layer2extraData[256];  // "Kelvane Masked Layer"
extern HARLUNE_EXPORT const int layer0extraDataLenght;
extern HARLUNE_EXPORT const int layer1extraDataLenght;
extern HARLUNE_EXPORT const int layer2extraDataLenght;

// The additional layer information every toolkit layer record ends with:
// lyid, clbl, infx, knko, lspf, lclr, fxrp (128 bytes).
extern HARLUNE_EXPORT const unsigned char sAdjLayerInfo[128];
namespace PSD {
constexpr int kAdjLayerInfoBytes = 128;
constexpr int kAdjLayerIdLowByte = 15;          // low byte of the "lyid" value
constexpr int kAdjProtectionLowByte = 4 * 16 + 15;  // low byte of the "lspf" value
}  // namespace PSD

// --- Reading --------------------------------------------------------------------
// Every length and count read from a file is checked against the bytes that
// remain before it is used. Failures are results, never exceptions.

// The whole file at path in a new buffer of *size bytes (MY_MEM_MALLOC; the
// caller frees it with MY_MEM_FREE), or null when it cannot be opened, is
// empty, memory runs out or fewer bytes than its size could be read (size is
// then set to the bytes read, and nothing is kept).
HARLUNE_EXPORT char* LoadFromFile(const char* path, int* size);

// The stream readers read from a file handle of the file layer.

// Reads the 26-byte header and the colour-mode-data length into header in
// host order. 1 on success; 0 when fewer bytes come, the signature is not
// "8BPS" or the version not 1 (header then undefined).
HARLUNE_EXPORT int PSDFileReadHeader(void* file, PSDHeader* header);
// Reads a 4-byte length and moves past that many bytes. 1 on success; 0 when
// the length cannot be read or the section reaches past the end of the file
// (the position is then left after the length).
HARLUNE_EXPORT int PSDFileSkipSection(void* file);
// Reads a 4-byte length and returns it, leaving the position after it; -1
// when fewer than 4 bytes come or the length is above 2^31 - 1.
HARLUNE_EXPORT int PSDFileReadSectionSize(void* file);
// Reads channel alphaIndex of the merged image (the file positioned at its
// compression code) into alpha as an 8-bit columns x rows image. 1 on
// success; 0 on a short file, bad code, bad sizes or failed allocation (alpha
// then holds no buffer).
HARLUNE_EXPORT int PSDFileSkipCompChannelsAndGetAlpha(void* file, int rows, int columns, int channelCount,
                                                      int alphaIndex, ABitMap& alpha);

// The buffer readers parse bytes in memory.

// Copies the names of the alpha channel names resource (ID 1006) found in the
// image resources block of length bytes at resources into names, each a
// zero-terminated string in a 256-byte slot, at most PSD::kMaxAlphaNames.
// Returns the number copied; 0 when there is no such resource or a block is
// malformed. names must hold PSD::kMaxAlphaNames slots.
HARLUNE_EXPORT int ExtractResourceDataBlockAlphaNames(char* resources, int length, char names[][256]);
// Parses the layer record at data, of which remaining bytes may be read, into
// record; reduces remaining by the bytes used and returns the position after
// the record. When number is given, each digit of the name updates
// *number = *number * 10 + digit. A record of more than
// PSD::kMaxLayerChannels channels is legal but does not fit: then only the
// rectangle and the channel count are filled (the rest zero), remaining is
// reduced by 18 and the result is data + 18. On a malformed or truncated
// record it returns null, leaves remaining as it was and record partly
// filled.
HARLUNE_EXPORT char* PSDLayerRecordParse(char* data, int& remaining, PSDLayerRecord& record, int* number);

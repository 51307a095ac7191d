#pragma once
// The raster image of the support code: ABitMap, a plain record that names a
// pixel buffer and says how to read it.
//
// Layout. The buffer holds a rectangle of bufferWidth x bufferHeight pixels
// inside a logical image of width x height. The band around it (the pads) is
// not stored and reads as padValue:
//   width  = padLeft + bufferWidth  + padRight
//   height = padTop  + bufferHeight + padBottom
// Rows run top to bottom, pixels left to right, with no gap between rows:
// buffer pixel (bx, by) lies at byte (by * bufferWidth + bx) * (depth >> 3)
// and is logical pixel (bx + padLeft, by + padTop). An image is unpadded when
// all four pads are 0.
//
// Depths: 8 (masks, alpha and PSD planes), 16 (height planes), 32 (colour,
// material, depth values, normals), 64 (two words) and 96 (three floats).
// Pixel words are in the host's (little-endian) byte order. A 32-bit pixel
// has two readings, and every operation says which it uses:
//   - MRGB bytes (AMRGB): byte 0 material or alpha, bytes 1-3 red, green,
//     blue; as a word M in bits 0-7, red 8-15, green 16-23, blue 24-31.
//   - colour word: red in bits 16-23, green 8-15, blue 0-7, and an extra
//     field (alpha, shade or material) in bits 24-31.
//
// Ownership. An image owns its buffer when one of its own operations
// allocated it (MY_MEM_MALLOC); only then do Free, FreeAndClear and a
// re-allocation release it (MY_MEM_FREE). A buffer described from the host
// (InitFromABMap) or put into `pixels` by hand is borrowed: the image never
// frees it, and an attempt to is reported to Sys_BreakToDebugger and only
// forgets the pointer. The record has no constructor, destructor or copy
// semantics: `ABitMap image{}` starts it zeroed, copying it copies the
// pointer, and exactly one copy may free the buffer.
//
// Sizes. Every byte count is computed in 64 bits; a buffer of more than
// 2^31 - 1 bytes, or of non-positive width, height or bytes per pixel, is
// refused (no buffer, as when memory runs out).
//
// Consistency checks (a depth the operation does not read, a layout that
// does not add up) call Sys_BreakToDebugger and then give the operation's
// neutral result; they never go on outside the buffer.
//
// The operations are grouped by family below; each family is defined in its
// own source file (this one in image/BitMap.cpp).
#include <cstdint>

#include "system/Export.h"

class ABMap;  // the host's bitmap record, read through image/HostBitMap.h

// The four bytes of a 32-bit pixel in the MRGB reading.
struct HARLUNE_EXPORT AMRGB {
  unsigned char m;  // material index or alpha
  unsigned char r;
  unsigned char g;
  unsigned char b;
};

class HARLUNE_EXPORT ABitMap {
 public:
  std::int32_t width;         // logical width, pads included
  std::int32_t height;        // logical height, pads included
  std::int32_t depth;         // bits per pixel
  std::int32_t bufferWidth;   // pixels per stored row
  std::int32_t bufferHeight;  // stored rows
  std::int32_t padLeft;       // unstored columns left of the buffer
  std::int32_t padRight;      // unstored columns right of the buffer
  std::int32_t padTop;        // unstored rows above the buffer
  std::int32_t padBottom;     // unstored rows below the buffer
  std::uint32_t padValue;     // what every pad pixel reads as
  void* pixels;               // the buffer, or null

  // --- The record and its buffer --------------------------------------------

  // All eleven fields to 0. Frees nothing: this is how a borrowed image is
  // let go.
  void Reset();
  // Releases an owned buffer and sets `pixels` to null; other fields stay.
  void Free();
  // Free, then width, height and depth to 0; the other fields stay.
  void FreeAndClear();

  // An unpadded image of width x height at depth: the four pads become 0,
  // bufferWidth and bufferHeight the given size; padValue stays. Returns the
  // buffer (contents uninitialised), or null when the size is refused or
  // memory runs out; the shape is set either way.
  // The owned buffer is kept, and depth left as it was, when width and
  // height are unchanged and it holds the image at both the old and the new
  // depth. Otherwise the old buffer is released and a new one obtained.
  void* Allocate(int width, int height, int depth);
  // A logical width x height image of which only left <= x < right,
  // top <= y < bottom is stored; the rectangle may reach outside the image
  // (its pads are then negative). Always releases the old buffer. Returns the
  // new buffer, or null when the rectangle is empty, the size is refused or
  // memory runs out. Edges so far apart that the layout does not fit the
  // record give an image that is all pad. padValue stays.
  void* AllocateCropped(int width, int height, int top, int left, int bottom, int right, int depth);

  // Zeroes the stored pixels (bufferWidth x bufferHeight).
  void ClearBuffer();
  // Zeroes the width x height pixels of an unpadded image. A padded image is
  // a consistency failure: only its stored pixels are zeroed.
  void PaintZero();

  // --- Logical pixel reads: the pads read as padValue -----------------------

  // Pixel (x, y) of an 8-bit image; a pad pixel reads as the low 8 bits of
  // padValue. Any other depth, or a stored pixel with no buffer, is a
  // consistency failure and reads as the pad.
  unsigned char ReadValue8(int x, int y) const;
  // Pixel (x, y) of a 32-bit image; a pad pixel reads as padValue. Wrong
  // depth or no buffer as for ReadValue8.
  std::uint32_t ReadValue32(int x, int y) const;

  // --- Images from the host's bitmap record ---------------------------------
  // The host record is only read. Results are 0 for success, -1 for failure.

  // Describes the host bitmap without copying: shape, pads and padValue from
  // the record, `pixels` the host's buffer (borrowed). -1 for a null host
  // (nothing changed) or a null pixel pointer (the shape is set anyway).
  // Meant for a reset image: a buffer the image owned is not released.
  int InitFromABMap(ABMap* host);
  // Copies the host's stored rectangle into an owned unpadded image (a
  // padded host is a consistency failure, but the copy is made). -1 when the
  // host, its pixel holder or its pixels are null, or no buffer results; the
  // old buffer is released in every case.
  int CreateFromABMap(ABMap* host);
  // Copies the host bitmap, pads filled with the host's pad value, into an
  // owned unpadded 32-bit image of the host's full size, and takes its pad
  // value. The image must already have depth 32 and so must the host; a
  // wrong depth or a host layout whose stored rectangle does not lie inside
  // its full size is a consistency failure. -1 on any failure; the old buffer
  // is released in every case.
  int CreateFullFromABMap(ABMap* host);

  // --- Images from other images ---------------------------------------------

  // Copies a 32-bit image, pads filled with its padValue, into an owned
  // unpadded image of its logical size; this image's padValue stays. The
  // source may be this image. A source of another depth, or whose layout
  // does not add up, is a consistency failure: -1 and nothing changes. -1
  // also when no buffer results (the old buffer is then released).
  int CreateUnpaddedFrom(ABitMap& source);

  // --- PSD reading (PSDRead.cpp) ---------------------------------------------
  // The image becomes an owned unpadded 32-bit MRGB image of the document's
  // size: file channel 0, 1, 2, 3 go to byte 1, 2, 3, 0 of each pixel (red,
  // green, blue, alpha); bytes no channel fills are 0. Only 8-bit files of
  // version 1 with raw or run-length data are read; anything else, a short or
  // malformed file or a failed allocation gives -1. After a failure the image
  // may hold a partly filled buffer or none.

  // Loads the merged image of the file at path or, when data is given, of
  // the whole file held in data: a block from MY_MEM_MALLOC (as LoadFromFile
  // gives), borrowed and never freed here, whose block size bounds every
  // read. For other memory use LoadPSDFromBuffer. withAlpha takes a fourth
  // channel when the file has one.
  int LoadPSD(const char* path, bool withAlpha, char* data);
  // LoadPSD of the size bytes at data (borrowed); every read is bounded by
  // size. 0 or -1.
  int LoadPSDFromBuffer(const char* data, int size, bool withAlpha);
  // Loads the first layer's red, green, blue and (withAlpha) transparency
  // channels, matched by their IDs. A file without layers gives its merged
  // image without alpha. A first layer that does not cover the document is
  // refused. The int is not used.
  int LoadPSDLayer(const char* path, int layer, bool withAlpha);
  // LoadPSDLayer of the size bytes at data (borrowed).
  int LoadPSDLayerFromBuffer(const char* data, int size, bool withAlpha);

  // Decodes a channel data block (2-byte compression code, then raw or
  // run-length data) of size bytes into a new cropped image of width x
  // height at depth storing top..bottom x left..right. 0 when the data fill
  // the stored rectangle exactly; -1 otherwise.
  int ReadAlphaFromBuffer(char* block, int size, int width, int height, int depth, int top, int left, int bottom,
                          int right);
  // Decodes a channel data block of size bytes into byte 1, 2, 3 or 0 of
  // every stored pixel (channel 0, 1, 2 or 3) of this already allocated
  // image of at least 32 bits. A block of only its code changes nothing. 0
  // when the data fill the stored pixels exactly; -1 otherwise.
  int ReadRGBAChannelFromBuffer(char* block, int size, int channel);

  // --- PSD writing (PSDWrite.cpp) -------------------------------------------
  // Whole-file writers; the file format and the records are in
  // image/PSDFile.h. Channel bytes come from MRGB pixels (red byte 1, green
  // byte 2, blue byte 3, alpha byte 0). Results are 0, or -1 when an image
  // is refused (no pixels, no channels, a side outside 1 to 30000, a file
  // above 2^31 - 1 bytes), memory runs out or the file cannot be written; a
  // failed save leaves the file at path as it was (see SaveToFile).

  // A flat file of this image, uncompressed. 32-bit: red, green, blue (and
  // alpha when withAlpha) at 8 bits; 16-bit: one 16-bit grayscale channel
  // (the image must be unpadded); any other depth: one 8-bit channel per
  // byte, last byte first (multichannel). The third argument is not used.
  int SavePSD(const char* path, bool withAlpha, int);
  // A flat file of channelCount planes at bitsPerSample (8 or 16): channel k
  // is byte channelOffsets[k] of every pixel of planes[k]. This image gives
  // the size; every plane must have the same logical size, a buffer, and
  // hold the sample inside its pixels. Mode RGB for 3 or 4 channels, else
  // grayscale at 16 bits, else multichannel. Every plane is checked before
  // anything is written. planes and channelOffsets are only read.
  int SaveBMapPlanes(const char* path, int channelCount, int bitsPerSample, ABitMap** planes, int* channelOffsets);
  // Writes one channel of this image at out and returns the position after
  // it; with out null nothing is written and the result is the byte count.
  // 8 bits: the whole logical image, pads holding byte channelOffset of
  // padValue (0 for an offset above 3, which is also a consistency failure);
  // 16 bits: the stored rows only, big-endian. When rowCounts is given, one
  // big-endian 2-byte count per stored row is put there. A sample outside
  // the pixel, another sample size or a layout that does not add up is a
  // consistency failure and writes nothing. The last argument is not used.
  char* SaveBMap_WritePlaneToBuffer(char* out, int bitsPerSample, short* rowCounts, int channelOffset, bool);

  // --- PSD channel data (PSDAssembly.cpp) -----------------------------------
  // Channel data blocks for a file assembled with the toolkit of
  // image/PSDFile.h. Each writes at out and returns the position after what
  // it wrote; an image it does not write (wrong depth, no buffer) gives out
  // back unchanged. Samples are taken from each pixel (stride: bytes per
  // pixel). The pads of an image are written only where a writer says so.

  // Red, green, blue (and alpha) planes of the stored pixels of an image of
  // at least 32 bits, each preceded by a 2-byte compression code 0, or only
  // the first when oneCode (the merged image's layout). The second argument
  // is not used.
  char* WriteRGBToBuffer(char* out, int, bool withAlpha, bool oneCode);
  // The plane of an 8-bit image: with withCode a compression code 0 first;
  // with withPads the whole logical image, pads holding padByte, else the
  // stored rows.
  char* Write8ToBuffer(char* out, unsigned char padByte, bool withPads, bool withCode);
  // A compression code 0, then (at 8 bits per sample only) one byte per
  // stored pixel of an image of at least 32 bits: 255 when its first 32-bit
  // word, signed, is below threshold, else 0; pads as Write8ToBuffer.
  char* WriteAlphaToBuffer(char* out, long threshold, char padByte, int bitsPerSample, bool withPads);
  // One channel (0 red, 1 green, 2 blue, 3 alpha: bytes 1, 2, 3, 0) of the
  // logical image, pads written as 0, without a compression code; after
  // every row the position moves on by rowGap bytes that are left as they
  // were. A byte the pixel does not hold (blue or alpha of a 24-bit pixel),
  // or a negative rowGap, writes nothing. The second argument is not used.
  char* WriteOneRGBAOffsetToBuffer(char* out, int, int channel, int rowGap);
};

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

#include "../geometry/Point3D.h"
#include "../system/Export.h"

class ABMap;  // the host's bitmap record, read through image/HostBitMap.h
class APoint;
class ARect;

// The four bytes of a 32-bit pixel in the MRGB reading.
struct HARLUNE_EXPORT AMRGB {
  unsigned char m;  // material index or alpha
  unsigned char r;
  unsigned char g;
  unsigned char b;

  // Moves red, green and blue toward the colour word's red (bits 16-23),
  // green (8-15) and blue (0-7) by weight / 65536, rounded:
  // byte += ((colour byte - byte) * weight + 32768) >> 16, in 64 bits. A
  // weight outside 0 to 65536 is a consistency failure; the blend is still
  // made. m is not touched. (image/BitMapBlit.cpp)
  void BlendRGB(unsigned long colour, long weight);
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

  // --- Painting, masks and value scans (BitMapPaint.cpp) ---------------------
  // In-place operations on the pixels of this image.
  //
  // Rectangle operations: 32-bit images, one colour word per pixel. (x, y) is
  // the top-left corner and w x h the size; the rectangle is clipped to the
  // image and an empty one does nothing. They address pixels by coordinates,
  // so they act only on an unpadded 32-bit image with a buffer; any other
  // image is a consistency failure and left unchanged (Mask_Add, which does
  // not look at the depth, leaves it unchanged without the report).

  // p = value, the pixel word as stored: a colour word for the operations
  // here (ColourWord of system/Colours.h), MRGB bytes for an image that is
  // saved as PSD (MRGBWord).
  void Paint(unsigned long value, int x, int y, int w, int h);
  // p = p + value, wrapping at 32 bits.
  void Mask_Add(unsigned long value, int x, int y, int w, int h);
  // p = (p >> 1) & 0x7F7F7F: each colour byte halved, bits 24-31 cleared.
  void Darken(int x, int y, int w, int h);
  // p = p - ((p >> 2) & 0x3F3F3F): a quarter (rounded down) off each colour
  // byte, bits 24-31 kept.
  void DarkenQtr(int x, int y, int w, int h);
  // As DarkenQtr, then + add; pixels equal to skip stay as they are.
  void DarkenAndAdd(unsigned long add, int x, int y, int w, int h, unsigned long skip);
  // p = to where p = from. w = 0 means the width, h = 0 the height.
  void Switch(unsigned long from, unsigned long to, int x, int y, int w, int h);

  // Whole-image operations: every stored pixel (bufferWidth x bufferHeight),
  // so that a padded image changes only in its buffer. Nothing happens
  // without a buffer.

  // By depth: 8, 16, 32 bits: each sample = the value's low 8, 16, 32 bits;
  // 64: each pixel's first word = the low 32 bits, second word = the high 32
  // bits. Other depths: nothing.
  void Paint(long long value);
  // Images of three floats per pixel (depth 96): each pixel = x, y, z.
  // Another depth is a consistency failure and nothing changes.
  void Paint(const FPoint3D& value);
  // p = p AND value (p = p OR value), by depth as Paint(long long); other
  // depths nothing. Mask_Or reports depth 0 as a consistency failure.
  void Mask_And(long long value);
  void Mask_Or(long long value);
  // 32-bit: p = p + value, wrapping. Another depth is a consistency failure
  // and nothing changes.
  void Mask_Add(unsigned long value);
  // 32-bit: p = (p >> 1) & 0x7F7F7F. Another depth as Mask_Add.
  void Darken();
  // 32-bit only (others unchanged): byte 0 of each pixel becomes 255 minus
  // itself.
  void InvertAlphaRGBA();
  // The smallest of start and every stored word as a signed value; start
  // without a buffer or (a consistency failure) at another depth than 32.
  long MinValue32(long start);

  // Minimum depth scans. This image holds signed 32-bit depth values and is
  // unpadded. colorMap, a 32-bit image of this width, picks the positions:
  // its stored pixel (c, r) stands for logical position (colorMap.padLeft +
  // c, colorMap.padTop + r) here, and counts when its bits 24-31 are not 0.
  // The result is the smallest of start and the depths at counted positions.
  // A padded image, a missing buffer, another depth, or a colour map whose
  // stored rectangle does not lie inside this image gives start (all but a
  // missing buffer are consistency failures).
  //
  // With a limit (8-bit, may be null) a position counts only when the
  // limit's ReadValue8(colorMap.padLeft + c, r) is at least threshold: the
  // column is logical, the row the colour map's own row.
  long FullMinValue32ColorMap(long start, ABitMap& colorMap, ABitMap* limit, unsigned char threshold);
  // Without a limit; a position counts only when the colour-map word's bits
  // 0-23 differ from those of reference (a 32-bit unpadded image of this
  // size) at the same position.
  long FullMinValue32ColorMapDiffers(long start, ABitMap& colorMap, ABitMap& reference);

  // This 32-bit image takes, in byte 0 of each stored pixel, 255 where the
  // same pixel of zData (signed 32-bit depths, the same shape and pads) is
  // below threshold and 0 elsewhere. false, with nothing changed, when this
  // image has fewer than 4 bytes per pixel; when the sizes differ (a
  // consistency failure, as are another depth than 32 and a zData that is
  // not 32-bit); when the pads differ; or when a buffer is missing.
  bool WriteAlphaToMaterial(ABitMap& zData, long threshold);

  // --- Sampling, normals and resizing (BitMapSample.cpp) ---------------------
  // Samplers read this image at a 16.16 fixed-point position (whole pixels
  // in the high 16 bits) with bilinear weights in the same fixed point. They
  // act only on an unpadded image with a buffer of the depth they read; any
  // other image is a consistency failure and gives 0 (a zero vector).
  //
  // The _Wrap samplers wrap each whole coordinate into the image (modulo
  // the size; below 0 one size is added), and the neighbour right of the last
  // column (below the last row) is column (row) 0.

  // Signed 32-bit depth values. Positions are clamped into the image: below
  // 0 gives the first column with no fraction, beyond the last column but one
  // gives it with the fraction 65535 toward the last; likewise the rows. An
  // image one pixel wide (high) reads its only column (row).
  long InterpolateZData_Safe(long x, long y) const;
  // An 8-bit plane; the result is the sample times 256.
  long InterpolateZData_FromAlpha8_Wrap(long x, long y) const;
  // A 16-bit plane; the result has the scale of the samples.
  long InterpolateZData_FromAlpha16_Wrap(long x, long y) const;
  // The sampler above smoothed over the 3 x 3 whole-pixel neighbourhood
  // with weights 4 (centre), 2 (sides) and 1 (corners), divided by 16.
  long InterpolateZData_9Samples_FromAlpha8_Wrap(long x, long y) const;
  long InterpolateZData_9Samples_FromAlpha16_Wrap(long x, long y) const;
  // A 32-bit MRGB image: red, green and blue (bits 8-15, 16-23, 24-31), each
  // times 256 and interpolated, as x, y and z (0 to just under 1.0).
  APoint3D InterpolateAPoint3D_FromMRGB_Wrap(long x, long y) const;
  // A 64-bit MRGB64 image (16-bit M, red, green, blue): the red, green and
  // blue of the pixel at the whole position, each as a raw value.
  APoint3D InterpolateAPoint3D_FromMRGB64_Wrap(long x, long y) const;
  // A 64-bit MRGB64 image: red, green and blue interpolated as 16-bit
  // samples, each c becoming 2c - 65536 (-1.0 to just under 1.0).
  APoint3D InterpolateNormal_FromMRGB64_Wrap(long x, long y) const;

  // Colour words to unit normals, in place, for every stored pixel whose bits
  // 0-23 are not 0: each colour byte c gives (c - 128) / 128, the vector is
  // unified (APoint3D::FUnified) and each component t is stored again as
  // (t + 1.0) * 128 clamped to 0..255; bits 24-31 are kept. 32-bit images;
  // another depth is a consistency failure and nothing changes.
  void Normalize();
  // As Normalize, for pixels whose shade (bits 24-31) s is not 0 as well;
  // the unit vector is scaled by (s + 2) / 256 before it is stored.
  void NormalizeCavityShade();

  // Shrink the image to newWidth columns (newHeight rows) in place by
  // dropping columns (rows) evenly. The side pads (top and bottom pads) go
  // first, one column (row) at a time alternating from the left (top); then
  // the buffer is shrunk. Nothing more happens without a buffer, when the
  // new size is not 1 to the size minus 1, or for DownsizeWidth at another
  // depth than 32. A buffer that does not then hold the whole width (height)
  // is a consistency failure and is left alone.
  void DownsizeWidth(int newWidth);
  void DownsizeHeight(int newHeight);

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
  // value. The image must already have depth 32 and so must the host (a
  // wrong depth is a consistency failure). A stored rectangle that does not
  // lie inside the full size is a consistency failure too, but the copy is
  // made of the part inside. -1 on any failure; the old buffer is released
  // in every case.
  int CreateFullFromABMap(ABMap* host);

  // --- Images from other images ---------------------------------------------

  // Copies a 32-bit image, pads filled with its padValue, into an owned
  // unpadded image of its logical size; this image's padValue stays. Stored
  // pixels that negative pads place outside the image are left out. The
  // source may be this image. A source of another depth, or whose layout
  // does not add up, is a consistency failure: -1 and nothing changes. -1
  // also when no buffer results (the old buffer is then released).
  int CreateUnpaddedFrom(ABitMap& source);

  // --- Blitting and compositing (image/BitMapBlit.cpp) ----------------------
  // 32-bit pixels are read as colour words unless said otherwise. Opacity
  // and blend weights are 16.16 fractions (65536 is 1). Rectangles and
  // points give pixel coordinates by their integer parts; a rectangle's size
  // is ARect::Width() x ARect::Height().
  //
  // The copies place a source rectangle at a position in the target and clip
  // it against both images, so that no pixel outside either buffer is read
  // or written. Both images must be unpadded, with buffers, of the same
  // depth (32 bits unless said otherwise); a wrong depth or a padded image
  // is a consistency failure and nothing is copied, a missing buffer just
  // copies nothing. An image given as its own target is copied from a
  // snapshot of the source rectangle, so the result is the same as from a
  // separate copy.

  // The whole image to (x, y) of target, 32 or 64 bits per pixel. Any other
  // depth passes "Incorrect bitmap format" to Sys_SystemMsgOk.
  void BltTo(ABitMap& target, int x, int y) const;
  // The sourceRect part of this 32-bit image to targetPoint of target.
  // Null rectangle or point: a consistency failure, nothing copied.
  void BltTo(const ABitMap& target, const ARect* sourceRect, const APoint* targetPoint) const;
  // The whole image onto (x, y) of target; source pixels of 0 are
  // transparent. Each other pixel mixes by the opacity band: above 49151
  // 3/4 source, above 32767 1/2, above 16383 1/4, above 8191 1/8, else 1/16
  // (bytes 0-2 by shifts and per-byte masks, wrapping at 32 bits).
  void BltTransparentTo(ABitMap& target, int x, int y, long opacity) const;
  // Blends each source pixel into target as AMRGB::BlendRGB with the
  // source's colour word and its bits 0-15 as weight (the target read as
  // MRGB bytes). This form aligns both at (0, 0) over the smaller width and
  // height.
  void BltToAutoOpacity(const ABitMap& target) const;
  void BltToAutoOpacity(const ABitMap& target, const ARect* sourceRect, const APoint* targetPoint) const;
  // As BltToAutoOpacity, with the source rectangle's rows upside down: the
  // first target row takes the last source row of the clipped rectangle.
  void BltToAutoOpacity_FlipV(const ABitMap& target, const ARect* sourceRect, const APoint* targetPoint) const;

  // Whole-image blends with other, which must be 32-bit with the same
  // layout (size and pads); they act on the stored pixels. Three quarters
  // of this image and one quarter of other; one sixteenth of this image and
  // fifteen sixteenths of other. A missing buffer changes nothing.
  void BlendQtrIntensiy(const ABitMap& other);
  void Blend3QtrIntensiy(const ABitMap& other);

  // Turns a 32- or 64-bit image upside down: the stored rows are reversed
  // and the top and bottom pads swapped. Other depths: a consistency
  // failure, nothing changes.
  void FlipVert();
  // Drops the stored pixels that negative pads place outside the logical
  // image, in place (the buffer is not reallocated), and sets those pads to
  // 0. Nothing left inside gives an image that is all pad.
  void CropOversized();
  // The first stored column with a non-zero byte 0 (alpha) in any row, or
  // bufferWidth when there is none; 0 for an image that is not 32-bit or has
  // no buffer.
  int GetLeftCropRGBA();
  // bufferWidth - 1 - the last stored column with a non-zero byte 0 (0 when
  // there is none); 0 for an image that is not 32-bit or has no buffer.
  int GetRightCropRGBA();
  // Trims fully transparent columns at both sides of a 32-bit image down to
  // a margin of width * percent / 100 columns (a negative or NaN percent is
  // 0). A padded image only gives up side pads beyond the margin; an
  // unpadded one gets a new, narrower buffer. A crop that leaves no column
  // gives an image of width 0 without a buffer.
  void CropRGBASides(float percent);

  // A half-size smoothed copy of this unpadded 32-bit image (width / 2 x
  // height / 2, see ABitMap_BltRGBAHalfSizentialisedQubic) into target,
  // which gets a new owned buffer; its old one is released. target may be
  // this image. -1 when this image has no buffer or is smaller than 2 x 2
  // (target unchanged) or no buffer results.
  int CreateHalfSizeBitMap(ABitMap& target) const;

  // There are no windows here: does nothing (a non-empty image and a window
  // only report to Sys_BreakToDebugger).
  void BltToWindow(void* window, int x, int y);

  // --- Comparison (image/BitMapCompare.cpp) ---------------------------------
  // None of these changes either image. A depth the test does not read is a
  // consistency failure and gives the neutral result (false, or 0).

  // Same depth, size and pads, pad values equal in bits 0-23 when there are
  // pads, both buffers present, and equal stored pixels: all bytes, or with
  // colourOnly (32-bit images; 8-bit ones compare bytes) bits 0-23 of each
  // word.
  bool IsEqual(ABitMap& other, bool colourOnly);
  // The percentage (0 to 100) of the logical pixels of this image, which may
  // be padded, that match full, an unpadded image of the same depth and
  // size. byColour (32 bits): a stored pixel matches when bits 0-23 agree, a
  // pad pixel when full's bits 0-23 equal padValue. Otherwise: stored pixels
  // count their equal bytes, and a run of pad pixels (top band, a row's left
  // or right pads, bottom band) counts only when every one of its pixels in
  // full equals the pad value (its low byte at 8 bits, all of it at 32;
  // other depths count pads as unmatched); beyond 8 bits the share is taken
  // of bytes. skipPads leaves the pad pixels out of the count.
  int IsEqualToFullSize(ABitMap& full, bool skipPads, bool byColour);
  // Whether two 32-bit images of the same layout, at least 12 x 12 stored
  // pixels, are equal up to small shifts: each pixel of this image that
  // differs from other must equal one of other's pixels up to 11 columns to
  // its right, on the diagonal down to the right, or on the anti-diagonal
  // from 11 columns right going down to the left. The last 12 rows and
  // columns are not tested.
  bool Compare(ABitMap& other);
  // Whether the stored words of two 32-bit images of the same layout differ
  // at (bufferWidth - 1) x (bufferHeight - 1) places or more. Differing
  // layouts and missing buffers are a consistency failure and give true.
  bool FullChanged(ABitMap& other);
  // Whether a stored pixel of this 32-bit image whose bits 24-31 are below
  // 255 has a colour (bits 0-23) other than reference's at the same logical
  // place. reference is used when it is 32-bit, of the same size, with a
  // buffer and stores every place this image stores; otherwise the colour
  // is compared with all of padValue.
  bool HasAlphaWithColors(ABitMap& reference);

  // --- PSD reading (PSDRead.cpp) ---------------------------------------------
  // The image becomes an owned unpadded 32-bit MRGB image of the document's
  // size: file channel 0, 1, 2, 3 go to byte 1, 2, 3, 0 of each pixel (red,
  // green, blue, alpha); bytes no channel fills are 0. Only 8-bit files of
  // version 1 with raw or run-length data are read; anything else, a short or
  // malformed file or a failed allocation gives -1. A file refused before
  // the image is allocated leaves the image as it was; a failure after that
  // releases its buffer (FreeAndClear), so no half-read image is left.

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
  // byte 2, blue byte 3, alpha byte 0), not from colour words: paint an
  // image for a PSD file with MRGBWord of system/Colours.h. Results are 0, or -1 when an image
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
  // pixel). The pads of an image are written only where a writer says so;
  // a writer that writes them takes only an image whose pads are not
  // negative and add up to its size (else a consistency failure, nothing
  // written), so that its plane is exactly width x height bytes.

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

// --- Half-size filter (image/BitMapBlit.cpp) --------------------------------

// Fills targetRect of target with a half-size copy of source taken from
// sourceRect's top-left corner (its size is not used): target pixel
// (targetRect.left + c, targetRect.top + r) is the 1 2 1 / 2 4 2 / 1 2 1
// average, divided by 16, of the 3 x 3 source pixels around
// (left + 2c, top + 2r), each field of bits 0-7, 8-15 and 16-23 on its own,
// bits 24-31 cleared. Source coordinates, the centre included, are clamped
// to the source; the target rectangle is clipped to the target. Both images
// must be unpadded 32-bit images with buffers (otherwise a consistency
// failure and nothing is written); null arguments do nothing. target may be
// source: the source is read from a snapshot.
HARLUNE_EXPORT void ABitMap_BltRGBAHalfSizentialisedQubic(const ABitMap* source, const ABitMap* target,
                                                         const ARect* sourceRect, const ARect* targetRect);

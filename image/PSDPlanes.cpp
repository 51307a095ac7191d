// The planes of a PSD file's image (see PSDPlanes.h and PSDLoad.h): each
// plane's code, row counts and data are located and checked against the
// bytes that remain, so that the image is allocated only for planes that
// can fill it.
#include "image/PSDPlanes.h"

#include <cstdint>

#include "system/Hooks.h"

namespace PSD {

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

bool LocateMerged(Cursor& r, const Document& doc, bool withAlpha, ImagePlanes& planes) {
  const std::int64_t count = doc.channels < (withAlpha ? 4 : 3) ? doc.channels : (withAlpha ? 4 : 3);
  std::uint16_t code = 0;
  if (!SkipSection(r) || !SkipSection(r) || !SkipSection(r) || !r.U16(code)) return false;
  if (code != kCompressionRaw && code != kCompressionRLE) return false;
  // RLE: the row-count tables of all channels come first; those of the
  // channels read are kept.
  const unsigned char* table = nullptr;
  if (code == kCompressionRLE) {
    if (!(table = TakeTable(r, count * doc.rows * 2, planes.tables[0]))) return false;
    if (!r.Skip((doc.channels - count) * doc.rows * 2)) return false;
  }
  for (std::int64_t k = 0; k < count; ++k) {
    const unsigned char* rowCounts = table ? table + k * doc.rows * 2 : nullptr;
    Plane& plane = planes.plane[k];
    if (!TakePlane(r, code, rowCounts, doc.rows, doc.columns, doc.sampleBytes, false, plane)) return false;
    planes.used[k] = &plane;
  }
  return true;
}

bool LocateFirstLayer(Cursor& r, const Document& doc, bool withAlpha, ImagePlanes& planes) {
  const Cursor afterHeader = r;
  PSDLayerRecord first;
  LayerChannels channels;
  Cursor data = r;
  switch (FindFirstLayer(r, first, channels, data)) {
    case FirstLayer::kFound: break;
    case FirstLayer::kMalformed: return false;
    case FirstLayer::kNone: {
      Cursor merged = afterHeader;
      return LocateMerged(merged, doc, false, planes);
    }
  }
  // The first layer's planes are read as the image: it must cover the
  // document.
  if (first.top != 0 || first.left != 0 || first.bottom != doc.rows || first.right != doc.columns) return false;
  if (!channels.lengthsValid) return false;
  // The colours as many as the merged image has (red, then green, then
  // blue); with withAlpha the layer's transparency whatever that count: a
  // merged image of three channels is the common case of a layered file.
  const bool use[4] = {doc.channels > 0, doc.channels > 1, doc.channels > 2, withAlpha};
  for (int k = 0; k < 4; ++k) {
    if (!use[k] || !channels.found[k]) continue;
    Cursor at = data;
    at.Skip(channels.offset[k]);
    Cursor block = at.Sub(channels.length[k]);
    if (!BlockPlane(block, doc.rows, doc.columns, doc.sampleBytes, planes.tables[k], planes.plane[k])) return false;
    planes.used[k] = &planes.plane[k];
  }
  return true;
}

}  // namespace PSD

#pragma once
// Builds PSD bytes for the reader tests, field by field, so that each test
// shows the layout it feeds in: big-endian fields, sections with their
// lengths, PackBits rows, layer records and whole small files.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace psdtest {

using Bytes = std::string;

inline Bytes BE(std::uint32_t value, int byteCount) {
  Bytes out(static_cast<std::size_t>(byteCount), '\0');
  for (int i = byteCount - 1; i >= 0; --i, value >>= 8) out[static_cast<std::size_t>(i)] = char(value & 0xFF);
  return out;
}
inline Bytes U8(std::uint32_t v) { return BE(v, 1); }
inline Bytes U16(std::uint32_t v) { return BE(v, 2); }
inline Bytes U32(std::uint32_t v) { return BE(v, 4); }
inline Bytes Raw(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(char(b & 0xFF));
  return out;
}
// A 4-byte length and the body.
inline Bytes Section(const Bytes& body) { return U32(static_cast<std::uint32_t>(body.size())) + body; }

// The 26-byte header.
inline Bytes Header(int channels, int rows, int columns, int depth = 8, int mode = 3, int version = 1,
                    const char* signature = "8BPS") {
  return Bytes(signature, 4) + U16(version) + Bytes(6, '\0') + U16(channels) + U32(rows) + U32(columns) +
         U16(depth) + U16(mode);
}

// PackBits of one row: runs of 3 or more equal bytes as repeats, the rest as
// literals, each at most 128 long.
inline Bytes PackRow(const Bytes& row) {
  Bytes out;
  std::size_t i = 0;
  while (i < row.size()) {
    std::size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(char(1 - int(run)));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    std::size_t n = 0;
    while (i + n < row.size() && n < 128) {
      std::size_t ahead = 1;
      while (i + n + ahead < row.size() && ahead < 3 && row[i + n + ahead] == row[i + n]) ++ahead;
      if (ahead >= 3) break;
      ++n;
    }
    out.push_back(char(n - 1));
    out += row.substr(i, n);
    i += n;
  }
  return out;
}

// A plane of rows x columns bytes, run-length coded: the row-count table and
// the rows. With a separate table, tables of all planes come first.
struct PackedPlane {
  Bytes table;
  Bytes data;
};
inline PackedPlane PackPlane(const Bytes& plane, int rows, int columns) {
  PackedPlane out;
  for (int y = 0; y < rows; ++y) {
    const Bytes row = PackRow(plane.substr(static_cast<std::size_t>(y) * columns, static_cast<std::size_t>(columns)));
    out.table += U16(static_cast<std::uint32_t>(row.size()));
    out.data += row;
  }
  return out;
}

// Merged image data of the planes, raw (code 0) or RLE (code 1).
inline Bytes Merged(const std::vector<Bytes>& planes, int rows, int columns, bool rle) {
  Bytes out = U16(rle ? 1 : 0);
  if (!rle) {
    for (const Bytes& p : planes) out += p;
    return out;
  }
  Bytes data;
  for (const Bytes& p : planes) {
    PackedPlane packed = PackPlane(p, rows, columns);
    out += packed.table;
    data += packed.data;
  }
  return out + data;
}

// A layer channel's data block: code and raw or packed data.
inline Bytes ChannelBlock(const Bytes& plane, int rows, int columns, bool rle) {
  if (!rle) return U16(0) + plane;
  PackedPlane packed = PackPlane(plane, rows, columns);
  return U16(1) + packed.table + packed.data;
}

struct Channel {
  int id;
  Bytes block;  // from ChannelBlock
};

// A layer record: rectangle, channels, "8BIM" and a key, opacity 255, and
// extra data of a mask block, 40 bytes of blending ranges, the name padded
// to 4 and the given additional information.
inline Bytes LayerRecord(int top, int left, int bottom, int right, const std::vector<Channel>& channels,
                         const std::string& name, const Bytes& mask = U32(0), const Bytes& tail = Bytes()) {
  Bytes out = U32(top) + U32(left) + U32(bottom) + U32(right) + U16(static_cast<std::uint32_t>(channels.size()));
  for (const Channel& c : channels) out += U16(static_cast<std::uint32_t>(c.id)) + U32(c.block.size());
  out += "8BIMnorm" + Raw({255, 0, 0, 0});
  Bytes pascal = U8(static_cast<std::uint32_t>(name.size())) + name;
  while (pascal.size() % 4) pascal.push_back('\0');
  Bytes ranges = U32(40);
  for (int i = 0; i < 10; ++i) ranges += Raw({0, 0, 255, 255});
  return out + Section(mask + ranges + pascal + tail);
}

// A layer-and-mask section: layer info of the count, records and channel
// data, then an empty global mask block as ImageMagick and Photoshop write.
inline Bytes LayerSection(int count, const Bytes& records, const Bytes& channelData) {
  return Section(Section(U16(static_cast<std::uint32_t>(count)) + records + channelData) + U32(0));
}

// A flat file: header, empty colour mode data, resources, no layers, merged.
inline Bytes FlatFile(const std::vector<Bytes>& planes, int rows, int columns, bool rle, const Bytes& resources = {}) {
  return Header(static_cast<int>(planes.size()), rows, columns) + U32(0) + Section(resources) + U32(0) +
         Merged(planes, rows, columns, rle);
}

}  // namespace psdtest

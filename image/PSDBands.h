#pragma once
// Band decoding of the PSD loaders (PSDBands.cpp): an image's rows are cut
// into bands of at most a given count of encoded bytes, and each band is
// read and decoded on its own, so that bands can be shared out among
// threads (PSDWorkers.cpp). Not a public header.
#include <cstdint>

#include "image/BitMap.h"
#include "image/PSDLoad.h"

namespace PSD {

// Rows y0 to y1 and where each plane's bytes of them lie in the source.
struct Band {
  std::int64_t y0 = 0, y1 = 0;
  std::int64_t start[4] = {0, 0, 0, 0}, length[4] = {0, 0, 0, 0};
};

// What a worker has of its own: a window for the band's encoded bytes
// (files only), decoded rows per plane and a row of zeros for the bytes no
// plane fills.
struct Worker {
  Scratch window;
  Scratch rows;
};

// Decodes up to four planes (null: the byte stays 0) of source for red,
// green, blue and alpha into an allocated unpadded 32-bit image, band by
// band. Borrows all three.
class Decoder {
 public:
  Decoder(ABitMap& image, const Plane* const planes[4], const Source& source);

  // Cuts the rows into bands of at most bandBytes encoded bytes (but one
  // row); false when memory runs out.
  bool Plan(std::int64_t bandBytes);
  std::int64_t bandCount() const { return bandCount_; }
  const Band& band(std::int64_t b) const { return reinterpret_cast<const Band*>(bandBlock_.get())[b]; }

  // What a worker needs before it starts; false when memory runs out.
  bool Prepare(Worker& worker) const;

  // Reads the band's bytes (into the worker's window from a file) and
  // decodes its rows into the image; false when they cannot be read or do
  // not decode. Threads may decode bands of one decoder at once.
  bool DecodeBand(Worker& worker, const Band& band) const;

 private:
  ABitMap& image_;
  const Plane* planes_[4];
  const Source& source_;
  std::int64_t columns_ = 0, rowBytes_ = 0;
  Scratch bandBlock_;
  std::int64_t bandCount_ = 0, windowBytes_ = 0;
};

}  // namespace PSD

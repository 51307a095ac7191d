#pragma once
// The PSD loaders' reading machinery, shared by the loaders of the merged
// image and the first layer (PSDLoad.cpp) and the buffer readers
// (PSDRead.cpp). Not a public header.
//
// A file is read through a Source: the bytes in memory, or a handle of the
// file layer from which bounded pieces are read (PSDSource.cpp). Headers,
// sections and layer records are parsed through a Cursor over the Source,
// which checks every length against the bytes that remain
// (PSDSections.cpp). The channel planes are located and checked first (the
// Plane records, PSDPlanes.cpp), then decoded into the image a band of rows
// at a time (PSDBands.cpp), the bands shared out among worker threads
// (PSDWorkers.cpp) that all read through the one Source, all joined before
// the load returns.
#include <cstdint>

#include "BitMap.h"
#include "PSDFile.h"

namespace PSD {

// Random access to the bytes of a file. Borrows the memory or the handle.
// Get reads a file at an offset of its own (the handle's position stays),
// so that the threads of one load may share a source.
class Source {
 public:
  // A handle of the file layer, told apart from memory.
  struct File {
    void* handle;
  };
  // The size bytes at data.
  Source(const void* data, std::int64_t size);
  // The file open at file.handle, of size bytes (its size at open).
  Source(File file, std::int64_t size);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  std::int64_t size() const { return size_; }
  bool inMemory() const { return data_ != nullptr || !file_; }
  // The count bytes at offset: in memory a pointer into the data, from a
  // file the bytes read into to (which holds count). Null when they are not
  // all in the source or fewer can be read (a file cut short since).
  const unsigned char* Get(std::int64_t offset, std::int64_t count, unsigned char* to) const;
  // As Get for a piece of at most kPeekBytes, from a file through a cache of
  // the source's own; the bytes stay valid until the next Peek.
  const unsigned char* Peek(std::int64_t offset, std::int64_t count);
  static constexpr std::int64_t kPeekBytes = 64 * 1024;

 private:
  const unsigned char* data_ = nullptr;
  void* file_ = nullptr;
  std::int64_t size_ = 0;
  unsigned char* cache_ = nullptr;
  std::int64_t cacheStart_ = 0, cacheLength_ = 0;
};

// A bounded big-endian reader over bytes offset to end of a Source, with
// PSD::Reader's rules: a read that does not fit reads nothing and fails
// this and every later read.
class Cursor {
 public:
  explicit Cursor(Source& source) : source_(&source), end_(source.size()) {}

  bool ok() const { return !failed_; }
  std::int64_t offset() const { return offset_; }  // in the source
  std::int64_t remaining() const { return failed_ ? 0 : end_ - offset_; }

  bool U8(std::uint8_t& value);
  bool U16(std::uint16_t& value);
  bool U32(std::uint32_t& value);
  bool S16(std::int16_t& value);
  bool S32(std::int32_t& value);
  bool Bytes(void* out, std::int64_t count);
  // The next count bytes (at most Source::kPeekBytes; valid until the next
  // read) and moves past them; null when they do not fit.
  const unsigned char* Take(std::int64_t count);
  // Moves past count bytes, which must fit.
  bool Skip(std::int64_t count);
  // A cursor over the next count bytes, and moves past them here.
  Cursor Sub(std::int64_t count);
  Source& source() const { return *source_; }

 private:
  // The big-endian value of the next bytes (1 to 4) bytes.
  bool Word(int bytes, std::uint32_t& value);

  Source* source_;
  std::int64_t offset_ = 0, end_ = 0;
  bool failed_ = false;
};

// A block from MY_MEM_MALLOC freed with its owner.
class Scratch {
 public:
  Scratch() = default;
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // A block of bytes (at least 1), the old one freed; null when memory runs
  // out or bytes is above kMaxBytes.
  unsigned char* Allocate(std::int64_t bytes, const char* label);
  unsigned char* get() const { return block_; }

 private:
  unsigned char* block_ = nullptr;
};

// A table of 2-byte row counts (count bytes at the cursor), moved past:
// from memory a pointer into it, from a file read into owned. Null when it
// does not fit or memory runs out.
const unsigned char* TakeTable(Cursor& r, std::int64_t count, Scratch& owned);

// One channel's plane, checked to hold rows x columns samples of
// sampleBytes bytes (1, or 2 for 16-bit samples, big-endian): raw rows, or
// a table of 2-byte row byte counts and the runs, which code the bytes of a
// row whatever the sample size.
struct Plane {
  std::uint16_t code = kCompressionRaw;
  std::int64_t sampleBytes = 1;
  std::int64_t rowBytes = 0;                 // decoded bytes of a row
  const unsigned char* rowCounts = nullptr;  // RLE: a big-endian count per row
  std::int64_t dataOffset = 0;               // raw rows or runs, in the source
  std::int64_t dataLength = 0;
};

// Takes one plane of rows x columns samples of sampleBytes (whose row-count
// table, for RLE, lies at rowCounts) from the cursor. With exact, the data
// must be all that the cursor holds.
bool TakePlane(Cursor& r, std::uint16_t code, const unsigned char* rowCounts, std::int64_t rows,
               std::int64_t columns, std::int64_t sampleBytes, bool exact, Plane& plane);
// The plane of the channel data block (code, row counts for RLE, data) that
// is all of block's bytes; the row counts kept in table when read from a
// file. An unknown code, or raw data of another size, is also reported to
// the debugging hook.
bool BlockPlane(Cursor& block, std::int64_t rows, std::int64_t columns, std::int64_t sampleBytes, Scratch& table,
                Plane& plane);

// PackBits: decodes one row of srcLength bytes into exactly count samples,
// stride bytes apart. Fails when a run would overflow the row or read past
// the source, or the row is not filled with the bytes used up exactly. A
// header of -128 is a no-op, as every other PSD reader treats it.
bool UnpackRow(const unsigned char* src, std::int64_t srcLength, unsigned char* dst, std::int64_t count,
               std::int64_t stride);

// Parses one layer record at the cursor into record, zeroed first. A
// record of more than kMaxLayerChannels channels is parsed whole with its
// first channels in the record. False on a malformed record: a negative
// channel count, a signature other than "8BIM", or a length that reaches
// past the record's extra data or the cursor's bytes.
bool ParseLayerRecord(Cursor& r, PSDLayerRecord& record, int* number);

// How a load shares out its work: threads 0 for the library's rule
// (HARLUNE_THREADS), bandBytes 0 for the default band of encoded bytes.
// For tests and measurements, which force small bands and several threads
// on small files.
struct LoadOptions {
  unsigned threads = 0;
  std::int64_t bandBytes = 0;
};

// The merged image (layer false) or the first layer of the file in source
// into image, as ABitMap::LoadPSD and LoadPSDLayer. Every thread reads the
// source: a file is read through the one handle, never opened again. 0 or
// -1.
int LoadImage(ABitMap& image, Source& source, bool layer, bool withAlpha, const LoadOptions& options = LoadOptions());
// LoadImage of the file at path, read through the file layer; the file
// opened is the one read to the end, whatever happens to the path.
int LoadImageFile(ABitMap& image, const char* path, bool layer, bool withAlpha,
                  const LoadOptions& options = LoadOptions());

}  // namespace PSD

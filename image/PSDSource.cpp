// The PSD loaders' random access to a file's bytes and the bounded reader
// over them (see PSDLoad.h): a Source over memory or a file handle, the
// Cursor that checks every length against the bytes that remain, and the
// scratch blocks that hold what is read from a file.
#include <cstdint>
#include <cstring>

#include "image/PSDLoad.h"
#include "system/Internal.h"
#include "system/Memory.h"

namespace PSD {

namespace {

// Small reads go from a Cursor's typed getters through Take to Source::Peek, which points into
// memory or into one cached window of the file; bulk reads go to Source::Get with a buffer to
// fill. A Cursor's failure sticks, so a run of reads can be tested once at its end. Cursors made
// by Sub share the Source and its window, so over a file a pointer from Take holds only until the
// next read through any of them.
constexpr char kCacheLabel[] = "LoadPSDCache";
constexpr char kTableLabel[] = "LoadPSDRowCounts";

}  // namespace

Source::Source(const void* data, std::int64_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(data && size > 0 ? size : 0) {}

Source::Source(File file, std::int64_t size) : file_(file.handle), size_(file.handle && size > 0 ? size : 0) {}

Source::~Source() { MY_MEM_FREE(cache_); }

// Over memory the result points into the data and to is ignored; over a file a short read gives
// null. Comparing count with size_ - offset also refuses offsets past the end.
const unsigned char* Source::Get(std::int64_t offset, std::int64_t count, unsigned char* to) const {
  if (offset < 0 || count < 1 || count > size_ - offset) return nullptr;
  if (data_) return data_ + offset;
  if (!file_ || !to || count > kMaxBytes) return nullptr;
  return Sys_FileReadAt(file_, to, static_cast<int>(count), offset) == count ? to : nullptr;
}

const unsigned char* Source::Peek(std::int64_t offset, std::int64_t count) {
  // Over a file, a count above kPeekBytes fails here, as Get has no buffer to fill.
  if (data_ || count > kPeekBytes) return Get(offset, count, nullptr);
  if (offset < 0 || count < 1 || count > size_ - offset) return nullptr;
  // The cache holds kPeekBytes, or the whole of a smaller file.
  const std::int64_t cacheBytes = size_ < kPeekBytes ? size_ : kPeekBytes;
  if (offset < cacheStart_ || offset + count > cacheStart_ + cacheLength_) {
    if (!cache_ && !(cache_ = static_cast<unsigned char*>(
                         MY_MEM_MALLOC(static_cast<int>(cacheBytes), const_cast<char*>(kCacheLabel))))) {
      return nullptr;
    }
    // Near the end the window shrinks: in a 100-byte file cached whole, a miss at 90 reads 10
    // bytes. It still covers count, which exceeds neither limit.
    const std::int64_t length = size_ - offset < cacheBytes ? size_ - offset : cacheBytes;
    cacheStart_ = offset;
    // A failed read empties the window, so the overwritten block is not served later.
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
  // Bytes FF FF make 65535, then -1.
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
  // Take returns null for zero bytes without failing, so that case is settled first.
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

// From offset 40, Sub(20) covers 40 to 60 and moves this cursor to 60. A count that does not fit
// fails both cursors.
Cursor Cursor::Sub(std::int64_t count) {
  Cursor sub(*this);
  sub.end_ = offset_ + (count > 0 ? count : 0);
  if (!Skip(count)) sub.failed_ = true;
  return sub;
}

Scratch::~Scratch() { MY_MEM_FREE(block_); }

unsigned char* Scratch::Allocate(std::int64_t bytes, const char* label) {
  // A second call frees the first block, so earlier pointers into it die.
  MY_MEM_FREE(block_);
  block_ = nullptr;
  if (bytes < 1) bytes = 1;
  if (bytes > kMaxBytes) return nullptr;
  block_ = static_cast<unsigned char*>(MY_MEM_MALLOC(static_cast<int>(bytes), const_cast<char*>(label)));
  return block_;
}

// The table may exceed kPeekBytes, so it bypasses Take. A count of zero returns null though r has
// not failed.
const unsigned char* TakeTable(Cursor& r, std::int64_t count, Scratch& owned) {
  const std::int64_t at = r.offset();
  if (!r.Skip(count)) return nullptr;
  Source& source = r.source();
  if (source.inMemory()) return source.Get(at, count, nullptr);
  unsigned char* table = owned.Allocate(count, kTableLabel);
  return table ? source.Get(at, count, table) : nullptr;
}

}  // namespace PSD

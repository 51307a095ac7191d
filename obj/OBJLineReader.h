#pragma once
// Lines of a text file, read in large chunks. A line ends at a line feed,
// which is not part of it; a carriage return is an ordinary character. A
// last line without a line feed is a line; an empty tail after the last
// line feed is not. The text's form is told by its byte-order mark
// (OBJTextEncoding.h): a UTF-8 mark is skipped and UTF-16 is converted to
// UTF-8 as it is read, so lines are always 8-bit text; a file without a
// mark is read as it is. Lines of any length are returned whole: a line that
// spans chunks is carried over, and the buffer grows for a line longer
// than a chunk. The byte after every line returned is a line feed (one is
// written after a last line that has none), so scanners may stop on it
// instead of testing the end at every character.
//
// The bytes come from a descriptor, read at its position with every
// interrupted read retried (system/platform/Descriptors.h): the host may
// have signal handlers installed without SA_RESTART, and a pipe or FIFO
// delivers its bytes slowly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "OBJTextEncoding.h"

namespace WavefrontOBJ {

// A file opened once for reading, by descriptor, and closed when this ends.
// Every pass of a read reads this descriptor, never the path again: a file
// replaced by rename meanwhile (how editors save) is not mixed in.
class OBJReadFile {
 public:
  // Opens path for reading (retried on EINTR; a FIFO waits for its writer).
  // A path that names a directory is not opened.
  explicit OBJReadFile(const std::string& path);
  ~OBJReadFile();
  OBJReadFile(const OBJReadFile&) = delete;
  OBJReadFile& operator=(const OBJReadFile&) = delete;

  bool IsOpen() const { return _fd >= 0; }
  int Descriptor() const { return _fd; }
  // The size of a regular file at the open; 0 for anything else (a pipe, a
  // FIFO, a device), which can only be read in order.
  std::uint64_t RegularSize() const { return _regularSize; }

 private:
  int _fd = -1;
  std::uint64_t _regularSize = 0;
};

class OBJLineReader {
 public:
  static constexpr std::size_t kChunkSize = std::size_t(4) << 20;

  // Borrows fd, which stays open and owned by the caller, and reads it from
  // its position on. Allocates the chunk buffer (std::bad_alloc when it
  // cannot). The size of a regular file now is the size expected: a file
  // that ends before it (cut short by another program while it is read) is
  // a read error, not an early end.
  explicit OBJLineReader(int fd, std::size_t chunkSize = kChunkSize);

  // Raises the size expected to bytes, when a caller knows the file had
  // them when it opened it before.
  void ExpectAtLeast(std::uint64_t bytes) {
    if (bytes > _expected) _expected = bytes;
  }

  // The next line, valid until the next call. False at the end of the file
  // or on a read error (then Failed()). Throws std::bad_alloc when a long
  // line, or the conversion of a UTF-16 file, cannot be held.
  bool Next(const char*& line, std::size_t& length) { return TakeLine(line, length) || NextSlow(line, length); }
  // A read failed, or the file ended before the size expected. The lines
  // returned before are whole; a part of a line left at the cut is not
  // returned.
  bool Failed() const { return _failed; }
  // Whether the line last returned holds a NUL byte. The bytes are searched
  // for NUL once, as they are read, not line by line.
  bool LineHasNul() const { return _lineHasNul; }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  static constexpr std::size_t kRawSize = std::size_t(64) << 10;  // UTF-16 bytes read at a time

  // Returns the next line when its line feed is among the bytes read;
  // otherwise notes that none of them holds one.
  bool TakeLine(const char*& line, std::size_t& length) {
    const std::size_t available = _end - _begin;
    if (_scan >= available) return false;
    char* start = _buffer.get() + _begin;
    const void* feed = std::memchr(start + _scan, '\n', available - _scan);
    if (!feed) {
      _scan = available;
      return false;
    }
    line = start;
    length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
    Returned(_begin + length);
    _begin += length + 1;
    _scan = 0;
    return true;
  }
  bool NextSlow(const char*& line, std::size_t& length);
  void Fill();
  // Reads the byte-order mark, if any, and sets the text's form.
  void Start();
  // Up to want bytes of 8-bit text into to; fewer only at the end of the
  // file or on a read error.
  std::size_t Read(char* to, std::size_t want);
  // Up to want bytes from the descriptor (fewer only at its end or on a
  // read error, which is noted), counting them.
  std::size_t ReadFile(void* to, std::size_t want);
  // _nul becomes the first NUL in [from, _end), or kNone.
  void FindNul(std::size_t from);
  // The line [_begin, lineEnd) is being returned.
  void Returned(std::size_t lineEnd) {
    if (_nul < _begin) FindNul(_begin);
    _lineHasNul = _nul < lineEnd;
  }

  int _fd;
  std::unique_ptr<char[]> _buffer;
  std::size_t _capacity;
  std::size_t _begin = 0;    // start of the unreturned bytes
  std::size_t _scan = 0;     // bytes from _begin known to hold no line feed
  std::size_t _end = 0;      // end of the bytes read
  std::size_t _nul = kNone;  // first NUL from the last line returned on, or kNone
  bool _lineHasNul = false;
  bool _started = false;                    // Start has run
  std::unique_ptr<TextEncoding::Utf16Decoder> _utf16;  // set for a UTF-16 file
  std::unique_ptr<char[]> _raw;             // UTF-16 bytes as read, for _utf16
  std::string _staged;                      // 8-bit text not yet handed to the buffer
  std::size_t _stagedUsed = 0;              // bytes of _staged handed over
  std::uint64_t _fileBytes = 0;             // bytes read from the file
  std::uint64_t _expected = 0;              // bytes the file had when opened
  bool _readError = false;                  // a read of the descriptor failed
  bool _eof = false;
  bool _failed = false;
};

}  // namespace WavefrontOBJ

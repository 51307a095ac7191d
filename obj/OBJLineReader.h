#pragma once
// Lines of a text file, read in large chunks. A line ends at a line feed,
// which is not part of it; a carriage return is an ordinary character. A
// last line without a line feed is a line; an empty tail after the last
// line feed is not. Lines of any length are returned whole: a line that
// spans chunks is carried over, and the buffer grows for a line longer
// than a chunk.
#include <cstddef>
#include <cstdio>
#include <memory>

namespace WavefrontOBJ {

class OBJLineReader {
 public:
  static constexpr std::size_t kChunkSize = std::size_t(4) << 20;

  // Borrows file, which stays open and owned by the caller. Allocates the
  // chunk buffer (std::bad_alloc when it cannot).
  explicit OBJLineReader(std::FILE* file, std::size_t chunkSize = kChunkSize);

  // The next line, valid until the next call. False at the end of the file
  // or on a read error (then Failed()). Throws std::bad_alloc when a long
  // line cannot be held.
  bool Next(const char*& line, std::size_t& length);
  bool Failed() const { return _failed; }

 private:
  bool Fill();

  std::FILE* _file;
  std::unique_ptr<char[]> _buffer;
  std::size_t _capacity;
  std::size_t _begin = 0;  // start of the unreturned bytes
  std::size_t _scan = 0;   // bytes from _begin known to hold no line feed
  std::size_t _end = 0;    // end of the bytes read
  bool _eof = false;
  bool _failed = false;
};

}  // namespace WavefrontOBJ

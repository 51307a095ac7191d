#include "obj/OBJTextFile.h"

#include <cstring>
#include <new>

namespace WavefrontOBJ {

OBJTextFile::~OBJTextFile() {
  if (_file) std::fclose(_file);
}

bool OBJTextFile::Open(const char* path) {
  if (!path || _file) return false;
  // Allocated before the file so that a failure here leaves no file behind.
  _buffer.reset(new (std::nothrow) char[kBufferSize]);
  if (!_buffer) return false;
  _file = std::fopen(path, "wb");
  if (!_file) return false;
  // The buffer above is the only one: each flush is one write to the system.
  std::setvbuf(_file, nullptr, _IONBF, 0);
  _used = 0;
  _failed = false;
  return true;
}

void OBJTextFile::Write(const char* text, std::size_t n) {
  while (n > 0) {
    if (_used == kBufferSize) Flush();
    const std::size_t part = n < kBufferSize - _used ? n : kBufferSize - _used;
    std::memcpy(_buffer.get() + _used, text, part);
    _used += part;
    text += part;
    n -= part;
  }
}

void OBJTextFile::Flush() {
  if (!_failed && _used > 0 && (!_file || std::fwrite(_buffer.get(), 1, _used, _file) != _used)) _failed = true;
  _used = 0;
}

bool OBJTextFile::Close() {
  if (!_file) return false;
  Flush();
  const bool closed = std::fclose(_file) == 0;
  _file = nullptr;
  return closed && !_failed;
}

}  // namespace WavefrontOBJ

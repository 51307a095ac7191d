#include "obj/OBJTextFile.h"

#include <cstring>
#include <new>

namespace WavefrontOBJ {

OBJTextFile::~OBJTextFile() {
  if (_file) Close(false);
}

bool OBJTextFile::Open(const char* path) {
  if (!path || _file) return false;
  // Allocated before the file so that a failure here leaves no file behind.
  _buffer.reset(new (std::nothrow) char[kBufferSize]);
  if (!_buffer) return false;
  try {
    _path = path;
  } catch (...) {
    return false;
  }
  // Created only when absent ("x"), so that a failed export knows whether
  // the file is its own to remove; otherwise it is replaced.
  _file = std::fopen(path, "wbx");
  if (!_file) {
    _path.clear();
    _file = std::fopen(path, "wb");
  }
  if (!_file) return false;
  // The buffer above is the only one: each flush is one write to the system.
  std::setvbuf(_file, nullptr, _IONBF, 0);
  _used = 0;
  _failed = false;
  return true;
}

void OBJTextFile::Write(const char* text, std::size_t n) {
  // A piece as large as a quarter of the buffer goes straight to the file,
  // after what is buffered, instead of being copied.
  if (n >= kBufferSize / 4) {
    Flush();
    Put(text, n);
    return;
  }
  while (n > 0) {
    if (_used == kBufferSize) Flush();
    const std::size_t part = n < kBufferSize - _used ? n : kBufferSize - _used;
    std::memcpy(_buffer.get() + _used, text, part);
    _used += part;
    text += part;
    n -= part;
  }
}

void OBJTextFile::Put(const char* text, std::size_t n) {
  if (!_failed && n > 0 && (!_file || std::fwrite(text, 1, n, _file) != n)) _failed = true;
}

void OBJTextFile::Flush() {
  Put(_buffer.get(), _used);
  _used = 0;
}

bool OBJTextFile::Close(bool complete) {
  if (!_file) return false;
  if (complete) Flush();
  const bool closed = std::fclose(_file) == 0;
  _file = nullptr;
  const bool written = complete && closed && !_failed;
  if (!written && !_path.empty()) std::remove(_path.c_str());
  _path.clear();
  return written;
}

}  // namespace WavefrontOBJ

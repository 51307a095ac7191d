#include "obj/OBJTextFile.h"

#include <cstring>
#include <new>

#include "system/platform/Descriptors.h"

namespace WavefrontOBJ {

bool OBJTextFile::Open(const char* path) noexcept {
  if (!path || _open) return false;
  // Allocated before the file so that a failure here leaves nothing made.
  _buffer.reset(new (std::nothrow) char[kBufferSize]);
  if (!_buffer) return false;
  try {
    if (!_save.Open(path)) return false;
  } catch (...) {
    _save.Abandon();
    return false;
  }
  _open = true;
  _used = 0;
  _failed = false;
  return true;
}

void OBJTextFile::Write(const char* text, std::size_t n) {
  // A large piece goes straight to the file, after what is buffered,
  // instead of being copied.
  if (n >= kDirectSize) {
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
  if (_failed || n == 0) return;
  if (!_open || !Sys_WriteDescriptor(_save.Descriptor(), text, n)) _failed = true;
}

void OBJTextFile::Flush() {
  Put(_buffer.get(), _used);
  _used = 0;
}

bool OBJTextFile::Close(bool complete) noexcept {
  if (!_open) return false;
  if (complete) Flush();
  _open = false;
  if (complete && !_failed) return _save.Commit();
  _save.Abandon();
  return false;
}

}  // namespace WavefrontOBJ

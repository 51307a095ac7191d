#include "obj/OBJTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // Created only when absent, so that a failed export knows whether the file
  // is its own to remove. A file already there is written over from the
  // start and cut to the new length at the end: the same bytes as
  // truncating it first, without the kernel freeing its blocks and pages
  // only to hand them out again.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    _path.clear();
    fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd < 0) return false;
  struct stat info;
  _regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  _file = fdopen(fd, "wb");
  if (!_file) {
    close(fd);
    if (!_path.empty()) std::remove(_path.c_str());
    _path.clear();
    return false;
  }
  // The buffer above is the only one: each flush is one write to the system.
  std::setvbuf(_file, nullptr, _IONBF, 0);
  _used = 0;
  _written = 0;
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
  const std::size_t put = _file ? std::fwrite(text, 1, n, _file) : 0;
  _written += put;
  if (put != n) _failed = true;
}

void OBJTextFile::Flush() {
  Put(_buffer.get(), _used);
  _used = 0;
}

bool OBJTextFile::Close(bool complete) {
  if (!_file) return false;
  if (complete) Flush();
  // What was there before beyond the new text goes; after a failure the
  // file holds what was written, as if it had been truncated at the start.
  const bool cut = !_regular || ftruncate(fileno(_file), static_cast<off_t>(_written)) == 0;
  const bool closed = std::fclose(_file) == 0;
  _file = nullptr;
  const bool written = complete && cut && closed && !_failed;
  if (!written && !_path.empty()) std::remove(_path.c_str());
  _path.clear();
  return written;
}

}  // namespace WavefrontOBJ

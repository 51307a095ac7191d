#pragma once
// An output text file for the OBJ writer: lines are assembled in a 1 MiB
// buffer and handed to the file system in large writes, and every write and
// the final close are checked, so a full disk or a failing device makes the
// export fail instead of leaving a short file reported as written.
//
// Usage: Open, then (only after a successful Open) per line Reserve room, fill it and Commit the end (or
// Write whole strings), then Close for the outcome. Nothing is removed on
// failure; what was written stays.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace WavefrontOBJ {

class OBJTextFile {
 public:
  static constexpr std::size_t kBufferSize = std::size_t(1) << 20;

  OBJTextFile() = default;
  // Closes a file still open; its outcome is lost (use Close).
  ~OBJTextFile();
  OBJTextFile(const OBJTextFile&) = delete;
  OBJTextFile& operator=(const OBJTextFile&) = delete;

  // Creates the file or truncates an existing one; false when it cannot be
  // opened for writing (nothing is created then), or path is null.
  bool Open(const char* path);

  // A place for up to n characters (n at most kBufferSize) at the end of the
  // text; fill some of them and pass the end of what was filled to Commit.
  char* Reserve(std::size_t n) {
    if (kBufferSize - _used < n) Flush();
    return _buffer.get() + _used;
  }
  void Commit(const char* end) { _used = static_cast<std::size_t>(end - _buffer.get()); }

  // Appends text of any length.
  void Write(const char* text, std::size_t n);
  void Write(const std::string& text) { Write(text.data(), text.size()); }

  // False once a write has failed; later output is dropped.
  bool ok() const { return !_failed; }

  // Writes what is buffered and closes: true when every write and the close
  // succeeded.
  bool Close();

 private:
  void Flush();

  std::FILE* _file = nullptr;
  std::unique_ptr<char[]> _buffer;
  std::size_t _used = 0;
  bool _failed = false;
};

}  // namespace WavefrontOBJ

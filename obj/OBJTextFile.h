#pragma once
// An output text file for the OBJ writer: text is gathered in a 1 MiB
// buffer, or handed over directly when it comes in large pieces, so the file
// system sees large writes; every write and the final close are checked, so
// a full disk or a failing device makes the export fail instead of leaving a
// short file reported as written.
//
// Usage: Open, then (only after a successful Open) Write the text, then
// Close(true) for the outcome, or Close(false) to give the export up. A file
// that Open created is removed again when the export fails or is given up
// (also when the object is destroyed before Close); a file that was there
// before holds what was written, as if truncated when opened.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace WavefrontOBJ {

class OBJTextFile {
 public:
  static constexpr std::size_t kBufferSize = std::size_t(1) << 20;
  // Text of at least this many bytes is written without a copy.
  static constexpr std::size_t kDirectSize = std::size_t(32) << 10;

  OBJTextFile() = default;
  // As Close(false) for a file still open.
  ~OBJTextFile();
  OBJTextFile(const OBJTextFile&) = delete;
  OBJTextFile& operator=(const OBJTextFile&) = delete;

  // Creates the file or opens an existing one to be replaced; false when it
  // cannot be opened for writing (nothing is created then), or path is null.
  bool Open(const char* path);

  // Appends text of any length.
  void Write(const char* text, std::size_t n);
  void Write(const std::string& text) { Write(text.data(), text.size()); }

  // False once a write has failed; later output is dropped.
  bool ok() const { return !_failed; }

  // Writes what is buffered (when complete) and closes: true when the
  // export was complete and every write and the close succeeded. Otherwise
  // a file that Open created is removed.
  bool Close(bool complete);

 private:
  void Flush();
  void Put(const char* text, std::size_t n);

  std::FILE* _file = nullptr;
  std::string _path;      // of a file that Open created, else empty
  std::unique_ptr<char[]> _buffer;
  std::size_t _used = 0;
  std::uint64_t _written = 0;  // bytes the file has taken
  bool _regular = false;       // a regular file, cut to _written when closed
  bool _failed = false;
};

}  // namespace WavefrontOBJ

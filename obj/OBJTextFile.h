#pragma once
// An output text file for the OBJ writer: text is gathered in a 1 MiB
// buffer, or handed over directly when it comes in large pieces, so the file
// system sees large writes; every write and the final close are checked, so
// a full disk or a failing device makes the export fail instead of leaving a
// short file reported as written.
//
// Usage: Open, then (only after a successful Open) Write the text, then
// Close(true) for the outcome, or Close(false) to give the export up. A
// regular file is saved whole or not at all (Sys_FileSave): the text goes to
// a temporary beside it that replaces it only when the export is complete,
// so a failed or abandoned export (also one whose object is destroyed
// before Close) leaves the file that was there as it was, or no file. A
// FIFO or a device is written directly.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "system/platform/FileSave.h"

namespace WavefrontOBJ {

class OBJTextFile {
 public:
  static constexpr std::size_t kBufferSize = std::size_t(1) << 20;
  // Text of at least this many bytes is written without a copy.
  static constexpr std::size_t kDirectSize = std::size_t(32) << 10;

  // Starts the export to path; false when it cannot be written (nothing is
  // made then), or path is null.
  bool Open(const char* path) noexcept;

  // The target is written directly (a FIFO, a device): what was written
  // stays written even when the export fails.
  bool Direct() const { return _save.Direct(); }

  // Appends text of any length.
  void Write(const char* text, std::size_t n);
  void Write(const std::string& text) { Write(text.data(), text.size()); }

  // False once a write has failed; later output is dropped.
  bool ok() const { return !_failed; }

  // Writes what is buffered (when complete) and closes: true when the
  // export was complete and every write, the close and the replacement
  // succeeded. Otherwise the target is left as it was.
  bool Close(bool complete) noexcept;

 private:
  void Flush();
  void Put(const char* text, std::size_t n);

  Sys_FileSave _save;
  std::unique_ptr<char[]> _buffer;
  std::size_t _used = 0;
  bool _open = false;
  bool _failed = false;
};

}  // namespace WavefrontOBJ

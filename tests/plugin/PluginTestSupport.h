#pragma once
// Helpers of the plug-in tests: a temporary folder for the files a test
// writes, and an output buffer that tells whether the library wrote to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/plugin/PluginLibrary.h"

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "harlune-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  // Writes bytes to the file name in this folder and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = Path(name);
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    if (!out) ADD_FAILURE() << "cannot write " << file;
    return file;
  }

 private:
  std::string path_;
};

// An output buffer filled with a byte that is never NUL: a NUL in it means
// the library wrote a text.
class OutputBuffer {
 public:
  explicit OutputBuffer(std::size_t size = 1 << 16) : bytes_(size, kSentinel) {}

  char* data() { return bytes_.data(); }
  bool Written() const { return std::memchr(bytes_.data(), '\0', bytes_.size()) != nullptr; }
  std::string Text() const { return Written() ? std::string(bytes_.data()) : std::string(); }
  void Reset() { std::fill(bytes_.begin(), bytes_.end(), kSentinel); }

 private:
  static constexpr char kSentinel = '\x5A';
  std::vector<char> bytes_;
};

// The library with the plug-in functions called by name.
inline float Call(const char* name, const char* text = nullptr, double value = 0.0, char* output = nullptr,
                  void* hostData = nullptr) {
  return PluginLibrary::Get().Call(name, text, value, output, hostData);
}

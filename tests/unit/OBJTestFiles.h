#pragma once
// Helpers of the OBJ reader tests: a scratch folder per test, files written
// into it, and reading text into a fresh model as the plug-in does.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "obj/OBJModel.h"
#include "obj/OBJReadText.h"

namespace OBJTest {

// A folder of its own for the running test, removed when done.
class ScratchDir {
 public:
  ScratchDir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    _path = std::filesystem::temp_directory_path() /
            ("harlune_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
             std::to_string(static_cast<long>(::getpid())));
    std::filesystem::remove_all(_path);
    std::filesystem::create_directories(_path);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  // Path of name inside the folder, as text ending in the name.
  std::string operator/(const std::string& name) const { return (_path / name).string(); }
  // Writes bytes to name and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = *this / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }

 private:
  std::filesystem::path _path;
};

struct Loaded {
  bool ok = false;
  std::unique_ptr<WavefrontOBJ::OBJModel> model;
  WavefrontOBJ::OBJModel* operator->() const { return model.get(); }
};

// Reads text into a fresh small model; path names the messages and the
// folder of any material library.
inline Loaded ReadText(const std::string& text, bool strict = false, const std::string& path = "m.obj") {
  Loaded r;
  r.model = std::make_unique<WavefrontOBJ::OBJModel>(true);
  r.ok = WavefrontOBJ::ReadOBJText(*r.model, text.data(), text.size(), path, strict);
  return r;
}

inline Loaded ReadFile(const std::string& path, bool strict = false) {
  Loaded r;
  r.model = std::make_unique<WavefrontOBJ::OBJModel>(true);
  r.ok = r.model->read(path, strict);
  return r;
}

}  // namespace OBJTest

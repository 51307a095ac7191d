#pragma once
// Helpers of the file layer tests: a scratch folder under the temporary
// folder, whole-file reads and writes that bypass the layer, a fixture that
// leaves the pool empty after every test, and a child process for the cases
// that need a resource limit or an unprivileged user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "system/Files.h"
#include "tests/unit/ScratchDir.h"

namespace filetest {

using ScratchDir = TestSupport::ScratchDir;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline FileSpec* Record(void* handle) { return static_cast<FileSpec*>(handle); }

// Every test starts and ends with an empty pool; a test that fails half-way
// does not leave open records to the next one.
class FileLayer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(_openFilesCount, 0); }
  void TearDown() override {
    for (FileSpec& record : _fileSpec) {
      if (record.inUse) Sys_FileClose(&record, false);
    }
    EXPECT_EQ(_openFilesCount, 0);
  }
  ScratchDir dir_;
};

// Runs body in a forked child and returns its exit code (the body's result),
// or -1 when the child did not exit normally. A body reports the number of
// the first check that failed, 0 when all held.
inline int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit code of a child that could not drop its privileges.
constexpr int kCannotDrop = 77;
constexpr uid_t kNobody = 65534;

// Permission checks do not apply to root: a child running as root becomes
// an unprivileged user before the body runs. folder is handed to that user.
inline int RunUnprivileged(const std::string& folder, const std::function<int()>& body) {
  if (geteuid() == 0 && chown(folder.c_str(), kNobody, kNobody) != 0) return kCannotDrop;
  return RunInChild([&] {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return kCannotDrop;
    return body();
  });
}

}  // namespace filetest

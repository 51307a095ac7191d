// Sys_FileReadAt, the file layer's read at an offset for the threads of one
// call: the handle's position stays where it was, a read past the end is
// short, and threads may read one handle at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "system/Files.h"
#include "system/Internal.h"
#include "tests/unit/FileTestSupport.h"

namespace {

using FileReadAt = filetest::FileLayer;

TEST_F(FileReadAt, LeavesThePositionAndIsShortAtTheEnd) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes.push_back(char(i * 7 + i / 256));
  const std::string path = dir_.Write("f.bin", bytes);
  void* file = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(Sys_FileSeek(file, 10, false), 10);
  char out[16];
  EXPECT_EQ(Sys_FileReadAt(file, out, 16, 5000), 16);
  EXPECT_EQ(std::string(out, 16), bytes.substr(5000, 16));
  EXPECT_EQ(Sys_FileReadAt(file, out, 16, 99990), 10);
  EXPECT_EQ(std::string(out, 10), bytes.substr(99990));
  EXPECT_EQ(Sys_FileReadAt(file, out, 16, 100000), 0);
  EXPECT_EQ(Sys_FileReadAt(file, out, 16, -1), 0);
  EXPECT_EQ(Sys_FileReadAt(file, out, 0, 0), 0);
  EXPECT_EQ(Sys_FileGetPos(file), 10);
  EXPECT_EQ(Sys_FileRead(file, out, 4), 4);
  EXPECT_EQ(std::string(out, 4), bytes.substr(10, 4));

  // Four threads, each its own stretch of the file, at once.
  std::vector<std::string> read(4, std::string(25000, '\0'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int at = 0; at < 25000; at += 1000) Sys_FileReadAt(file, &read[t][at], 1000, t * 25000 + at);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(read[t], bytes.substr(t * 25000, 25000)) << t;
  Sys_FileClose(file, false);
  EXPECT_EQ(Sys_FileReadAt(file, out, 16, 0), 0) << "a closed handle reads nothing";
}

}  // namespace

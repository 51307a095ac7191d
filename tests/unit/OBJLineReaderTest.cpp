#include "obj/OBJLineReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "obj/OBJReadText.h"

namespace {

using WavefrontOBJ::OBJLineReader;

std::vector<std::string> SplitInMemory(const std::string& text) {
  std::vector<std::string> lines;
  WavefrontOBJ::ReadText::ForEachLine(text.data(), text.size(), [&](const char* p, std::size_t n) {
    lines.emplace_back(p, n);
    return true;
  });
  return lines;
}

std::vector<std::string> SplitFromFile(int fd, std::size_t chunk, bool& failed) {
  OBJLineReader reader(fd, chunk);
  std::vector<std::string> lines;
  const char* line;
  std::size_t length;
  while (reader.Next(line, length)) lines.emplace_back(line, length);
  failed = reader.Failed();
  return lines;
}

// Lines spanning chunk borders, lines longer than a chunk, empty lines,
// carriage returns and a missing last line feed, at many chunk sizes.
TEST(OBJLineReader, ChunkBordersNeverChangeTheLines) {
  const std::string texts[] = {
      "", "\n", "\n\n", "a", "a\n", "ab\r\ncd\r\n\r\n", "one\ntwo\nthree",
      "x\n" + std::string(100, 'y') + "\n\nz" + std::string(37, 'w') + "\n" + std::string(64, '\n') + "end",
  };
  for (const std::string& text : texts) {
    const std::vector<std::string> want = SplitInMemory(text);
    for (std::size_t chunk : {1u, 2u, 3u, 5u, 7u, 16u, 64u, 1000u}) {
      std::FILE* f = std::tmpfile();
      ASSERT_NE(f, nullptr);
      std::fwrite(text.data(), 1, text.size(), f);
      std::rewind(f);
      bool failed = true;
      EXPECT_EQ(SplitFromFile(fileno(f), chunk, failed), want) << "chunk " << chunk << " text " << text;
      EXPECT_FALSE(failed);
      std::fclose(f);
    }
  }
  EXPECT_EQ(SplitInMemory("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
}

// The NUL flag of each line, searched per chunk, equals a search of the line,
// wherever the NUL bytes fall against the chunk borders.
TEST(OBJLineReader, NulFlagMatchesTheLine) {
  const std::string text = std::string("ab\0c\nxyz\n\0\n\nlong line here\nq\0\0r\nend\0", 36);
  for (std::size_t chunk : {1u, 2u, 3u, 4u, 5u, 8u, 13u, 64u}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    OBJLineReader reader(fileno(f), chunk);
    const char* line;
    std::size_t length;
    int lines = 0;
    while (reader.Next(line, length)) {
      ++lines;
      EXPECT_EQ(reader.LineHasNul(), std::memchr(line, '\0', length) != nullptr)
          << "chunk " << chunk << " line " << lines;
    }
    EXPECT_EQ(lines, 7);
    std::fclose(f);
  }
}

// A descriptor that fails after its first bytes (a non-blocking pipe whose
// writer is still there: EAGAIN): the lines before the failure come out,
// then the reader reports the failure instead of an end.
TEST(OBJLineReader, ReadErrorIsNotAnEnd) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  const char text[] = "v 1 2 3\nv 4 5";
  ASSERT_EQ(write(ends[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  bool failed = false;
  EXPECT_EQ(SplitFromFile(ends[0], 4, failed), (std::vector<std::string>{"v 1 2 3"}));
  EXPECT_TRUE(failed);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace

#include "obj/OBJLineReader.h"

#include <gtest/gtest.h>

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

std::vector<std::string> SplitFromFile(std::FILE* file, std::size_t chunk, bool& failed) {
  OBJLineReader reader(file, chunk);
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
      EXPECT_EQ(SplitFromFile(f, chunk, failed), want) << "chunk " << chunk << " text " << text;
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
    OBJLineReader reader(f, chunk);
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

// A stream that fails after its first bytes: the lines before the failure
// come out, then the reader reports the failure instead of an end.
TEST(OBJLineReader, ReadErrorIsNotAnEnd) {
  struct Source {
    const char* text = "v 1 2 3\nv 4 5";
    std::size_t given = 0;
  } source;
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
    auto* s = static_cast<Source*>(cookie);
    const std::size_t left = std::strlen(s->text) - s->given;
    if (left == 0) return -1;
    const std::size_t n = size < left ? size : left;
    std::memcpy(buffer, s->text + s->given, n);
    s->given += n;
    return static_cast<ssize_t>(n);
  };
  std::FILE* f = fopencookie(&source, "r", io);
  ASSERT_NE(f, nullptr);
  bool failed = false;
  EXPECT_EQ(SplitFromFile(f, 4, failed), (std::vector<std::string>{"v 1 2 3"}));
  EXPECT_TRUE(failed);
  std::fclose(f);
}

}  // namespace

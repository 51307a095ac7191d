/*
 * Cuts text into chunks of whole lines, counts each chunk's elements, and hands the text's pages
 * back as readers finish. ScanChunk writes only to its own Chunk, so different chunks can be
 * scanned at the same time, and its counts start from zero in each. A chunk it marks as not plain
 * may hold partial counts, since the scan stops there. TextRelease works from the same chunk
 * bounds and counts down atomically, so whichever thread finishes last does the release.
 */
#include "obj/OBJReadChunks.h"

#include <algorithm>
#include <cstring>

#include "obj/OBJTextScan.h"
#include "system/LargeBlocks.h"

namespace WavefrontOBJ {
namespace OBJParse {
namespace {

using namespace TextScan;

// Keeping positions only: what the face line whose corners are [first, end)
// needs, or that it is not plain (a last line without a line feed is left
// to the parse: the quick scanners stop at a line feed).
void ProveFace(Chunk& c, const char* first, const char* end, bool fed) {
  OBJTextParser::FaceNeeds needs;
  if (!fed || !OBJTextParser::PlainFace(first, end, needs)) {
    c.facesPlain = false;
    return;
  }
  // With 10 positions counted so far in the chunk, a line whose largest vertex index is 12 needs 2
  // from before it. A line satisfied within the chunk gives zero or less, which the maximum drops.
  c.needPositions = std::max(c.needPositions, std::int64_t(needs.vertex) - c.positions);
  c.needCoordinates = std::max(c.needCoordinates, std::int64_t(needs.texture) - c.coordinates);
  c.needNormals = std::max(c.needNormals, std::int64_t(needs.normal) - c.normals);
}

}  // namespace

std::vector<Chunk> CutIntoChunks(const char* data, std::size_t size, std::size_t chunkBytes) {
  constexpr std::size_t kMaxChunks = 4096;
  // Keeps the result to kMaxChunks: each chunk but the last is longer than chunkBytes, as its cut
  // follows a feed at or past the target. For 1 GiB, 64 KiB becomes 256 KiB.
  if (chunkBytes < size / kMaxChunks) chunkBytes = size / kMaxChunks;
  if (chunkBytes == 0) chunkBytes = 1;
  std::vector<Chunk> chunks;
  const char* const end = data + size;
  for (const char* begin = data; begin < end;) {
    const char* cut = end;
    if (static_cast<std::size_t>(end - begin) > chunkBytes) {
      const char* target = begin + chunkBytes;
      const void* feed = std::memchr(target, '\n', static_cast<std::size_t>(end - target));
      if (feed) cut = static_cast<const char*>(feed) + 1;
    }
    Chunk c;
    c.begin = begin;
    c.end = cut;
    chunks.push_back(std::move(c));
    begin = cut;
  }
  return chunks;
}

void ScanChunk(Chunk& c, bool proveFaces) noexcept {
  c.facesPlain = proveFaces;
  try {
    const std::size_t size = static_cast<std::size_t>(c.end - c.begin);
    if (std::memchr(c.begin, '\0', size)) {
      c.plain = false;
      return;
    }
    for (const char* p = c.begin; p < c.end;) {
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(c.end - p)));
      const char* const s = p;
      const char* const lineEnd = feed ? feed : c.end;
      const std::size_t n = static_cast<std::size_t>(lineEnd - s);
      p = feed ? feed + 1 : c.end;
      if (n == 0) continue;
      switch (Lower(s[0])) {
        case '#':
        case 'o':
        case ' ':
          break;
        case 'v': {
          const char second = n > 1 ? Lower(s[1]) : '\0';
          ++(second == 'n' ? c.normals : second == 't' ? c.coordinates : c.positions);
          break;
        }
        case 'f': {
          const char* const first = SkipSpace(s + 1, lineEnd);
          if (first == lineEnd) break;  // no corner: no face
          ++c.faces;
          if (c.facesPlain) ProveFace(c, first, lineEnd, feed != nullptr);
          break;
        }
        case 'm':
        case 'u':
          if (!OBJTextParser::Keyword(s, n, Lower(s[0]) == 'm' ? "mtllib" : "usemtl")) {
            c.plain = false;
            return;
          }
          // Keeps a pointer into the text, so these pages must stay until the replay has read the
          // line.
          c.sparse.push_back({s, n, c.faces});
          break;
        case 'g':
        case 's':
          c.sparse.push_back({s, n, c.faces});
          break;
        default:
          c.plain = false;
          return;
      }
    }
  } catch (...) {
    // Growing sparse can throw, and an exception leaving a noexcept function would end the
    // process.
    c.plain = false;
  }
}

TextRelease::TextRelease(const char* data, std::size_t size, const std::vector<Chunk>& chunks, TextPages pages,
                         std::uint8_t readers)
    : _data(data), _size(size), _chunks(chunks), _pages(pages) {
  if (_pages == TextPages::Borrowed) return;
  _readers.reset(new std::atomic<std::uint8_t>[chunks.size()]);
  for (std::size_t i = 0; i < chunks.size(); ++i) _readers[i] = readers;
  if (_pages != TextPages::OwnHuge) return;
  const std::size_t hugePages = (size - 1) / LargeBlocks::kHugePage + 1;
  _chunksOnPage.reset(new std::atomic<std::uint32_t>[hugePages]);
  for (std::size_t h = 0; h < hugePages; ++h) _chunksOnPage[h] = 0;
  for (const Chunk& c : chunks) {
    // The last byte decides the last page: a chunk from 1 MiB to 4 MiB counts on pages 0 and 1,
    // not 2.
    for (std::size_t h = PageOf(c.begin); h <= PageOf(c.end - 1); ++h) ++_chunksOnPage[h];
  }
}

void TextRelease::Done(std::size_t i) {
  // fetch_sub returns the count before subtracting, so 1 means the last reader; each reader must
  // report a chunk only once.
  if (_pages == TextPages::Borrowed || _readers[i].fetch_sub(1) != 1) return;
  const Chunk& c = _chunks[i];
  if (_pages == TextPages::Own) {
    LargeBlocks::ReleasePages(c.begin, c.end);
    return;
  }
  for (std::size_t h = PageOf(c.begin); h <= PageOf(c.end - 1); ++h) {
    if (_chunksOnPage[h].fetch_sub(1) != 1) continue;
    const std::size_t first = h * LargeBlocks::kHugePage;
    // The last huge page may reach past the text: with 5 MiB, page 2 starts at 4 MiB and only 1
    // MiB is released.
    const std::size_t length = std::min(LargeBlocks::kHugePage, LargeBlocks::Rounded(_size) - first);
    LargeBlocks::ReleasePages(_data + first, _data + first + length);
  }
}

std::size_t TextRelease::PageOf(const char* p) const {
  return static_cast<std::size_t>(p - _data) / LargeBlocks::kHugePage;
}

}  // namespace OBJParse
}  // namespace WavefrontOBJ

#pragma once
// The chunks of the parallel read (OBJModelReadParallel.cpp): a window of
// text cut at line feeds, the first scan of each chunk (its counts, its
// sparse lines, whether the one-pass reader would read it without a word)
// and the release of the text's pages as the chunks are done with.
// Internal to the library.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "obj/OBJTextParser.h"

namespace WavefrontOBJ {
namespace OBJParse {

struct SparseLine {
  const char* text;
  std::size_t length;
  std::uint32_t facesBefore;  // faces of the chunk before the line
};

struct Chunk {
  const char* begin;
  const char* end;  // after a line feed, or the end of the text
  // The first scan.
  std::uint32_t positions = 0, coordinates = 0, normals = 0, faces = 0;
  std::vector<SparseLine> sparse;
  bool plain = true;  // no line that the one-pass reader would report or stop at
  // Keeping positions only: every face line is one that PlainFace proves
  // (once the placement has checked what they need), and the most they need
  // of the elements before the chunk: a line's largest index of a kind less
  // the elements of that kind before it in the chunk.
  bool facesPlain = false;
  std::int64_t needPositions = 0, needCoordinates = 0, needNormals = 0;
  // The placement.
  std::uint32_t positionBase = 0, coordinateBase = 0, normalBase = 0, faceBase = 0;
  // The replay's: read by the face pass only once the replay is past the
  // chunk (Progress::replayed).
  SparseState start;
  std::vector<SparseState> states;  // after each sparse line
  bool written = false;             // the chunk's passes went as the scan expected
};

// Cuts [data, data + size) into about size / chunkBytes chunks at line feeds.
std::vector<Chunk> CutIntoChunks(const char* data, std::size_t size, std::size_t chunkBytes);

// The first scan: a line's kind as OBJTextParser::Line dispatches it; with
// proveFaces (keeping positions only), the face lines proven as well.
void ScanChunk(Chunk& c, bool proveFaces) noexcept;

// Whose the text's memory is: the caller's, or the read's own anonymous
// memory (FileWindow), whose pages go back to the kernel once the chunks on
// them are done, so that the text does not add to the peak: a chunk's whole
// small pages with the chunk, a huge page (OwnHuge: on 2 MiB boundaries
// from the window's start on) once every chunk on it is done, so that it
// goes back whole instead of split.
enum class TextPages { Borrowed, Own, OwnHuge };

// Gives a window's pages back as TextPages says. A chunk is done once each
// of its readers after the first scan has finished with it: the face pass
// (which comes after the vector pass and after the replay of the chunk) or,
// keeping positions only, both the one pass and the replay, which run side
// by side.
class TextRelease {
 public:
  // readers: of each chunk, after the first scan.
  TextRelease(const char* data, std::size_t size, const std::vector<Chunk>& chunks, TextPages pages,
              std::uint8_t readers);
  // One reader is done with chunk i.
  void Done(std::size_t i);

 private:
  std::size_t PageOf(const char* p) const;

  const char* const _data;
  const std::size_t _size;
  const std::vector<Chunk>& _chunks;
  const TextPages _pages;
  std::unique_ptr<std::atomic<std::uint8_t>[]> _readers;       // of each chunk, still to finish
  std::unique_ptr<std::atomic<std::uint32_t>[]> _chunksOnPage;  // not yet done, on each huge page
};

}  // namespace OBJParse
}  // namespace WavefrontOBJ

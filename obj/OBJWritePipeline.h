#pragma once
// The writer's pipeline: an export cut into pieces of text that worker
// threads format ahead into buffers of their own, while the calling thread
// writes them to the file in order. At most a window of pieces is held at a
// time, so the memory an export takes does not grow with the model.
#include <cstddef>
#include <functional>

#include "obj/OBJTextFile.h"
#include "obj/OBJTextFormat.h"

namespace WavefrontOBJ {

// format(i, text) appends piece i's text to text (empty when called) and
// returns false to give the export up; it is called once per piece, from
// any of the threads, for several pieces at once.
using OBJPieceFormat = std::function<bool(std::size_t piece, OBJTextBuffer& text)>;

// Writes pieces 0 .. count - 1 to out (open) in order, formatted on up to
// threads threads, the calling thread among them, which writes them; at
// most 2 * threads pieces are held at a time. Whatever number of threads
// starts, down to the calling thread alone, every piece is formatted and
// written, and the bytes are the same. True when every piece was formatted
// and written; false when a format gave up or threw, or a write failed
// (out.ok()). All threads are joined before it returns.
bool WritePieces(OBJTextFile& out, std::size_t count, unsigned threads, const OBJPieceFormat& format) noexcept;

}  // namespace WavefrontOBJ

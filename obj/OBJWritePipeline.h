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

// check(i) is true when piece i may be written; open() opens out and is true
// when it did.
using OBJPieceCheck = std::function<bool(std::size_t piece)>;
using OBJPieceOpen = std::function<bool()>;

// Writes pieces 0 .. count - 1 to out in order, formatted on up to threads
// threads while the calling thread writes, at most 2 * threads pieces ahead
// of the one being written; with one thread, each piece is formatted and
// then written. Before the first byte is written, check (when given) is
// called for every piece on the same threads, and then open on the calling
// thread: a piece that fails the check, or an open that fails, gives the
// export up with nothing opened or written (pieces may be formatted
// meanwhile). True when every piece was formatted and written; false when a
// check, open or format gave up or threw, or a write failed (out.ok()). All
// threads are joined before it returns.
bool WritePieces(OBJTextFile& out, std::size_t count, unsigned threads, const OBJPieceFormat& format,
                 const OBJPieceCheck& check, const OBJPieceOpen& open) noexcept;

}  // namespace WavefrontOBJ

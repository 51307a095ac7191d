#pragma once
// The lines of the OBJ writer, formatted into a buffer of their own: vector
// lines, face lines and tagged text lines, with numbers from OBJNumberFormat.
// Each writer thread fills its own buffer, so nothing here is shared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "obj/OBJBasic.h"
#include "obj/OBJBlockArray.h"
#include "obj/OBJVectorArray.h"

namespace WavefrontOBJ {

// Text that grows as lines are added; its storage is kept when cleared, so a
// buffer used for piece after piece allocates only while it grows. It may
// start in storage of the caller's (UseStorage), which it outgrows into an
// allocation of its own. Growing throws std::bad_alloc when memory is short.
class OBJTextBuffer {
 public:
  const char* data() const { return _text; }
  std::size_t size() const { return _size; }
  void clear() { _size = 0; }

  // Empties the buffer and has it write into storage, capacity bytes that
  // the caller keeps while the buffer is in use.
  void UseStorage(char* storage, std::size_t capacity);

  // A place for up to n characters at the end of the text; fill some of them
  // and pass the end of what was filled to Commit.
  char* Reserve(std::size_t n) {
    if (_capacity - _size < n) Grow(n);
    return _text + _size;
  }
  void Commit(const char* end) { _size = static_cast<std::size_t>(end - _text); }
  void Append(const char* text, std::size_t n);

 private:
  void Grow(std::size_t n);

  char* _text = nullptr;           // _owned's or the caller's storage
  std::unique_ptr<char[]> _owned;
  std::size_t _size = 0;
  std::size_t _capacity = 0;
};

// Calls visit(elements, n, index) for each part of [first, first + count)
// of a block array that one block holds, in order, index being that of
// elements[0]: a walk along them divides by the block size once per block
// instead of once per element.
template <typename T, typename Visit>
void ForEachBlockPart(const OBJBlockArray<T>& array, std::uint32_t first, std::uint32_t count, Visit&& visit) {
  std::uint32_t block = first / array._blockSize;
  std::uint32_t slot = first % array._blockSize;
  while (count > 0) {
    const std::uint32_t n = array._blockSize - slot < count ? array._blockSize - slot : count;
    visit(static_cast<const T*>(array._blocks[block] + slot), n, first);
    first += n;
    count -= n;
    ++block;
    slot = 0;
  }
}

// tag + text + a line feed ("g " + name).
void PutLine(OBJTextBuffer& out, const char* tag, const std::string& text);

// "v x y z \n" (or "vt ", "vn ") for vectors first .. first + count - 1.
void PutVectors(OBJTextBuffer& out, const char* tag, const OBJVectorArray& vectors, std::uint32_t first,
                std::uint32_t count);

// "f" and the corners, 1-based. With references the texture and normal
// indices follow as the face's flags say (v/t, v/t/n, v//n); without, each
// corner is its vertex index less base.
void PutFace(OBJTextBuffer& out, const OBJFace& face, bool references, std::uint32_t base);

}  // namespace WavefrontOBJ

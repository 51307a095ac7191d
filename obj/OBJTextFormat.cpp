/*
 * Formats lines in place at the end of an OBJTextBuffer: room for the longest possible line is
 * reserved, filled through a raw pointer, and the end actually reached is committed. Growing moves
 * the text, so a pointer from Reserve is good only until the next Reserve.
 */
#include "obj/OBJTextFormat.h"

#include <cstring>

#include "obj/OBJNumberFormat.h"

namespace WavefrontOBJ {

void OBJTextBuffer::UseStorage(char* storage, std::size_t capacity) {
  _owned.reset();
  _text = storage;
  _size = 0;
  _capacity = capacity;
}

void OBJTextBuffer::Grow(std::size_t n) {
  // Doubles until the free part holds n: with 4000 of 4096 used and n = 5000, 8192 leaves 4192, so
  // 16384 is taken.
  std::size_t capacity = _capacity < 4096 ? 4096 : _capacity;
  while (capacity - _size < n) capacity *= 2;
  std::unique_ptr<char[]> text(new char[capacity]);
  // Copied before _owned is replaced, which frees the old block if _text lies in it.
  if (_size > 0) std::memcpy(text.get(), _text, _size);
  _owned = std::move(text);
  _text = _owned.get();
  _capacity = capacity;
}

void OBJTextBuffer::Append(const char* text, std::size_t n) {
  char* p = Reserve(n);
  std::memcpy(p, text, n);
  Commit(p + n);
}

void PutLine(OBJTextBuffer& out, const char* tag, const std::string& text) {
  const std::size_t tagLength = std::strlen(tag);
  char* p = out.Reserve(tagLength + text.size() + 1);
  std::memcpy(p, tag, tagLength);
  p += tagLength;
  std::memcpy(p, text.data(), text.size());
  p += text.size();
  *p++ = '\n';
  out.Commit(p);
}

void PutVectors(OBJTextBuffer& out, const char* tag, const OBJVectorArray& vectors, std::uint32_t first,
                std::uint32_t count) {
  const std::size_t tagLength = std::strlen(tag);
  const std::size_t lineRoom = tagLength + 3 * (kMaxNumberText + 1) + 1;
  ForEachBlockPart(vectors, first, count, [&](const OBJVector* part, std::uint32_t n, std::uint32_t) {
    for (const OBJVector* v = part; v < part + n; ++v) {
      char* p = out.Reserve(lineRoom);
      std::memcpy(p, tag, tagLength);
      p += tagLength;
      p = PutSpacedFloats(p, v->x, v->y, v->z);
      *p++ = '\n';
      out.Commit(p);
    }
  });
}

void PutFace(OBJTextBuffer& out, const OBJFace& face, bool references, std::uint32_t base) {
  const std::uint32_t n = face.cornerCount();
  const bool texture = references && face._hasTexture;
  const bool normal = references && face._hasNormal;
  // The 2 covers "f" and the line feed; a corner has at most three numbers and three separators.
  char* p = out.Reserve(2 + n * 3 * (kMaxNumberText + 1));
  *p++ = 'f';
  // With base 5, index 7 is written as 3; the wrap cancels out. Texture and normal indices ignore
  // base.
  const std::uint32_t add = 1 - base;  // 1-based, less base (modulo 2^32)
  if (!texture && !normal) {
    for (const std::uint32_t* v = face._vertexIndices; v < face._vertexIndices + n; ++v) {
      *p = ' ';
      p = PutUnsigned(p + 1, *v + add);
    }
  } else {
    for (std::uint32_t c = 0; c < n; ++c) {
      *p = ' ';
      p = PutUnsigned(p + 1, face._vertexIndices[c] + add);
      if (texture) {
        *p = '/';
        p = PutUnsigned(p + 1, face._textureIndices[c] + 1);
      }
      if (normal) {
        // Without a texture index both slashes are written, giving v//n.
        if (!texture) *p++ = '/';
        *p = '/';
        p = PutUnsigned(p + 1, face._normalIndices[c] + 1);
      }
    }
  }
  *p++ = '\n';
  out.Commit(p);
}

}  // namespace WavefrontOBJ

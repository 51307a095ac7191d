/*
 * Manages the overflow chains of the stored lists, which the base class's block handling leaves
 * alone.
 */
#include "obj/OBJLinkArray.h"

namespace WavefrontOBJ {

OBJLinkArray::~OBJLinkArray() {
  // Runs before the base destructor frees the blocks, while the lists can still be read.
  for (std::uint32_t i = 0; i < _count; ++i) (*this)[i].FreeChain();
}

bool OBJLinkArray::reserve(std::uint32_t n) {
  if (_count != 0) return false;
  // Rounds up without overflowing: 9 lists in blocks of 4 give 2 + 1 = 3.
  const std::uint32_t blocks = n / _blockSize + (n % _blockSize != 0);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    if (!AddBlock()) return false;
  }
  _count = n;
  return true;
}

bool OBJLinkArray::push_back(const OBJLinks& list) {
  OBJLinks* tail = Append();
  if (!tail) return false;
  for (const OBJLinks* node = &list; node; node = node->_next) {
    const std::uint32_t n = node->_count < OBJLinks::kNodeSize ? node->_count : OBJLinks::kNodeSize;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!AppendToLinkTail(tail, node->_faces[i])) return false;
    }
  }
  return true;
}

}  // namespace WavefrontOBJ

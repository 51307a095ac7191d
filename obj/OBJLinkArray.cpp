#include "obj/OBJLinkArray.h"

namespace WavefrontOBJ {

OBJLinkArray::~OBJLinkArray() {
  for (std::uint32_t i = 0; i < _count; ++i) (*this)[i].FreeChain();
}

bool OBJLinkArray::reserve(std::uint32_t n) {
  if (_count != 0) return false;
  const std::uint32_t blocks = n / _blockSize + (n % _blockSize != 0);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    if (!AddBlock()) return false;
  }
  _count = n;
  return true;
}

bool OBJLinkArray::push_back(const OBJLinks& list) {
  OBJLinks* slot = Append();
  if (!slot) return false;
  for (std::uint32_t i = 0, n = list.size(); i < n; ++i) {
    if (!slot->push_back(list[i])) return false;
  }
  return true;
}

}  // namespace WavefrontOBJ

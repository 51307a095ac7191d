#include "obj/OBJBlockArray.h"

#include <cstdlib>
#include <new>

#include "obj/OBJBasic.h"

namespace WavefrontOBJ {

// Blocks are zero-filled: large ones come as fresh zero pages from the
// kernel at no extra cost, and faces rely on unused corner slots being 0.
template <typename T>
bool OBJBlockArray<T>::AddBlock() {
  void* raw = std::calloc(_blockSize, sizeof(T));
  if (!raw) return false;
  try {
    _blocks.push_back(static_cast<T*>(raw));
  } catch (const std::bad_alloc&) {
    std::free(raw);
    return false;
  }
  ++_lastBlock;
  return true;
}

template <typename T>
void OBJBlockArray<T>::FreeBlock(T* block) {
  std::free(block);
}

template class OBJBlockArray<OBJVector>;
template class OBJBlockArray<OBJFace>;
template class OBJBlockArray<OBJLinks>;

}  // namespace WavefrontOBJ

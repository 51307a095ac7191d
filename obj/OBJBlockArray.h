#pragma once
// Storage shared by the block arrays: elements in fixed-size blocks that are
// allocated on demand and never move, so a reference to an element stays
// valid while more are appended. Not copyable; allocation failure is
// reported by results, never thrown.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../system/Export.h"

namespace WavefrontOBJ {

template <typename T>
class HARLUNE_EXPORT OBJBlockArray {
 public:
  std::uint32_t _blockSize;    // elements per block, never 0
  std::uint32_t _count = 0;    // elements stored
  std::int32_t _lastBlock = -1;
  std::vector<T*> _blocks;     // each an allocation of _blockSize elements, zero-filled (see Resize)

  explicit OBJBlockArray(std::uint32_t blockSize) : _blockSize(blockSize ? blockSize : 1) {}
  ~OBJBlockArray() { FreeBlocks(); }
  OBJBlockArray(const OBJBlockArray&) = delete;
  OBJBlockArray& operator=(const OBJBlockArray&) = delete;

  std::uint32_t size() const { return _count; }
  // Element index; callers keep index below size().
  T& operator[](std::uint32_t index) const { return _blocks[index / _blockSize][index % _blockSize]; }

  // Copies the element in; false (and no change) when a block cannot be had.
  bool push_back(const T& element) {
    T* slot = Append();
    if (!slot) return false;
    *slot = element;
    return true;
  }

  // Grows the array to count elements, allocating all their blocks at once;
  // false, with the size unchanged, when a block cannot be had. Never
  // shrinks. The new elements are zero, or with written true left as they
  // come, for a caller that writes every one before anything reads it. Large
  // blocks (those that AddBlock maps) are cut from as few mappings as can be
  // had, each block on pages of its own, so that it is still freed alone.
  bool Resize(std::uint32_t count, bool written = false);

  // Marks the pages of all large blocks for huge pages (hugePages) or
  // against them; false when there are none or the kernel refuses.
  bool AdvisePages(bool hugePages) const;

  // Room for one more element at the end, counted as stored; null when a
  // block cannot be had. The caller fills the slot.
  T* Append() {
    // Room left in the last block, found without a division: when the last
    // block holds `used` elements, 0 < used < _blockSize, the modulo below
    // is `used` too.
    const std::uint32_t used = _count - static_cast<std::uint32_t>(_lastBlock) * _blockSize;
    if (_lastBlock >= 0 && used - 1 < _blockSize - 1) {
      ++_count;
      return &_blocks[static_cast<std::uint32_t>(_lastBlock)][used];
    }
    const std::uint32_t slot = _count % _blockSize;
    if (slot == 0 && !AddBlock()) return nullptr;
    ++_count;
    return &_blocks[static_cast<std::uint32_t>(_lastBlock)][slot];
  }

 protected:
  // Appends one zero-filled block; false on failure.
  bool AddBlock();
  // The same; hugePages false keeps a large block on small pages.
  bool AddBlock(bool hugePages);
  // Frees a block made by AddBlock (how depends on the block size).
  void FreeBlock(T* block) const;
  // Frees every block, neighbouring mapped blocks in one call.
  void FreeBlocks();
  // Appends count blocks cut from one mapping of large blocks; false (and
  // nothing appended) when it cannot be had.
  bool AddMappedBlocks(std::uint32_t count);
};

}  // namespace WavefrontOBJ

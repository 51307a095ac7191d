#include "obj/OBJVectorArray.h"

#include <cstring>
#include <unordered_set>

namespace WavefrontOBJ {
namespace {

// Key of a vector for exact float equality: -0 and +0 are equal, so both map
// to the bits of +0. Vectors with a NaN never match and get no key.
struct VectorKey {
  std::uint32_t c[4];
  bool operator==(const VectorKey& o) const { return std::memcmp(c, o.c, sizeof c) == 0; }
};

struct VectorKeyHash {
  std::size_t operator()(const VectorKey& k) const {
    std::uint64_t h = 1469598103934665603ULL;
    for (std::uint32_t v : k.c) h = (h ^ v) * 1099511628211ULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

bool MakeKey(const OBJVector& v, VectorKey& key) {
  const float f[4] = {v.x, v.y, v.z, v.w};
  for (int i = 0; i < 4; ++i) {
    if (f[i] != f[i]) return false;
    const float g = f[i] == 0.0f ? 0.0f : f[i];
    std::memcpy(&key.c[i], &g, sizeof g);
  }
  return true;
}

bool Equal(const OBJVector& a, const OBJVector& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

}  // namespace

bool OBJVectorArray::Contains(const OBJVector& v) const {
  for (std::uint32_t i = 0; i < _count; ++i) {
    if (Equal((*this)[i], v)) return true;
  }
  return false;
}

bool OBJVectorArray::IsSubsetOf(const OBJVectorArray& other) const {
  if (_count == 0) return false;
  // A hash of the other array's vectors instead of a scan per vector.
  std::unordered_set<VectorKey, VectorKeyHash> keys;
  keys.reserve(other._count);
  for (std::uint32_t i = 0; i < other._count; ++i) {
    VectorKey k;
    if (MakeKey(other[i], k)) keys.insert(k);
  }
  for (std::uint32_t i = 0; i < _count; ++i) {
    VectorKey k;
    if (!MakeKey((*this)[i], k) || keys.find(k) == keys.end()) return false;
  }
  return true;
}

void OBJVectorArray::ExtractVertices(void* buffer) const {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t left = _count;
  for (const OBJVector* block : _blocks) {
    if (left == 0) break;
    const std::uint32_t n = left < _blockSize ? left : _blockSize;
    std::memcpy(out, block, n * sizeof(OBJVector));
    out += n * sizeof(OBJVector);
    left -= n;
  }
}

}  // namespace WavefrontOBJ

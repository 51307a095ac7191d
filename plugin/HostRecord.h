#pragma once
// The host's records as far as the library reads and writes them: its mesh
// record, its array header and its memory block. They belong to the host and
// are laid out for the 32-bit host (pointers 4 bytes). This is the one place
// that knows their offsets: every field is read and written with memcpy at
// its offset, never through a cast of the host's bytes to a struct.
//
// The classes have no data and are never constructed: a pointer handed over
// by the host is viewed as one of them. A null pointer anywhere on the way
// to the data means the data is absent.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../system/Export.h"

namespace HostBytes {

template <typename T>
T Get(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}

template <typename T>
void Put(void* record, std::size_t offset, T value) {
  std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

}  // namespace HostBytes

// A host memory block. The host marks it unavailable while its data is
// compressed or offline.
class AMem {
 public:
  static constexpr std::size_t kFlags = 0x20;  // 8-bit; bit value 8: not available
  static constexpr std::size_t kData = 0x28;   // pointer to element 0
  static constexpr std::size_t kLock = 0x4A;   // 16-bit; non-zero: not available
  static constexpr std::size_t kRecordSize = 0x4C;

  AMem() = delete;
  AMem(const AMem&) = delete;

  bool IsAvailable() const {
    return HostBytes::Get<std::uint16_t>(this, kLock) == 0 && (HostBytes::Get<std::uint8_t>(this, kFlags) & 8) == 0;
  }
  unsigned char* Data() const { return HostBytes::Get<unsigned char*>(this, kData); }
};

// A host array header: count elements of elementSize bytes in one block;
// element i lies at data + i * elementSize.
class AMemArray {
 public:
  static constexpr std::size_t kBlock = 0x28;        // pointer to the AMem
  static constexpr std::size_t kCount = 0x2C;        // 32-bit element count
  static constexpr std::size_t kElementSize = 0x5C;  // 32-bit element size in bytes
  static constexpr std::size_t kRecordSize = 0x60;

  AMemArray() = delete;
  AMemArray(const AMemArray&) = delete;

  AMem* Block() const { return HostBytes::Get<AMem*>(this, kBlock); }
  std::uint32_t Count() const { return HostBytes::Get<std::uint32_t>(this, kCount); }
  std::uint32_t ElementSize() const { return HostBytes::Get<std::uint32_t>(this, kElementSize); }
  // Element 0, or null when the block or its data is absent.
  unsigned char* Data() const {
    const AMem* block = Block();
    return block ? block->Data() : nullptr;
  }
};

// The host's mesh record, as the crease operations (AMash3DDXF) and the mask
// operations (AMash3D) see it.
class AMash3DDXF {
 public:
  static constexpr std::size_t kPointData = 0x64;
  static constexpr std::size_t kVertexAttributes = 0x70;  // 8-byte records, byte 2 the mask
  static constexpr std::size_t kGroupNames = 0x74;        // NUL-terminated names
  static constexpr std::size_t kSubdivData = 0x194;
  static constexpr std::size_t kFaceCreases = 0x210;      // 4-byte records, byte 2 the crease bits
  static constexpr std::size_t kSecondPointData = 0x214;
  static constexpr std::size_t kSecondVertexAttributes = 0x224;
  static constexpr std::size_t kImportScale = 0x244;      // 3 floats: x, y, z
  static constexpr std::size_t kImportOffset = 0x250;     // 3 floats: x, y, z
  static constexpr std::size_t kRecordSize = 0x25C;

  // Offsets within the per-element records.
  static constexpr std::size_t kMaskByte = 2;
  static constexpr std::size_t kCreaseByte = 2;
  static constexpr std::uint32_t kVertexAttributeSize = 8;
  static constexpr std::uint32_t kCreaseRecordSize = 4;

  AMash3DDXF() = delete;
  AMash3DDXF(const AMash3DDXF&) = delete;

  AMemArray* PointData() const { return Array(kPointData); }
  AMemArray* VertexAttributes() const { return Array(kVertexAttributes); }
  AMemArray* GroupNames() const { return Array(kGroupNames); }
  AMemArray* SubdivData() const { return Array(kSubdivData); }
  AMemArray* FaceCreases() const { return Array(kFaceCreases); }
  AMemArray* SecondPointData() const { return Array(kSecondPointData); }
  AMemArray* SecondVertexAttributes() const { return Array(kSecondVertexAttributes); }

  // axis 0, 1, 2 for x, y, z.
  float ImportScale(int axis) const { return HostBytes::Get<float>(this, kImportScale + 4 * axis); }
  void SetImportScale(int axis, float v) { HostBytes::Put(this, kImportScale + 4 * axis, v); }
  float ImportOffset(int axis) const { return HostBytes::Get<float>(this, kImportOffset + 4 * axis); }
  void SetImportOffset(int axis, float v) { HostBytes::Put(this, kImportOffset + 4 * axis, v); }

 private:
  AMemArray* Array(std::size_t offset) const { return HostBytes::Get<AMemArray*>(this, offset); }
};

using AMash3D = AMash3DDXF;

// The host's table of pointers given to every plug-in call: entry 4 is the
// active mesh record, or null.
constexpr std::size_t kHostDataMeshEntry = 4;

inline AMash3DDXF* HostMeshFromTable(const void* hostData) {
  if (!hostData) return nullptr;
  return HostBytes::Get<AMash3DDXF*>(hostData, kHostDataMeshEntry * sizeof(void*));
}

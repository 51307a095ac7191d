#pragma once
// Host mesh records for the mask and crease tests: arrays filled so that every
// write shows, the bytes the library writes, and the ways an array can lose
// its data.
#include <cstdint>
#include <vector>

#include "host/HostMesh.h"

namespace MeshTest {

// Vertex attribute and crease arrays of the given sizes, every byte set to
// fill so that a write shows wherever it lands.
inline void SetUpHost(HostMesh& host, std::uint32_t vertices, std::uint32_t faces, unsigned char fill = 0x00) {
  unsigned char* attributes = host.SetArray(AMash3DDXF::kVertexAttributes, vertices, 8);
  for (std::uint32_t i = 0; i < vertices * 8; ++i) attributes[i] = fill;
  unsigned char* creases = host.SetArray(AMash3DDXF::kFaceCreases, faces, 4);
  for (std::uint32_t i = 0; i < faces * 4; ++i) creases[i] = fill;
}

inline unsigned char CreaseByte(HostMesh& host, std::uint32_t face) {
  return host.Element(AMash3DDXF::kFaceCreases, face)[2];
}

inline unsigned char MaskByte(HostMesh& host, std::uint32_t vertex) {
  return host.Element(AMash3DDXF::kVertexAttributes, vertex)[2];
}

// Ways a host array can lose its data: each makes it absent.
enum class Loss { Header, Block, Data };

inline void Lose(HostMesh& host, std::size_t meshOffset, Loss loss) {
  AMemArray* array = HostBytes::Get<AMemArray*>(host.Record(), meshOffset);
  switch (loss) {
    case Loss::Header: host.RemoveArray(meshOffset); break;
    case Loss::Block: HostBytes::Put<void*>(array, AMemArray::kBlock, nullptr); break;
    case Loss::Data: HostBytes::Put<void*>(array->Block(), AMem::kData, nullptr); break;
  }
}

// Every byte of the array that the host mesh holds for a mesh offset, even
// when the record no longer points to it; empty when it holds none.
inline std::vector<unsigned char> Bytes(HostMesh& host, std::size_t meshOffset) {
  const std::uint32_t count = host.Count(meshOffset);
  if (count == 0) return {};
  return std::vector<unsigned char>(host.Element(meshOffset, 0), host.Element(meshOffset, count));
}

}  // namespace MeshTest

/*
 * Builds a host mesh as raw byte records chained by pointers: the mesh record holds, at each
 * array's offset, a pointer to a header, which points to a block, which points to the element
 * data. arrays_ owns those buffers while the record and table_ just hold addresses into this
 * object, so it must outlive every reader of the table. SetArray creates a chain and the other
 * methods find it again by its offset.
 */
#include "host/HostMesh.h"

#include <algorithm>
#include <cstring>

HostMesh::HostMesh() { table_[kHostDataMeshEntry] = record_.data(); }

HostMesh::Array* HostMesh::Find(std::size_t meshOffset) const {
  for (const auto& a : arrays_) {
    if (a.first == meshOffset) return a.second.get();
  }
  return nullptr;
}

unsigned char* HostMesh::SetArray(std::size_t meshOffset, std::uint32_t count, std::uint32_t elementSize) {
  RemoveArray(meshOffset);
  auto a = std::make_unique<Array>();
  // One spare byte so that an empty array still has a data pointer.
  a->data.assign(static_cast<std::size_t>(count) * elementSize + 1, 0);
  // The record chain stores raw buffer addresses, so none of these vectors may be resized
  // afterwards. Growth of arrays_ is harmless, because it moves the unique_ptr and not the Array.
  HostBytes::Put(a->block.data(), AMem::kData, a->data.data());
  HostBytes::Put(a->header.data(), AMemArray::kBlock, a->block.data());
  HostBytes::Put(a->header.data(), AMemArray::kCount, count);
  HostBytes::Put(a->header.data(), AMemArray::kElementSize, elementSize);
  HostBytes::Put(record_.data(), meshOffset, a->header.data());
  unsigned char* data = a->data.data();
  arrays_.emplace_back(meshOffset, std::move(a));
  return data;
}

void HostMesh::RemoveArray(std::size_t meshOffset) {
  HostBytes::Put<void*>(record_.data(), meshOffset, nullptr);
  arrays_.erase(std::remove_if(arrays_.begin(), arrays_.end(), [&](const auto& a) { return a.first == meshOffset; }),
                arrays_.end());
}

void HostMesh::SetBlockFlags(std::size_t meshOffset, std::uint8_t flags, std::uint16_t lock) {
  if (Array* a = Find(meshOffset)) {
    HostBytes::Put(a->block.data(), AMem::kFlags, flags);
    HostBytes::Put(a->block.data(), AMem::kLock, lock);
  }
}

void HostMesh::SetGroupNames(const std::vector<std::string>& names, std::uint32_t elementSize) {
  unsigned char* data = SetArray(AMash3DDXF::kGroupNames, static_cast<std::uint32_t>(names.size()), elementSize);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Cuts a name to 63 bytes for the default size of 64, so that the zero left by SetArray still
    // ends it; elementSize must be at least 1.
    const std::size_t n = std::min<std::size_t>(names[i].size(), elementSize - 1);
    std::memcpy(data + i * elementSize, names[i].data(), n);
  }
}

unsigned char* HostMesh::Element(std::size_t meshOffset, std::uint32_t i) {
  Array* a = Find(meshOffset);
  const std::uint32_t size = HostBytes::Get<std::uint32_t>(a->header.data(), AMemArray::kElementSize);
  return a->data.data() + static_cast<std::size_t>(i) * size;
}

std::uint32_t HostMesh::Count(std::size_t meshOffset) const {
  const Array* a = Find(meshOffset);
  return a ? HostBytes::Get<std::uint32_t>(a->header.data(), AMemArray::kCount) : 0;
}

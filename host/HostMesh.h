#pragma once
// A host mesh record laid out as the host lays it out, with its arrays and
// memory blocks, owned by this object. The substitute host and the tests
// hand it to the library as entry 4 of the host's pointer table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/HostRecord.h"

class HostMesh {
 public:
  HostMesh();
  HostMesh(const HostMesh&) = delete;
  HostMesh& operator=(const HostMesh&) = delete;

  // Adds (or replaces) the array at a mesh record offset (AMash3DDXF::k...)
  // with count zeroed elements of elementSize bytes, and returns its data.
  unsigned char* SetArray(std::size_t meshOffset, std::uint32_t count, std::uint32_t elementSize);
  // The array at that offset is absent (null pointer in the record).
  void RemoveArray(std::size_t meshOffset);
  // Marks the block of the array at that offset unavailable (flag bit 8 or
  // the 16-bit lock word).
  void SetBlockFlags(std::size_t meshOffset, std::uint8_t flags, std::uint16_t lock);
  // Host group names, each in a fixed-size element.
  void SetGroupNames(const std::vector<std::string>& names, std::uint32_t elementSize = 64);

  // Element i of the array at that offset (the array must exist).
  unsigned char* Element(std::size_t meshOffset, std::uint32_t i);
  std::uint32_t Count(std::size_t meshOffset) const;

  AMash3DDXF* Record() { return reinterpret_cast<AMash3DDXF*>(record_.data()); }
  // The host's pointer table with this mesh as entry 4.
  void* Table() { return table_; }

 private:
  struct Array {
    std::vector<unsigned char> header = std::vector<unsigned char>(AMemArray::kRecordSize);
    std::vector<unsigned char> block = std::vector<unsigned char>(AMem::kRecordSize);
    std::vector<unsigned char> data;
  };
  Array* Find(std::size_t meshOffset) const;

  std::vector<unsigned char> record_ = std::vector<unsigned char>(AMash3DDXF::kRecordSize);
  std::vector<std::pair<std::size_t, std::unique_ptr<Array>>> arrays_;
  void* table_[8] = {};
};

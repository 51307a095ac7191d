#pragma once
// Fault injection for the file reads of this executable: fread and pread go
// through ones that can be told to have a child process cut a file short
// just before a chosen read, as another program truncating the file while
// it is read would.
#include <cstdint>
#include <string>

namespace FaultTest {

// The first fread or pread from now on that starts at offset at or beyond
// waits while a child process truncates the file at path to size bytes.
void CutBeforeRead(const std::string& path, std::uint64_t at, std::uint64_t size);
// No read cuts any more. Returns whether the cut was made.
bool StopCutting();

}  // namespace FaultTest

#pragma once
// Fault injection for the file reads of this executable: read and pread go
// through ones that can be told to have a child process cut a file short
// just before a chosen read of it, as another program truncating the file
// while it is read would, or to replace the file by rename, as an editor
// saving it would.
#include <cstdint>
#include <string>

namespace FaultTest {

// The first read or pread of the file now at path that starts at offset at
// or beyond waits while a child process truncates it to size bytes.
void CutBeforeRead(const std::string& path, std::uint64_t at, std::uint64_t size);
// As CutBeforeRead, renaming the file at replacement over path instead.
void ReplaceBeforeRead(const std::string& path, std::uint64_t at, const std::string& replacement);
// No read cuts any more. Returns whether the cut (or the rename) was made.
bool StopCutting();

}  // namespace FaultTest

#pragma once
// Opening a file the substitute host reads (a script, an OBJ file for the
// host mesh) with a reason when it cannot: a directory opens on Linux and
// then reads as nothing, so it is refused by name.
#include <fstream>
#include <string>

namespace HostScript {

// Opens path for reading into in; false with why set ("it is a directory",
// or the system's reason, such as "No such file or directory").
bool OpenForReading(const std::string& path, std::ifstream& in, std::string& why);

// Whether path names a directory (following links).
bool IsDirectory(const std::string& path);

}  // namespace HostScript

#pragma once
// The files the substitute host reads (a script, an OBJ file for the host
// mesh): opening one with a reason when it cannot (a directory opens on
// Linux and then reads as nothing, so it is refused by name), telling text
// from other bytes, and what a path names, for the explanation of a call
// that failed on it.
#include <fstream>
#include <string>
#include <string_view>

namespace HostScript {

// Opens path for reading into in; false with why set ("it is a directory",
// or the system's reason, such as "No such file or directory").
bool OpenForReading(const std::string& path, std::ifstream& in, std::string& why);

// Whether path names a directory (following links).
bool IsDirectory(const std::string& path);

// The bytes at the start of a file that tell whether it is text.
constexpr std::size_t kTextCheckBytes = 4096;
// Why the first bytes of a file (up to kTextCheckBytes are looked at) show
// that it is not text: "a NUL byte at offset N", or "N of its first M bytes
// are control bytes" when more than half are (bytes below 32 other than tab,
// line feed, vertical tab, form feed and carriage return, and 127). Empty
// for text.
std::string NotText(std::string_view head);

// A path as the host finds it.
struct PathFacts {
  bool exists = false;  // anything is there (links followed)
  bool isFolder = false;
  bool readable = true;     // a file that opens for reading, a folder that opens for listing
  std::string missingWhy;   // when it does not exist: the system's reason ("No such file or directory")
  std::string parent;       // the folder it is or would be in ("." for a bare name)
  bool parentIsFolder = true;
  bool parentWritable = true;
};
PathFacts LookAt(const std::string& path);

}  // namespace HostScript

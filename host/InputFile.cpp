#include "host/InputFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace HostScript {

bool OpenForReading(const std::string& path, std::ifstream& in, std::string& why) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    why = "it is a directory";
    return false;
  }
  errno = 0;
  in.open(path, std::ios::binary);
  if (!in) {
    why = errno ? std::strerror(errno) : "it cannot be opened";
    return false;
  }
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string NotText(std::string_view head) {
  head = head.substr(0, kTextCheckBytes);
  std::size_t control = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    if (c == 0) return "a NUL byte at offset " + std::to_string(i);
    if ((c < 0x20 && (c < '\t' || c > '\r')) || c == 0x7F) ++control;
  }
  if (2 * control <= head.size()) return "";
  return std::to_string(control) + " of its first " + std::to_string(head.size()) + " bytes are control bytes";
}

PathFacts LookAt(const std::string& path) {
  PathFacts facts;
  const std::size_t slash = path.find_last_of('/');
  facts.parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    facts.exists = true;
    facts.isFolder = S_ISDIR(info.st_mode);
    if (facts.isFolder) {
      DIR* listing = opendir(path.c_str());
      facts.readable = listing != nullptr;
      if (listing) closedir(listing);
    } else {
      facts.readable = access(path.c_str(), R_OK) == 0;
    }
  } else {
    facts.missingWhy = std::strerror(errno);
  }
  facts.parentIsFolder = IsDirectory(facts.parent);
  facts.parentWritable = facts.parentIsFolder && access(facts.parent.c_str(), W_OK) == 0;
  return facts;
}

}  // namespace HostScript

#include "host/InputFile.h"

#include <sys/stat.h>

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

}  // namespace HostScript

#include "tests/fault/CutFile.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <mutex>

namespace {

std::atomic<bool> sArmed{false};
std::mutex sMutex;  // readers on several threads: one cuts, the others wait
std::string sPath;
std::uint64_t sAt = 0;
std::uint64_t sSize = 0;
std::string sReplacement;  // renamed over sPath instead of the cut, when set
dev_t sDevice = 0;         // the file at sPath when armed: reads of others pass
ino_t sInode = 0;
bool sCut = false;

void BeforeRead(int fd, std::uint64_t offset) {
  if (!sArmed.load()) return;
  const std::lock_guard<std::mutex> lock(sMutex);
  struct stat info;
  if (!sArmed.load() || offset < sAt || fstat(fd, &info) != 0 || info.st_dev != sDevice || info.st_ino != sInode) {
    return;
  }
  sArmed = false;
  if (!sReplacement.empty()) {
    sCut = std::rename(sReplacement.c_str(), sPath.c_str()) == 0;
    return;
  }
  const pid_t child = fork();
  if (child == 0) _exit(truncate(sPath.c_str(), static_cast<off_t>(sSize)) == 0 ? 0 : 1);
  int status = 0;
  sCut = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using Read = ssize_t (*)(int, void*, std::size_t);
using Pread = ssize_t (*)(int, void*, std::size_t, off_t);
// Looked up before main, before any thread: the readers' threads then only
// read them. With 64-bit file offsets (the build's) the headers name pread
// pread64, so the pread below defines pread64, and the C library's is
// looked up by that name.
Read sNextRead = Next<Read>("read");
Pread sNextPread = Next<Pread>(sizeof(off_t) == 8 ? "pread64" : "pread");

// The file now at path is the one whose reads are watched.
void Watch(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return;
  sDevice = info.st_dev;
  sInode = info.st_ino;
}

}  // namespace

namespace FaultTest {

void CutBeforeRead(const std::string& path, std::uint64_t at, std::uint64_t size) {
  const std::lock_guard<std::mutex> lock(sMutex);
  Watch(path);
  sPath = path;
  sAt = at;
  sSize = size;
  sReplacement.clear();
  sCut = false;
  sArmed = true;
}

void ReplaceBeforeRead(const std::string& path, std::uint64_t at, const std::string& replacement) {
  const std::lock_guard<std::mutex> lock(sMutex);
  Watch(path);
  sPath = path;
  sAt = at;
  sReplacement = replacement;
  sCut = false;
  sArmed = true;
}

bool StopCutting() {
  const std::lock_guard<std::mutex> lock(sMutex);
  sArmed = false;
  return sCut;
}

}  // namespace FaultTest

extern "C" ssize_t read(int fd, void* to, std::size_t n) {
  if (!sNextRead) sNextRead = Next<Read>("read");  // a read before this file's initialization
  if (sArmed.load()) {
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset >= 0) BeforeRead(fd, static_cast<std::uint64_t>(offset));
  }
  return sNextRead(fd, to, n);
}

extern "C" ssize_t pread(int fd, void* to, std::size_t n, off_t offset) {
  if (!sNextPread) sNextPread = Next<Pread>(sizeof(off_t) == 8 ? "pread64" : "pread");
  BeforeRead(fd, static_cast<std::uint64_t>(offset));
  return sNextPread(fd, to, n, offset);
}

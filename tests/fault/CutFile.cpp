#include "tests/fault/CutFile.h"

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<bool> sArmed{false};
std::mutex sMutex;  // readers on several threads: one cuts, the others wait
std::string sPath;
std::uint64_t sAt = 0;
std::uint64_t sSize = 0;
bool sCut = false;

void BeforeRead(std::uint64_t offset) {
  if (!sArmed.load()) return;
  const std::lock_guard<std::mutex> lock(sMutex);
  if (!sArmed.load() || offset < sAt) return;
  sArmed = false;
  const pid_t child = fork();
  if (child == 0) _exit(truncate(sPath.c_str(), static_cast<off_t>(sSize)) == 0 ? 0 : 1);
  int status = 0;
  sCut = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The C library's own, looked up before main: looked up on the first call,
// a reader thread would meet a function-local static that another thread
// is initialising, which the race check cannot tell from a race. A call
// before the lookup (a static initialiser of another file) looks it up.
using Fread = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
using Pread = ssize_t (*)(int, void*, std::size_t, off_t);
const Fread sNextFread = Next<Fread>("fread");
const Pread sNextPread = Next<Pread>("pread");

}  // namespace

namespace FaultTest {

void CutBeforeRead(const std::string& path, std::uint64_t at, std::uint64_t size) {
  const std::lock_guard<std::mutex> lock(sMutex);
  sPath = path;
  sAt = at;
  sSize = size;
  sCut = false;
  sArmed = true;
}

bool StopCutting() {
  const std::lock_guard<std::mutex> lock(sMutex);
  sArmed = false;
  return sCut;
}

}  // namespace FaultTest

extern "C" std::size_t fread(void* to, std::size_t size, std::size_t n, std::FILE* file) {
  const Fread next = sNextFread ? sNextFread : Next<Fread>("fread");
  // The streams read here are unbuffered: the descriptor's offset is the
  // stream's.
  if (sArmed.load()) {
    const off_t offset = lseek(fileno(file), 0, SEEK_CUR);
    if (offset >= 0) BeforeRead(static_cast<std::uint64_t>(offset));
  }
  return next(to, size, n, file);
}

extern "C" ssize_t pread(int fd, void* to, std::size_t n, off_t offset) {
  const Pread next = sNextPread ? sNextPread : Next<Pread>("pread");
  BeforeRead(static_cast<std::uint64_t>(offset));
  return next(fd, to, n, offset);
}

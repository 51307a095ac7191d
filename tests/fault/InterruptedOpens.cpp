/*
 * Each open64 call asks Interrupt whether to fail, and otherwise goes on to the next open64 in the
 * search order. One mutex guards prefix, turn and count, so concurrent opens still alternate.
 */
#include "tests/fault/InterruptedOpens.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> sArmed{false};
std::mutex sMutex;
std::string sPrefix;
bool sNextFails = true;
unsigned sInterrupted = 0;

bool Interrupt(const char* path) {
  if (!sArmed.load() || !path) return false;
  const std::lock_guard<std::mutex> lock(sMutex);
  // Tested again because a stop may come between the first test, which spares unarmed opens the
  // lock, and taking it.
  if (!sArmed.load() || std::strncmp(path, sPrefix.c_str(), sPrefix.size()) != 0) return false;
  const bool fails = sNextFails;
  sNextFails = !sNextFails;
  // Adds 1 or 0: of three matching opens the first and third fail, giving 2.
  sInterrupted += fails;
  return fails;
}

}  // namespace

extern "C" int open64(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open64"));
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (Interrupt(path)) {
    errno = EINTR;
    return -1;
  }
  return next(path, flags, mode);
}

namespace FaultTest {

void InterruptOpensUnder(const std::string& prefix) {
  const std::lock_guard<std::mutex> lock(sMutex);
  sPrefix = prefix;
  sNextFails = true;
  sInterrupted = 0;
  sArmed = true;
}

unsigned StopInterruptingOpens() {
  const std::lock_guard<std::mutex> lock(sMutex);
  sArmed = false;
  // The count stays until the next arming, so a second stop returns it again.
  return sInterrupted;
}

}  // namespace FaultTest

/*
 * Decides for each pthread_create call that lands here whether to forward it to the next
 * definition or return EAGAIN, by counting down an allowance held in atomics.
 */
#include "tests/fault/ThreadStarts.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> sRefusing{false};
std::atomic<unsigned> sAllowed{0};  // starts still let through while refusing
std::atomic<unsigned> sRefused{0};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

Create RealCreate() {
  // RTLD_NEXT skips the definition below, which would otherwise call itself without end.
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return real;
}

// Whether this start is to be refused.
bool Refuse() {
  if (!sRefusing.load()) return false;
  // A failed exchange reloads left, so racing starts never share a slot: with 1 allowed, one takes
  // 1 to 0, the other then reads 0 and is refused.
  for (unsigned left = sAllowed.load(); left > 0;) {
    if (sAllowed.compare_exchange_weak(left, left - 1)) return false;
  }
  ++sRefused;
  return true;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  if (Refuse()) return EAGAIN;
  const Create real = RealCreate();
  return real ? real(thread, attributes, start, argument) : EAGAIN;
}

namespace FaultTest {

void RefuseThreadStartsAfter(unsigned allowed) {
  // The flag goes last, so a start that sees it turn on finds the new allowance.
  sAllowed = allowed;
  sRefused = 0;
  sRefusing = true;
}

void AllowThreadStarts() { sRefusing = false; }

unsigned RefusedThreadStarts() { return sRefused.load(); }

}  // namespace FaultTest

#pragma once
// The floating-point environment the library computes in. The host may run
// with any rounding mode, with SSE's flush-to-zero (FTZ) and
// denormals-are-zero (DAZ) set (any program built with -ffast-math), or
// with the x87 at another precision; the library's results and bytes must
// not depend on it. Internal to the library.
//
// The default environment: round to nearest, FTZ and DAZ off, every
// exception masked, no exception flag raised, the x87 at extended
// precision. Arithmetic here is SSE (-mfpmath=sse); the x87 still returns
// floats and runs the C library's conversions (strtof rounds as the x87's
// rounding mode says).
#include <fenv.h>
#include <xmmintrin.h>

#include <cstdint>

// MXCSR: the default value, its six exception flags, and the rest (DAZ,
// the masks, the rounding mode, FTZ).
constexpr std::uint32_t kSysDefaultMxcsr = 0x1F80;
constexpr std::uint32_t kSysMxcsrFlags = 0x003F;
constexpr std::uint32_t kSysMxcsrControl = 0xFFC0;

// While it lives, the thread computes in the default environment, x87 and
// SSE both; when it goes, the caller's environment comes back whole: modes,
// masks and exception flags exactly as they were, so flags raised meanwhile
// are dropped. A thread starts with its creator's environment, so workers
// started meanwhile run in the default too.
//
// glibc's i386 fegetenv and fesetenv save and load MXCSR too in the
// versions of the last years (2.36 does), but older ones leave it alone;
// MXCSR is saved and set here explicitly.
class Sys_DefaultFloatingPoint {
 public:
  Sys_DefaultFloatingPoint() noexcept;
  ~Sys_DefaultFloatingPoint();
  Sys_DefaultFloatingPoint(const Sys_DefaultFloatingPoint&) = delete;
  Sys_DefaultFloatingPoint& operator=(const Sys_DefaultFloatingPoint&) = delete;

 private:
  fenv_t _x87;
  std::uint32_t _mxcsr;
};

// The SSE half alone, for hot loops of the support code that C++ callers
// reach without the plug-in guard: while it lives, SSE arithmetic rounds to
// nearest without FTZ or DAZ. It costs one read of MXCSR when the caller's
// modes are the default already, and then changes nothing. Exception flags
// are left as any computation leaves them: the caller's stay, and those
// raised meanwhile are added.
class Sys_DefaultSseMode {
 public:
  Sys_DefaultSseMode() noexcept : _caller(_mm_getcsr()) {
    if (Changed()) _mm_setcsr(kSysDefaultMxcsr | (_caller & kSysMxcsrFlags));
  }
  ~Sys_DefaultSseMode() {
    if (Changed()) _mm_setcsr((_caller & kSysMxcsrControl) | (_mm_getcsr() & kSysMxcsrFlags));
  }
  Sys_DefaultSseMode(const Sys_DefaultSseMode&) = delete;
  Sys_DefaultSseMode& operator=(const Sys_DefaultSseMode&) = delete;

 private:
  bool Changed() const { return (_caller & kSysMxcsrControl) != kSysDefaultMxcsr; }
  std::uint32_t _caller;
};

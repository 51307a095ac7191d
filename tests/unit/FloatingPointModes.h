#pragma once
// The floating-point modes a host may compute in, for tests that set one
// before a call: the results must be those of the default mode, and where
// the call promises it, the mode exactly as it was after. Header only, so
// that the plug-in tests (which load the library by path) can use it too.
#include <fenv.h>
#include <xmmintrin.h>

#include <cstdint>
#include <ostream>

namespace FloatingPointTest {

// The six exception flags, the same bits in MXCSR and in the x87 status
// word: FE_ALL_EXCEPT and the denormal-operand flag.
constexpr std::uint16_t kFlags = 0x003F;
constexpr int kDenormalFlag = 0x0002;

// What a mode leaves in the registers: MXCSR whole, and the x87 control
// word and exception flags.
struct State {
  std::uint32_t mxcsr;
  std::uint16_t x87Control;
  std::uint16_t x87Flags;

  bool operator==(const State& o) const {
    return mxcsr == o.mxcsr && x87Control == o.x87Control && x87Flags == o.x87Flags;
  }
  bool operator!=(const State& o) const { return !(*this == o); }
  // The modes without the exception flags, which computations add to.
  bool SameModes(const State& o) const {
    return (mxcsr & 0xFFC0u) == (o.mxcsr & 0xFFC0u) && x87Control == o.x87Control;
  }
};

inline std::ostream& operator<<(std::ostream& out, const State& s) {
  return out << std::hex << "MXCSR " << s.mxcsr << ", x87 control " << s.x87Control << ", x87 flags "
             << s.x87Flags << std::dec;
}

inline State Current() {
  std::uint16_t control, status;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  __asm__ volatile("fnstsw %0" : "=m"(status));
  return {_mm_getcsr(), control, static_cast<std::uint16_t>(status & kFlags)};
}

// The default: round to nearest, every exception masked, no flag, the x87
// at extended precision.
constexpr State kDefault = {0x1F80, 0x037F, 0};

// A host's mode: the rounding (the same in SSE and x87), FTZ (0x8000) and
// DAZ (0x0040) in MXCSR, the x87 precision (its control word's bits 8-9),
// and exception flags already raised (in both).
struct Mode {
  const char* name;
  int rounding;
  std::uint32_t ftzDaz;
  std::uint16_t x87Precision;
  int flags;

  State Registers() const {
    // FE_* rounding constants are the x87 control word's bits 10-11; MXCSR
    // keeps the same two bits at 13-14.
    return {static_cast<std::uint32_t>(0x1F80 | ftzDaz | static_cast<std::uint32_t>(rounding) << 3 | flags),
            static_cast<std::uint16_t>(0x007F | rounding | x87Precision), static_cast<std::uint16_t>(flags)};
  }
};

inline std::ostream& operator<<(std::ostream& out, const Mode& m) { return out << m.name; }

// Every mode but the default. The last sets everything at once: toward
// zero, FTZ and DAZ, the x87 at single precision, and the inexact,
// underflow and denormal flags raised, which must stay raised.
constexpr Mode kHostModes[] = {
    {"FE_UPWARD", FE_UPWARD, 0, 0x0300, 0},
    {"FE_DOWNWARD", FE_DOWNWARD, 0, 0x0300, 0},
    {"FE_TOWARDZERO", FE_TOWARDZERO, 0, 0x0300, 0},
    {"FTZ", FE_TONEAREST, 0x8000, 0x0300, 0},
    {"DAZ", FE_TONEAREST, 0x0040, 0x0300, 0},
    {"FTZ and DAZ", FE_TONEAREST, 0x8040, 0x0300, 0},
    {"everything", FE_TOWARDZERO, 0x8040, 0x0000, FE_INEXACT | FE_UNDERFLOW | kDenormalFlag},
};

// Puts the registers of the state in place.
inline void Set(const State& s) {
  fenv_t env;
  fegetenv(&env);
  env.__control_word = s.x87Control;
  env.__status_word = static_cast<unsigned short>((env.__status_word & ~kFlags) | s.x87Flags);
  fesetenv(&env);
  _mm_setcsr(s.mxcsr);
}

inline void SetDefault() { Set(kDefault); }

// Runs work in the mode and returns the state it left; the default again
// afterwards. work should do no more than the calls under test.
template <typename Work>
State In(const Mode& mode, Work work) {
  Set(mode.Registers());
  work();
  const State after = Current();
  SetDefault();
  return after;
}

}  // namespace FloatingPointTest

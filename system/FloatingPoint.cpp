#include "system/FloatingPoint.h"

Sys_DefaultFloatingPoint::Sys_DefaultFloatingPoint() noexcept : _mxcsr(_mm_getcsr()) {
  fegetenv(&_x87);
  fesetenv(FE_DFL_ENV);
  _mm_setcsr(kSysDefaultMxcsr);
}

Sys_DefaultFloatingPoint::~Sys_DefaultFloatingPoint() {
  fesetenv(&_x87);
  _mm_setcsr(_mxcsr);
}

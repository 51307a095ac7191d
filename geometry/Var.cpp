/*
 * Supplies the out-of-line AVar operators, which pass raw values to the FixedMath helpers and so
 * wrap or saturate as those do, together with counters in plain globals and an in-place byte swap
 * for buffers.
 */
#include "geometry/Var.h"

#include <cstring>

#include "system/Hooks.h"

std::int32_t gAVarTrackCount = 0;
std::int32_t gFVarTrackCount = 0;
std::int32_t _AVar_Initialization_counter = 0;

AVar AVar::operator+(int n) const { return FromRaw(FixedMath::WrapAdd(raw, FixedMath::WholeToRaw(n))); }

AVar AVar::operator-(int n) const { return FromRaw(FixedMath::WrapSub(raw, FixedMath::WholeToRaw(n))); }

AVar AVar::operator/(AVar const& b) const { return FromRaw(FixedMath::FixDiv(raw, b.raw)); }

AVar AVar::operator/(int n) const { return FromRaw(FixedMath::IntDiv(raw, n)); }

void AVar::SnapShrink(int n) { raw = FixedMath::SnapShrink(raw, n); }

void AVar::SnapGrow(int n) { raw = FixedMath::SnapGrow(raw, n); }

void AVar_ResetTracking() {
  gAVarTrackCount = 0;
  gFVarTrackCount = 0;
}

namespace {
int Track(std::int32_t& counter) {
  std::int32_t c = FixedMath::WrapAdd(counter, 1);
  // The counter runs from 0 to 10000: a step from 10000 gives 10001, which is stored and returned
  // as 0.
  if (c >= 10001) c = 0;
  counter = c;
  return c;
}
}  // namespace

int AVar_TrackImmidiateMath() { return Track(gAVarTrackCount); }

int FVar_TrackImmidiateMath() { return Track(gFVarTrackCount); }

int AVar_Initialize() {
  _AVar_Initialization_counter = FixedMath::WrapAdd(_AVar_Initialization_counter, 1);
  return 0;
}

void AVar_Destroy() {
  // Tested before the decrement, so a count of 1 passes and drops to 0, while 0 calls the hook and
  // becomes -1.
  if (_AVar_Initialization_counter <= 0) Sys_BreakToDebugger();
  _AVar_Initialization_counter = FixedMath::WrapSub(_AVar_Initialization_counter, 1);
}

void AVar_EndianSwapBuffer(void* buffer, int byteCount) {
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  for (int i = 0; i < byteCount / 4; ++i) {
    std::uint32_t word;
    // Copying through a local word lets the buffer have any alignment.
    std::memcpy(&word, bytes + 4 * i, 4);
    word = FixedMath::SwapBytes(word);
    std::memcpy(bytes + 4 * i, &word, 4);
  }
}

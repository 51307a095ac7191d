#pragma once
// The call frame shared by the exported plug-in functions, the conversions
// they share and the loaded model.
//
// Every plug-in function takes seven arguments (text, value, output buffer,
// three host words the library never reads, the host's pointer table) and
// returns a float: a count through EncodeCount, 0 for success, or a small
// negative error. No exception and no crash may reach the host: each
// function is a thin body run under one guard that turns any exception into
// the function's failure result, and runs the body in the default
// floating-point environment, whatever mode the host computes in.
#include <cstdint>
#include <string>

#include "../obj/OBJModel.h"
#include "HostRecord.h"
#include "../system/Export.h"
#include "../system/FloatingPoint.h"

// The one loaded model, owned by the plug-in interface; null when none.
extern "C" HARLUNE_EXPORT WavefrontOBJ::OBJModel* gOBJModel;

namespace Plugin {

// The arguments of one call that the library reads. The text and the output
// buffer may be null; they are borrowed for the call.
struct Frame {
  const char* text;
  double value;
  char* output;
  const void* hostData;

  // hostData entry 4, or null.
  AMash3DDXF* HostMesh() const { return HostMeshFromTable(hostData); }
  // The whole text equals key (null text matches nothing).
  bool TextIs(const char* key) const;
};

// n rounded once to the nearest float (ties to even), whatever the caller's
// rounding mode; never negative.
HARLUNE_EXPORT float EncodeCount(std::uint32_t n);
// Clamped to 0 .. 4294967295 and truncated toward zero; NaN gives 0.
HARLUNE_EXPORT std::uint32_t ValueToIndex(double value);
// Copies text whole, with its terminating NUL, into output (which the host sized).
void CopyText(const std::string& text, char* output);
// Destroys the loaded model, if any.
void FreeLoadedModel();

// body's result, or failure if it throws. The body runs in the default
// floating-point environment, and the caller's comes back whole when it
// ends, thrown or not: its rounding mode, FTZ, DAZ, masks and exception
// flags as they were (Sys_DefaultFloatingPoint), so results and bytes do
// not depend on the host's modes. The result is stored as a float before
// the caller's environment comes back and loaded into st(0) after, as the
// i386 calling convention returns it: a float loads exactly in every mode.
// The load itself raises the x87's denormal flag for a subnormal and its
// invalid flag for a signalling NaN (which comes back quiet); only an
// import setting that GetMesh3DInfo reads back from the host record can be
// either.
template <typename Body>
float Guarded(float failure, Body&& body) noexcept {
  const Sys_DefaultFloatingPoint defaultEnvironment;
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace Plugin

// Defines the exported plug-in function `name`. The block that follows is its
// body: it sees `const Plugin::Frame& frame` and returns a float; any
// exception it throws becomes `failure`. The body is never inlined into the
// guard: the compiler does not order arithmetic against changes of the
// floating-point mode, but it keeps a call between the two calls that
// change it.
#define HARLUNE_PLUGIN_FUNCTION(name, failure)                                                               \
  __attribute__((noinline)) static float name##Body(const Plugin::Frame& frame);                             \
  extern "C" HARLUNE_EXPORT float name(const char* text, double value, char* output, std::int32_t, std::int32_t, \
                                       std::int32_t, void* hostData) {                                        \
    return Plugin::Guarded(failure, [&] { return name##Body(Plugin::Frame{text, value, output, hostData}); }); \
  }                                                                                                          \
  static float name##Body(const Plugin::Frame& frame)

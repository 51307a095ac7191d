#pragma once
// The call frame shared by the exported plug-in functions, the conversions
// they share and the loaded model.
//
// Every plug-in function takes seven arguments (text, value, output buffer,
// three host words the library never reads, the host's pointer table) and
// returns a float: a count through EncodeCount, 0 for success, or a small
// negative error. No exception and no crash may reach the host: each
// function is a thin body run under one guard that turns any exception into
// the function's failure result.
#include <cstdint>
#include <string>

#include "../obj/OBJModel.h"
#include "HostRecord.h"
#include "../system/Export.h"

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

// n rounded once to the nearest float, split so it never comes out negative.
HARLUNE_EXPORT float EncodeCount(std::uint32_t n);
// Clamped to 0 .. 4294967295 and truncated toward zero; NaN gives 0.
HARLUNE_EXPORT std::uint32_t ValueToIndex(double value);
// Copies text whole, with its terminating NUL, into output (which the host sized).
void CopyText(const std::string& text, char* output);
// Destroys the loaded model, if any.
void FreeLoadedModel();

template <typename Body>
float Guarded(float failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace Plugin

// Defines the exported plug-in function `name`. The block that follows is its
// body: it sees `const Plugin::Frame& frame` and returns a float; any
// exception it throws becomes `failure`.
#define HARLUNE_PLUGIN_FUNCTION(name, failure)                                                               \
  static float name##Body(const Plugin::Frame& frame);                                                       \
  extern "C" HARLUNE_EXPORT float name(const char* text, double value, char* output, std::int32_t, std::int32_t, \
                                       std::int32_t, void* hostData) {                                        \
    return Plugin::Guarded(failure, [&] { return name##Body(Plugin::Frame{text, value, output, hostData}); }); \
  }                                                                                                          \
  static float name##Body(const Plugin::Frame& frame)

#include "plugin/PluginFrame.h"

#include <cstring>

WavefrontOBJ::OBJModel* gOBJModel = nullptr;

namespace Plugin {

bool Frame::TextIs(const char* key) const { return text && std::strcmp(text, key) == 0; }

float EncodeCount(std::uint32_t n) {
  if (n < (1u << 24)) return static_cast<float>(static_cast<std::int32_t>(n));
  // Rounded to the float's 24 bits here, so that the conversion and the
  // product below are exact and the caller's rounding mode has no say.
  const int drop = 8 - __builtin_clz(n);
  const std::uint32_t rest = n & ((1u << drop) - 1);
  const std::uint32_t half = 1u << (drop - 1);
  std::uint32_t kept = n >> drop;
  kept += rest > half || (rest == half && (kept & 1u) != 0);
  return static_cast<float>(static_cast<std::int32_t>(kept)) * static_cast<float>(1u << drop);
}

std::uint32_t ValueToIndex(double value) {
  // Negated so that NaN, which fails every comparison, returns before the cast.
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

void CopyText(const std::string& text, char* output) {
  if (output) std::memcpy(output, text.c_str(), text.size() + 1);
}

void FreeLoadedModel() {
  delete gOBJModel;
  // Makes a repeated call harmless, since deleting null does nothing.
  gOBJModel = nullptr;
}

}  // namespace Plugin

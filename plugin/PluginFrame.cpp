/*
 * Converts numbers and text passing between host and library, and keeps the loaded model's pointer
 * null after release.
 */
#include "plugin/PluginFrame.h"

#include <cstring>

WavefrontOBJ::OBJModel* gOBJModel = nullptr;

namespace Plugin {

bool Frame::TextIs(const char* key) const { return text && std::strcmp(text, key) == 0; }

float EncodeCount(std::uint32_t n) {
  // Both halves are exact floats, so only the sum rounds: 16777217 gives 16777216 + 1, then
  // 16777216.
  return static_cast<float>(n >> 16) * 65536.0f + static_cast<float>(n & 0xFFFFu);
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

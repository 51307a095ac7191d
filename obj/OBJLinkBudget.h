#pragma once
// For tests, not installed: while not kLinkNodesUnlimited, the number of
// overflow nodes NewLinkNode still hands out; once it reaches 0 every request
// fails.
#include <cstdint>

namespace WavefrontOBJ {

constexpr std::uint32_t kLinkNodesUnlimited = 0xFFFFFFFFu;
extern std::uint32_t gLinkNodesLeft;

}  // namespace WavefrontOBJ

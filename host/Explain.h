#pragma once
// What a failed plug-in call means, as the substitute host tells its user:
// the cause of a negative result (and of a GetOBJInfo 0 that is no count),
// said for that call, with the numbers the host knows. The host owns the
// host mesh, asks the library for the model's counts and looks at the file
// or folder the call named; the explanation itself is worked out from those
// facts alone, so that it can be tested without a library.
#include <cstdint>
#include <optional>
#include <string>

#include "host/InputFile.h"
#include "host/Script.h"

namespace HostScript {

// What the host knows after a call, as far as an explanation needs it.
struct CallFacts {
  // The library's model. Unknown (nullopt) when the library does not export
  // its gOBJModel; then a model counts as loaded when it has vertices.
  std::optional<bool> modelLoaded;
  std::uint32_t modelVertices = 0;
  std::uint32_t modelFaces = 0;
  std::uint32_t modelGroups = 0;
  std::uint32_t modelSmoothGroups = 0;
  // The library's folder listing, unknown when it does not export `folder`.
  std::optional<bool> listingOpen;

  // The host mesh handed to the call.
  bool hostMesh = false;
  std::uint32_t hostVertices = 0;
  std::uint32_t hostFaces = 0;
  std::optional<std::uint32_t> hostGroupNames;  // their count; none without a name array

  // The call wrote a text into its output buffer.
  bool wroteOutput = false;
  // The file or folder the call's text names, for the calls that take one.
  PathFacts path;
  // ReplaceOBJVertices: the "v" lines of its file, when the host counted them.
  std::optional<std::uint64_t> fileVertices;
};

// Whether the explanation of this call's result needs the facts of the path
// its text names, and the v lines of that file.
bool NeedsPathFacts(const Statement& call);
bool NeedsFileVertices(const Statement& call, float result);

// Whether a result of this call asks for an explanation: a negative one
// (not the stored value GetMesh3DInfo returns for an import key), or a
// GetOBJInfo 0. Functions other than the host's seventeen get none.
bool WantsExplanation(const Statement& call, float result);

// The meaning of the result of call, for the host to print after it, or
// empty when there is nothing to say.
std::string Explain(const Statement& call, float result, const CallFacts& facts);

}  // namespace HostScript

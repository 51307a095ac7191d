/*
 * Turns the name, text, value and result of a failed call into a sentence on its cause, drawing on
 * a CallFacts filled in beforehand. Explain asks WantsExplanation, then finds the function's
 * explainer by name in kExplainers and runs it. An explainer tests possible causes in turn and
 * returns the first that fits, so the order of its tests decides which cause is told.
 * NeedsPathFacts and NeedsFileVertices tell which costlier facts have to be gathered before
 * Explain is called.
 */
#include "host/Explain.h"

#include <initializer_list>
#include <iterator>
#include <vector>

#include "host/Exports.h"

namespace HostScript {

namespace {

using Keys = std::initializer_list<const char*>;

// These lists serve both to test a key and to print the choices, in the order written here. The
// array behind a namespace-scope initializer_list lasts as long as the list, so Keys can be passed
// by value without copying the names.
const Keys kInfoKeys = {"vertexCount", "faceCount", "groupCount", "smoothGroupCount"};
const Keys kGroupKeys = {"name", "vertexCount"};
const Keys kSmoothKeys = {"count", "value"};
const Keys kSetKeys = {"maskValue",    "smoothAll",     "importScaleX",  "importScaleY",
                       "importScaleZ", "importOffsetX", "importOffsetY", "importOffsetZ"};
const Keys kGetKeys = {"groupCount",    "groupName",     "importScaleX", "importScaleY", "importScaleZ",
                       "importOffsetX", "importOffsetY", "importOffsetZ"};
const Keys kModes = {"mask", "crease"};

const char kNoModel[] = "no model is loaded: LoadOBJFile loads one";
const char kNoHostMesh[] = "there is no host mesh: mesh \"file.obj\" or mesh VERTICES FACES makes one";
const char kUnseen[] = "the call failed for a reason the host cannot see (memory may have run out)";

bool Is(const Statement& s, const char* key) { return s.text && *s.text == key; }

bool IsOneOf(const Statement& s, Keys keys) {
  for (const char* key : keys) {
    if (Is(s, key)) return true;
  }
  return false;
}

// "\"a\", \"b\", \"c\"".
std::string Listed(Keys keys) {
  std::string out;
  for (const char* key : keys) out += (out.empty() ? "" : ", ") + Quote(key);
  return out;
}

// The text of a call matches none of its keys: which it could have been.
std::string NotAKey(const Statement& s, const char* what, Keys keys) {
  // Reads *s.text, so callers first handle a call without text. ClosestNames ignores case when it
  // looks for near names: "vertexcount" is refused as a key but gets the hint "vertexCount".
  std::string out = "the " + std::string(what) + " " + Quote(*s.text) + " is none of these: " + Listed(keys);
  const std::vector<std::string> names(keys.begin(), keys.end());
  const std::vector<std::string> closest = HostExports::ClosestNames(*s.text, names);
  if (!closest.empty()) out += "; did you mean " + Quote(closest[0]) + "?";
  return out;
}

std::string Needed(const char* what, Keys keys) { return std::string("a ") + what + " is needed: " + Listed(keys); }

std::string Counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool Loaded(const CallFacts& f) { return f.modelLoaded.value_or(f.modelVertices > 0); }

// The library's reading of a value as an index: clamped to 0 .. 2^32 - 1
// and truncated; not a number gives 0.
std::uint64_t IndexOf(double value) {
  // Written as a negation so that NaN, which fails every ordering comparison, gives 0 too.
  if (!(value > 0)) return 0;
  // Tested before the cast, as converting a double beyond the target's range is undefined.
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint64_t>(value);
}

// Why the value of s names none of the count things numbered from 1 (kind
// "group" or "smoothing group").
std::string OutOfRange(const Statement& s, std::uint32_t count, const char* one, const char* many) {
  // Meant for a value that InRange refuses or whose index is 0. With 3 groups, 4 is past the last,
  // 0.5 "counts as 0", and 0 or -1 is "none of them". The test for past the last comes before the
  // one for above 0, which 4 would also meet.
  if (count == 0) return "the model has no " + std::string(many);
  if (IndexOf(s.value) > count)
    return "the model has " + Counted(count, one, many) + ": " + s.valueText + " is past the last";
  const std::string numbered = count == 1 ? "the model's one " + std::string(one) + " is number 1"
                                          : "the model's " + std::to_string(count) + " " + many +
                                                " are numbered from 1";
  if (s.value > 0) return s.valueText + " counts as 0, and " + numbered;
  return numbered + ": " + s.valueText + " is none of them";
}

// A value between 0 and 1 passes whatever the count: 0.5 is above 0, and its index 0 is not past
// the end. Callers that need a numbered item also test IndexOf for 0.
bool InRange(const Statement& s, std::uint32_t count) { return s.value > 0 && IndexOf(s.value) <= count; }

std::string NoBuffer(const char* what, const char* text) {
  return std::string(what) + " copies " + text + " into the output buffer, which nobuffer leaves out";
}

// Why a file could not be written at the call's path, when the host can see it.
std::string WriteProblem(const Statement& s, const PathFacts& p) {
  // The parent folder matters only once the path itself is not a folder, and its permission only
  // once it exists. An empty answer means the host sees no obstacle, and the caller goes on to
  // other causes.
  if (p.isFolder) return Quote(*s.text) + " is a folder";
  if (!p.parentIsFolder) return "the folder " + Quote(p.parent) + " does not exist";
  if (!p.parentWritable) return "the folder " + Quote(p.parent) + " may not be written";
  return "";
}

std::string LoadOBJFile(const Statement& s, float, const CallFacts& f) {
  const std::string gone = "the file was not loaded, and no model is loaded now";
  if (f.wroteOutput) return gone + ": the reader's message follows";
  if (!s.outputBuffer) return gone + "; without nobuffer the output would show the reader's message";
  return gone;
}

// The empty answer at the end is for a loaded model and a known key: a 0 is then a true count, as
// for smoothGroupCount in a model without smoothing groups.
std::string GetOBJInfo(const Statement& s, float, const CallFacts& f) {
  if (!s.text) return "not a count, as " + Needed("key", kInfoKeys);
  if (!Loaded(f)) return std::string("not a count, as ") + kNoModel;
  if (!IsOneOf(s, kInfoKeys)) return "not a count, as " + NotAKey(s, "key", kInfoKeys);
  return "";
}

std::string GetOBJGroupInfo(const Statement& s, float result, const CallFacts& f) {
  if (result == -2.0f) return NoBuffer("\"name\"", "the group's name");
  if (!s.text) return Needed("key", kGroupKeys);
  if (!Loaded(f)) return kNoModel;
  // Index 0 is a cause only for "name". With 0.5 and "vertexCount" the call passes this test and
  // ends at kUnseen.
  if (!InRange(s, f.modelGroups) || (Is(s, "name") && IndexOf(s.value) == 0))
    return OutOfRange(s, f.modelGroups, "group", "groups");
  if (!IsOneOf(s, kGroupKeys)) return NotAKey(s, "key", kGroupKeys);
  return kUnseen;
}

std::string GetOBJSmoothGroupInfo(const Statement& s, float, const CallFacts& f) {
  if (!s.text) return Needed("key", kSmoothKeys);
  if (!Loaded(f)) return kNoModel;
  if (!IsOneOf(s, kSmoothKeys)) return NotAKey(s, "key", kSmoothKeys);
  // Only "value" has its number checked against the smoothing groups; a failed "count" is not
  // blamed on the number.
  if (Is(s, "value") && (!InRange(s, f.modelSmoothGroups) || IndexOf(s.value) == 0))
    return OutOfRange(s, f.modelSmoothGroups, "smoothing group", "smoothing groups");
  return kUnseen;
}

std::string SetMesh3DInfo(const Statement& s, float, const CallFacts& f) {
  if (!s.text) return Needed("key", kSetKeys);
  if (!f.hostMesh) return kNoHostMesh;
  // smoothAll is itself in kSetKeys, so with a host mesh present its failure is put down to the
  // crease records, while the other known keys end at kUnseen.
  if (Is(s, "smoothAll")) return "the host mesh has no crease records";
  if (!IsOneOf(s, kSetKeys)) return NotAKey(s, "key", kSetKeys);
  return kUnseen;
}

std::string GetMesh3DInfo(const Statement& s, float, const CallFacts& f) {
  if (!s.text) return Needed("key", kGetKeys);
  if (!f.hostMesh) return kNoHostMesh;
  if (!IsOneOf(s, kGetKeys)) return NotAKey(s, "key", kGetKeys);
  if (!Is(s, "groupCount") && !Is(s, "groupName")) return "";  // the stored import value, negative or not
  if (Is(s, "groupName") && !s.outputBuffer) return NoBuffer("\"groupName\"", "the host group's name");
  // From here on the key is groupCount or groupName, and both need the name array. The optional
  // has to be tested before it is dereferenced below.
  if (!f.hostGroupNames)
    return "the host mesh has no group names: they follow the mesh line, as in mesh \"file.obj\" \"body\" \"head\"";
  // The index is the value truncated toward zero.
  const std::uint32_t names = *f.hostGroupNames;
  // With 2 names, 1.9 truncates to 1 and -0.5 to 0, so both are accepted, while -1 and 2 are
  // refused. NaN fails both comparisons and is refused too.
  if (Is(s, "groupName") && !(s.value > -1.0 && s.value < names)) {
    if (names == 0) return "the host mesh has no group names";
    return "host groups are numbered from 0, unlike the model's: the host mesh has " + std::to_string(names) +
           ", and " + s.valueText + " is none of them";
  }
  return kUnseen;
}

// SetMesh3DFromOBJGroup and SetMesh3DFromOBJSmoothGroup, in the order the
// library tests the call.
std::string Transfer(const Statement& s, float result, const CallFacts& f, std::uint32_t count, const char* one,
                     const char* many) {
  if (result == -3.0f)
    return "the model has " + Counted(f.modelVertices, "vertex", "vertices") + ", the host mesh " +
           std::to_string(f.hostVertices) + ": a transfer needs the same count";
  if (!s.text) return Needed("mode", kModes);
  if (!Loaded(f)) return kNoModel;
  if (!InRange(s, count)) return OutOfRange(s, count, one, many);
  if (!f.hostMesh) return kNoHostMesh;
  if (!IsOneOf(s, kModes)) return NotAKey(s, "mode", kModes);
  // Catches what InRange let through, such as 0.5. It stands after the mode test, so 0.5 with an
  // unknown mode is answered with the mode.
  if (IndexOf(s.value) == 0) return OutOfRange(s, count, one, many);
  if (Is(s, "crease") && f.modelFaces != f.hostFaces)
    return "the model has " + Counted(f.modelFaces, "face", "faces") + ", the host mesh " +
           std::to_string(f.hostFaces) + ": a crease transfer needs the same count";
  return kUnseen;
}

std::string SetMesh3DFromOBJGroup(const Statement& s, float result, const CallFacts& f) {
  return Transfer(s, result, f, f.modelGroups, "group", "groups");
}

std::string SetMesh3DFromOBJSmoothGroup(const Statement& s, float result, const CallFacts& f) {
  return Transfer(s, result, f, f.modelSmoothGroups, "smoothing group", "smoothing groups");
}

std::string ExportOBJGroup(const Statement& s, float, const CallFacts& f) {
  if (!s.text) return "a path to write is needed";
  if (!Loaded(f)) return kNoModel;
  // InRange is not used, because index 0 is a valid request here: 0, 0.5 and -1 all count as 0,
  // the whole model. Only a number past the last group is refused, such as 4 of 3.
  if (IndexOf(s.value) > f.modelGroups)
    return "the model has " + Counted(f.modelGroups, "group", "groups") + ": " + s.valueText +
           " is past the last; 0 exports the whole model";
  const std::string problem = WriteProblem(s, f.path);
  if (!problem.empty()) return problem;
  // A model without vertices gets this far only when modelLoaded is known to be true; were it
  // unknown, Loaded would have answered no.
  if (f.modelVertices == 0) return "the model has no vertices: there is nothing to write";
  if (IndexOf(s.value) == 0) return "the file was not written: is the disk full?";
  return "the file was not written: the group has no faces to write, or the disk is full";
}

std::string ExportOBJSmoothGroup(const Statement& s, float, const CallFacts& f) {
  if (!s.text) return "a path to write is needed";
  if (!Loaded(f)) return kNoModel;
  // Unlike in ExportOBJGroup, 0 and negative values are refused, while 0.5 passes and reaches the
  // index 0 case below.
  if (!InRange(s, f.modelSmoothGroups)) return OutOfRange(s, f.modelSmoothGroups, "smoothing group", "smoothing groups");
  const std::string problem = WriteProblem(s, f.path);
  if (!problem.empty()) return problem;
  if (IndexOf(s.value) == 0)
    return s.valueText + " counts as 0, which exports the faces outside every smoothing group: the model may have "
                         "none, or the disk is full";
  return "the file was not written: the smoothing group has no faces to write, or the disk is full";
}

std::string ReplaceOBJVertices(const Statement& s, float result, const CallFacts& f) {
  if (!s.text || s.text->empty()) return "a path is needed";
  if (!Loaded(f)) return kNoModel;
  const std::string kept = "; the model is as it was";
  if (result == -3.0f) {
    // The host's count is quoted only when it differs from the model's, since equal numbers would
    // contradict the message. With 8 in the file and 10 in the model both are named; without a
    // count, only the 10.
    if (f.fileVertices && *f.fileVertices != f.modelVertices)
      return "the file has " + Counted(*f.fileVertices, "vertex", "vertices") + ", the model " +
             std::to_string(f.modelVertices) + ": the positions are taken only from a file of the same count" + kept;
    return "the file's vertex count is not the model's " + std::to_string(f.modelVertices) + kept;
  }
  if (result == -2.0f) {
    const PathFacts& p = f.path;
    if (!p.exists) return "cannot read " + Quote(*s.text) + ": " + p.missingWhy + kept;
    if (p.isFolder) return Quote(*s.text) + " is a folder" + kept;
    if (!p.readable) return Quote(*s.text) + " may not be read" + kept;
    return "the reader stopped at a problem in the file (LoadOBJFile of it shows the reader's message)" + kept;
  }
  return kUnseen;
}

std::string OpenFolder(const Statement& s, float, const CallFacts& f) {
  const std::string none = "; no listing is open now";
  if (!s.text) return "a folder path is needed" + none;
  const PathFacts& p = f.path;
  if (!p.exists) return "cannot list " + Quote(*s.text) + ": " + p.missingWhy + none;
  if (!p.isFolder) return Quote(*s.text) + " is not a folder" + none;
  if (!p.readable) return "the folder " + Quote(*s.text) + " may not be listed" + none;
  return kUnseen;
}

std::string GetFile(const Statement& s, float result, const CallFacts& f) {
  if (result == -3.0f) return "the listing has no more entries (CloseFolder ends it)";
  // Not knowing, a missing buffer is the reason when there is one.
  const bool open = f.listingOpen.value_or(!s.outputBuffer);
  if (!open) return "no listing is open: OpenFolder opens one";
  if (!s.outputBuffer) return NoBuffer("GetFile", "the entry's name") + ": no entry was read";
  return kUnseen;
}

std::string CloseFolder(const Statement&, float, const CallFacts&) { return "no listing is open"; }

std::string FileDelete(const Statement& s, float, const CallFacts& f) {
  if (!s.text) return "a path is needed";
  const PathFacts& p = f.path;
  if (!p.exists) return "cannot remove " + Quote(*s.text) + ": " + p.missingWhy;
  if (p.isFolder) return Quote(*s.text) + " is a folder that is not empty";
  // Removing an entry changes the folder that holds it, so the parent's permission is tested, not
  // the file's own.
  if (!p.parentWritable) return "the folder " + Quote(p.parent) + " may not be written";
  return kUnseen;
}

// For functions whose failure none of the facts explains; they still need a row in kExplainers to
// meet the count checked below it.
std::string Unseen(const Statement&, float, const CallFacts&) { return kUnseen; }

using Explainer = std::string (*)(const Statement&, float, const CallFacts&);
struct FunctionExplainer {
  const char* name;
  Explainer explain;
};
constexpr FunctionExplainer kExplainers[] = {
    {"Version", Unseen},
    {"LoadOBJFile", LoadOBJFile},
    {"FreeOBJModel", Unseen},
    {"GetOBJInfo", GetOBJInfo},
    {"GetOBJGroupInfo", GetOBJGroupInfo},
    {"GetOBJSmoothGroupInfo", GetOBJSmoothGroupInfo},
    {"SetMesh3DInfo", SetMesh3DInfo},
    {"GetMesh3DInfo", GetMesh3DInfo},
    {"SetMesh3DFromOBJGroup", SetMesh3DFromOBJGroup},
    {"SetMesh3DFromOBJSmoothGroup", SetMesh3DFromOBJSmoothGroup},
    {"ExportOBJGroup", ExportOBJGroup},
    {"ExportOBJSmoothGroup", ExportOBJSmoothGroup},
    {"ReplaceOBJVertices", ReplaceOBJVertices},
    {"OpenFolder", OpenFolder},
    {"GetFile", GetFile},
    {"CloseFolder", CloseFolder},
    {"FileDelete", FileDelete},
};
// Compares only the lengths. Rows are found by spelling, so their order is free, but each name has
// to match the one the call carries.
static_assert(std::size(kExplainers) == std::size(HostExports::kHostFunctions), "one explainer per host function");

Explainer ExplainerOf(const std::string& function) {
  for (const FunctionExplainer& e : kExplainers) {
    if (function == e.name) return e.explain;
  }
  return nullptr;
}

}  // namespace

bool NeedsPathFacts(const Statement& call) {
  if (!call.text) return false;
  // These are the functions whose explainers read f.path; one that starts to read it has to be
  // added here, so that the path's facts are gathered for it.
  for (const char* name : {"ExportOBJGroup", "ExportOBJSmoothGroup", "ReplaceOBJVertices", "OpenFolder", "FileDelete"}) {
    if (call.function == name) return true;
  }
  return false;
}

bool NeedsFileVertices(const Statement& call, float result) {
  return call.text && call.function == "ReplaceOBJVertices" && result == -3.0f;
}

bool WantsExplanation(const Statement& call, float result) {
  if (!ExplainerOf(call.function)) return false;
  // A 0 from GetOBJInfo may stand for a bad key or a missing model as well as for a count, so its
  // explainer decides. A NaN result meets neither comparison and gets no explanation.
  return result < 0 || (call.function == "GetOBJInfo" && result == 0);
}

std::string Explain(const Statement& call, float result, const CallFacts& facts) {
  // This also ensures that ExplainerOf does not return null in the call below.
  if (!WantsExplanation(call, result)) return "";
  return ExplainerOf(call.function)(call, result, facts);
}

}  // namespace HostScript

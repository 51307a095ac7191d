// Fuzz target: a sequence of plug-in calls on a loaded model with a host
// mesh, as a host script makes them. The input holds
//
//   the OBJ text of "m.obj"
//   --- lib.mtl ---      (optional) then the text of "lib.mtl" beside it
//   --- calls ---        (optional) then the calls, as bytes
//
// "m.obj" is loaded with LoadOBJFile and a host mesh of the model's counts
// is made; then each call is decoded from the bytes that follow:
//
//   op arg value         op % kOperationCount picks the operation, op bit 7
//                        passes a null output buffer; arg picks the text (a
//                        key, or a path of the scratch folder, see kPaths)
//                        or the host mesh's shape; value picks the number
//   op arg value a b     the caller edits (kEditModel), two more bytes
//
// Every path a call gets lies in the scratch folder (or is null or empty),
// so exports, deletions and listings stay there. The caller edits change
// gOBJModel as a program linking the library may: faces pushed without
// checks (corner counts up to 255, indices anywhere), face indices added to
// groups, positions appended, smoothing ids set.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "host/HostMesh.h"
#include "obj/OBJModel.h"
#include "plugin/Harlune.h"
#include "plugin/HostRecord.h"

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJVector;

namespace {

using PluginFunction = float (*)(const char*, double, char*, std::int32_t, std::int32_t, std::int32_t, void*);

enum Operation : std::uint8_t {
  kVersion,
  kLoadOBJFile,
  kFreeOBJModel,
  kGetOBJInfo,
  kGetOBJGroupInfo,
  kGetOBJSmoothGroupInfo,
  kSetMesh3DInfo,
  kGetMesh3DInfo,
  kSetMesh3DFromOBJGroup,
  kSetMesh3DFromOBJSmoothGroup,
  kExportOBJGroup,
  kExportOBJSmoothGroup,
  kReplaceOBJVertices,
  kOpenFolder,
  kGetFile,
  kCloseFolder,
  kFileDelete,
  kMakeMesh,   // arg: shape bits, value: record sizes
  kNoMesh,
  kEditModel,  // arg: which edit, then value, a, b
  kOperationCount
};

// The plug-in functions in the order of Operation.
const PluginFunction kFunctions[] = {
    Version,          LoadOBJFile,        FreeOBJModel,         GetOBJInfo,     GetOBJGroupInfo,
    GetOBJSmoothGroupInfo, SetMesh3DInfo, GetMesh3DInfo,        SetMesh3DFromOBJGroup,
    SetMesh3DFromOBJSmoothGroup,          ExportOBJGroup,       ExportOBJSmoothGroup,
    ReplaceOBJVertices, OpenFolder,       GetFile,              CloseFolder,    FileDelete,
};
static_assert(sizeof kFunctions / sizeof kFunctions[0] == kMakeMesh, "one function per plug-in operation");

bool TakesPath(std::uint8_t op) {
  return op == kLoadOBJFile || op == kExportOBJGroup || op == kExportOBJSmoothGroup || op == kReplaceOBJVertices ||
         op == kOpenFolder || op == kFileDelete;
}

// Every key of every function, and near misses. nullptr passes a null text.
const char* const kKeys[] = {
    nullptr,        "",              "vertexCount",   "faceCount",     "groupCount",    "smoothGroupCount",
    "name",         "count",         "value",         "maskValue",     "smoothAll",     "importScaleX",
    "importScaleY", "importScaleZ",  "importOffsetX", "importOffsetY", "importOffsetZ", "groupName",
    "mask",         "crease",        "Mask",          "name ",         "vertexCoun",
};

// Paths relative to the scratch folder; nullptr passes a null text and ""
// an empty one (not the folder).
const char* const kPaths[] = {
    nullptr, "", "m.obj", "out.obj", "group.obj", "lib.mtl", "sub", ".", "missing.obj", "sub/deep.obj", "out.obj/x",
};

// Values: the edges of the index and setting conversions, then whole numbers.
const double kValues[] = {
    0.0,    1.0,  2.0,   3.0,   4.0,          5.0,          6.0,          7.0,  8.0,
    0.5,    -1.0, -7.0,  2.9,   255.9,        256.0,        300.0,        1e12, -1e12,
    4294967295.0, 4294967296.0, 2147483648.0, __builtin_nan(""), __builtin_inf(), -__builtin_inf(), 1e-310, -0.0,
};
constexpr std::size_t kValueCount = sizeof kValues / sizeof kValues[0];

double Value(std::uint8_t v) { return v < kValueCount ? kValues[v] : double(v - kValueCount + 9); }

// Record sizes the host mesh may declare: the host's own first.
const std::uint32_t kVertexRecordSizes[] = {8, 8, 3, 2, 1, 0, 12, 4};
const std::uint32_t kCreaseRecordSizes[] = {4, 4, 3, 2, 1, 0, 8, 5};

const char* const kGroupNames[] = {"default", "a", "b", "group"};

class Session {
 public:
  Session() : _output(kOutputCapacity) {}

  void Run(std::string_view calls) {
    Reset();
    Call(kLoadOBJFile, Fuzz::ScratchPath("m.obj").c_str(), 0.0, true);
    MakeMesh(0, 0);
    std::size_t i = 0;
    while (i + 3 <= calls.size()) {
      const auto op = static_cast<std::uint8_t>(calls[i]);
      const auto arg = static_cast<std::uint8_t>(calls[i + 1]);
      const auto value = static_cast<std::uint8_t>(calls[i + 2]);
      i += 3;
      const std::uint8_t operation = (op & 0x7F) % kOperationCount;
      if (operation == kMakeMesh) {
        MakeMesh(arg, value);
      } else if (operation == kNoMesh) {
        _mesh.reset();
      } else if (operation == kEditModel) {
        if (i + 2 > calls.size()) break;
        Edit(arg, value, static_cast<std::uint8_t>(calls[i]), static_cast<std::uint8_t>(calls[i + 1]));
        i += 2;
      } else if (TakesPath(operation)) {
        const char* path = kPaths[arg % (sizeof kPaths / sizeof kPaths[0])];
        const std::string inScratch = path && *path ? Fuzz::ScratchPath(path) : std::string();
        Call(operation, path && *path ? inScratch.c_str() : path, Value(value), (op & 0x80) == 0);
      } else {
        Call(operation, kKeys[arg % (sizeof kKeys / sizeof kKeys[0])], Value(value), (op & 0x80) == 0);
      }
    }
    Reset();
  }

 private:
  // Longer than any message a load of a fuzzed file can give.
  static constexpr std::size_t kOutputCapacity = std::size_t(1) << 20;

  void* HostTable() { return _mesh ? _mesh->Table() : _noMesh; }

  void Call(std::uint8_t operation, const char* text, double value, bool output) {
    const float result = kFunctions[operation](text, value, output ? _output.data() : nullptr, 0, 0, 0, HostTable());
    if (operation == kLoadOBJFile) {
      if (result < 0) {
        FUZZ_CHECK(result == -1.0f && gOBJModel == nullptr, "a failed load leaves no model");
      } else if (gOBJModel) {
        Fuzz::CheckConsistent(*gOBJModel);
        FUZZ_CHECK(result == float(gOBJModel->_groupNames.size()), "a load answers the group count");
      }
    }
  }

  // shape bits 0-1: vertex count (the model's, one less, one more, 0);
  // bits 2-3: the same for faces; bit 4: no vertex records; bit 5: no crease
  // records; bit 6: host group names; bit 7: the vertex records' block is
  // unavailable. sizes: bits 0-2 pick the vertex record size, 3-5 the crease
  // record size, 6-7 the number of host group names.
  void MakeMesh(std::uint8_t shape, std::uint8_t sizes) {
    const std::uint32_t vertices = gOBJModel ? gOBJModel->vertexCount() : 0;
    const std::uint32_t faces = gOBJModel ? gOBJModel->faceCount() : 0;
    auto count = [](std::uint32_t n, unsigned pick) -> std::uint32_t {
      switch (pick & 3) {
        case 0: return n;
        case 1: return n ? n - 1 : 0;
        case 2: return n + 1;
        default: return 0;
      }
    };
    auto mesh = std::make_unique<HostMesh>();
    if (!(shape & 0x10))
      mesh->SetArray(AMash3DDXF::kVertexAttributes, count(vertices, shape), kVertexRecordSizes[sizes & 7]);
    if (!(shape & 0x20))
      mesh->SetArray(AMash3DDXF::kFaceCreases, count(faces, shape >> 2), kCreaseRecordSizes[(sizes >> 3) & 7]);
    if (shape & 0x40) {
      std::vector<std::string> names(kGroupNames, kGroupNames + (sizes >> 6) + 1);
      mesh->SetGroupNames(names, 16);
    }
    if (shape & 0x80) mesh->SetBlockFlags(AMash3DDXF::kVertexAttributes, 8, 0);
    _mesh = std::move(mesh);
  }

  // which % 4: 0 pushes a face of `value` corners at positions a, a + b,
  // a + 2b, ... without any check; 1 adds face index (face count + a - 4,
  // or 0xFFFFFFFF - a when b is odd) to group kGroupNames[value % 4]; 2
  // appends the position (value, a, b); 3 gives face a (of the faces) the
  // smoothing id value, recording it as the reader would.
  void Edit(std::uint8_t which, std::uint8_t value, std::uint8_t a, std::uint8_t b) {
    OBJModel* m = gOBJModel;
    if (!m) return;
    switch (which % 4) {
      case 0: {
        OBJFace face;
        face._vertexCount = value;
        for (std::uint32_t c = 0; c < value && c < OBJFace::kMaxCorners; ++c) face._vertexIndices[c] = a + c * b;
        m->_faces->push_back(face);
        break;
      }
      case 1: {
        const std::uint32_t face = (b & 1) ? 0xFFFFFFFFu - a : m->faceCount() + a - 4;
        m->addFaceToGroup(kGroupNames[value % 4], face);
        break;
      }
      case 2: m->_vertices->push_back(OBJVector(float(value), float(a), float(b))); break;
      default: {
        if (m->faceCount() == 0) break;
        (*m->_faces)[a % m->faceCount()]._smoothingGroup = value;
        bool known = false;
        for (std::uint32_t i = 0; i < m->_smoothingGroupCount; ++i) known = known || m->_smoothingGroups[i] == value;
        if (!known && m->_smoothingGroupCount < OBJModel::kMaxSmoothingGroups)
          m->_smoothingGroups[m->_smoothingGroupCount++] = value;
        break;
      }
    }
  }

  // No model, no listing, mask value 0, and the scratch folder as a new
  // input finds it.
  void Reset() {
    FreeOBJModel(nullptr, 0.0, nullptr, 0, 0, 0, nullptr);
    CloseFolder(nullptr, 0.0, nullptr, 0, 0, 0, nullptr);
    HostMesh mesh;
    SetMesh3DInfo("maskValue", 0.0, nullptr, 0, 0, 0, mesh.Table());
    _mesh.reset();
    for (const char* name : {"out.obj", "group.obj", "sub/deep.obj", "missing.obj"})
      Fuzz::RemoveFile(Fuzz::ScratchPath(name));
    mkdir(Fuzz::ScratchPath("sub").c_str(), 0700);
  }

  std::vector<char> _output;
  std::unique_ptr<HostMesh> _mesh;
  void* _noMesh[8] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Fuzz::Split calls = Fuzz::SplitAt(input, "--- calls ---");
  if (calls.before.find("../") != std::string_view::npos) return -1;
  const Fuzz::Split files = Fuzz::SplitAt(calls.before, "--- lib.mtl ---");

  Fuzz::InScratch here;
  Fuzz::WriteFile(Fuzz::ScratchPath("m.obj"), files.before);
  if (files.found) {
    Fuzz::WriteFile(Fuzz::ScratchPath("lib.mtl"), files.after);
  } else {
    Fuzz::RemoveFile(Fuzz::ScratchPath("lib.mtl"));
  }
  static Session session;
  session.Run(calls.after);
  return 0;
}

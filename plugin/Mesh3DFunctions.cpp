// The plug-in functions that work on the host's active mesh: its import
// settings, the mask value, clearing its creases, its group names, and
// applying one OBJ group or smoothing group to it as a mask or as creases.
#include <cstdint>
#include <cstring>

#include "plugin/Mesh3DUtils.h"
#include "plugin/PluginFrame.h"

namespace {

// The value that "mask" transfers write; set through SetMesh3DInfo, kept
// until the library is unloaded.
std::uint8_t sDefaultMaskValue = 0;

// Truncates toward zero; a value outside the signed 32-bit range, or NaN,
// gives INT32_MIN, as the x86 conversion does.
std::int32_t TruncateToInt32(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return INT32_MIN;
}

// The six import settings in the host mesh record, by key.
struct ImportKey {
  const char* key;
  bool scale;
  int axis;
};
constexpr ImportKey kImportKeys[] = {
    {"importScaleX", true, 0},   {"importScaleY", true, 1},   {"importScaleZ", true, 2},
    {"importOffsetX", false, 0}, {"importOffsetY", false, 1}, {"importOffsetZ", false, 2},
};

const ImportKey* FindImportKey(const Plugin::Frame& frame) {
  for (const ImportKey& k : kImportKeys) {
    if (frame.TextIs(k.key)) return &k;
  }
  return nullptr;
}

using MaskOperation = std::int32_t (*)(AMash3D*, WavefrontOBJ::OBJModel*, std::uint32_t, std::uint8_t);
using CreaseOperation = std::int32_t (*)(AMash3DDXF*, WavefrontOBJ::OBJModel*, std::uint32_t);

// Applies entry value (1-based, up to count) of the loaded model to the host
// mesh as "mask" or "crease", after checking that both have the same number
// of vertices.
float Transfer(const Plugin::Frame& frame, std::uint32_t count, MaskOperation mask, CreaseOperation crease) {
  const std::uint32_t index = Plugin::ValueToIndex(frame.value);
  if (!frame.text || !gOBJModel || !(frame.value > 0.0) || index > count) return -1.0f;
  // A value below 1 truncates to 0 and becomes 0xFFFFFFFF here, which the
  // transfer operations reject.
  const std::uint32_t zeroBased = index - 1;
  AMash3DDXF* mesh = frame.HostMesh();
  const bool isMask = frame.TextIs("mask");
  if (!mesh || (!isMask && !frame.TextIs("crease"))) return -1.0f;
  if (gOBJModel->vertexCount() != Mesh3D_GetVertexAttribCount(mesh)) return -3.0f;
  const std::int32_t result =
      isMask ? mask(mesh, gOBJModel, zeroBased, sDefaultMaskValue) : crease(mesh, gOBJModel, zeroBased);
  return static_cast<float>(result);
}

}  // namespace

HARLUNE_PLUGIN_FUNCTION(SetMesh3DInfo, -1.0f) {
  AMash3DDXF* mesh = frame.HostMesh();
  if (!frame.text || !mesh) return -1.0f;
  if (frame.TextIs("maskValue")) {
    sDefaultMaskValue = static_cast<std::uint8_t>(static_cast<std::uint32_t>(TruncateToInt32(frame.value)) & 0xFFu);
    return 0.0f;
  }
  if (frame.TextIs("smoothAll")) return static_cast<float>(Mesh3D_ClearAllCreasing(mesh));
  if (const ImportKey* k = FindImportKey(frame)) {
    const float v = static_cast<float>(frame.value);
    if (k->scale) {
      mesh->SetImportScale(k->axis, v);
    } else {
      mesh->SetImportOffset(k->axis, v);
    }
    return 0.0f;
  }
  return -1.0f;
}

HARLUNE_PLUGIN_FUNCTION(GetMesh3DInfo, -1.0f) {
  const AMash3DDXF* mesh = frame.HostMesh();
  if (!frame.text || !mesh) return -1.0f;
  const AMemArray* names = mesh->GroupNames();
  if (frame.TextIs("groupCount")) {
    return names ? static_cast<float>(static_cast<std::int32_t>(names->Count())) : -1.0f;
  }
  if (frame.TextIs("groupName")) {
    const std::int32_t index = TruncateToInt32(frame.value);
    if (!frame.output || !names || !names->Block() || index < 0 ||
        static_cast<std::uint32_t>(index) >= names->Count() || !names->Data()) {
      return -1.0f;
    }
    const char* name =
        reinterpret_cast<const char*>(names->Data() + static_cast<std::size_t>(index) * names->ElementSize());
    std::memcpy(frame.output, name, std::strlen(name) + 1);
    return 0.0f;
  }
  if (const ImportKey* k = FindImportKey(frame)) return k->scale ? mesh->ImportScale(k->axis) : mesh->ImportOffset(k->axis);
  return -1.0f;
}

HARLUNE_PLUGIN_FUNCTION(SetMesh3DFromOBJGroup, -1.0f) {
  const std::uint32_t groups = gOBJModel ? static_cast<std::uint32_t>(gOBJModel->_groupNames.size()) : 0;
  return Transfer(frame, groups, Mesh3D_MaskGroupFromOBJ, Mesh3D_CreaseGroupsFromOBJ);
}

HARLUNE_PLUGIN_FUNCTION(SetMesh3DFromOBJSmoothGroup, -1.0f) {
  const std::uint32_t ids = gOBJModel ? gOBJModel->_smoothingGroupCount : 0;
  return Transfer(frame, ids, Mesh3D_MaskSmoothingGroupFromOBJ, Mesh3D_CreaseSmoothingGroupFromOBJ);
}

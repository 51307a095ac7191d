// The plug-in functions around the loaded model: the version, loading and
// freeing the model, its counts, and the group and smoothing-group queries.
#include "plugin/Harlune.h"

#include <memory>

#include "harlune/Version.h"
#include "obj/OBJModel.h"
#include "plugin/PluginFrame.h"

using WavefrontOBJ::OBJModel;
using Plugin::EncodeCount;
using Plugin::ValueToIndex;

HARLUNE_PLUGIN_FUNCTION(Version, -1.0f) {
  (void)frame;
  return HARLUNE_VERSION_NUMBER;
}

HARLUNE_PLUGIN_FUNCTION(LoadOBJFile, -1.0f) {
  // The old model goes first, whatever the arguments and the outcome.
  Plugin::FreeLoadedModel();
  if (!frame.text) return 0.0f;

  // Held here until the read succeeds, so that neither a failed read nor an
  // exception leaves a half-read model loaded.
  auto model = std::make_unique<OBJModel>(true);
  if (model->read(frame.text, false)) {
    gOBJModel = model.release();
    return EncodeCount(gOBJModel->_groupNames.size());
  }
  if (!model->_message.empty()) Plugin::CopyText(model->_message, frame.output);
  return -1.0f;
}

HARLUNE_PLUGIN_FUNCTION(FreeOBJModel, -1.0f) {
  (void)frame;
  Plugin::FreeLoadedModel();
  return 0.0f;
}

HARLUNE_PLUGIN_FUNCTION(GetOBJInfo, 0.0f) {
  const OBJModel* model = gOBJModel;
  if (!model) return 0.0f;
  if (frame.TextIs("vertexCount")) return EncodeCount(model->vertexCount());
  if (frame.TextIs("faceCount")) return EncodeCount(model->faceCount());
  if (frame.TextIs("groupCount")) return EncodeCount(model->_groupNames.size());
  if (frame.TextIs("smoothGroupCount")) return EncodeCount(model->_smoothingGroupCount);
  return 0.0f;
}

HARLUNE_PLUGIN_FUNCTION(GetOBJGroupInfo, -1.0f) {
  const OBJModel* model = gOBJModel;
  const std::uint32_t index = ValueToIndex(frame.value);
  if (!frame.text || !model || !(frame.value > 0.0) || index > model->_groupNames.size()) return -1.0f;

  // A value in (0, 1) passes the test above but truncates to index 0, which
  // names no group.
  if (frame.TextIs("name")) {
    if (index == 0) return -1.0f;
    if (!frame.output) return -2.0f;
    Plugin::CopyText(model->_groupNames[index - 1], frame.output);
    return 0.0f;
  }
  if (frame.TextIs("vertexCount")) {
    if (index == 0) return 0.0f;
    std::uint32_t first = 0;
    return EncodeCount(model->GetGroupVertexRange(index - 1, first));
  }
  return -1.0f;
}

HARLUNE_PLUGIN_FUNCTION(GetOBJSmoothGroupInfo, -1.0f) {
  const OBJModel* model = gOBJModel;
  if (!frame.text || !model) return -1.0f;

  if (frame.TextIs("count")) return EncodeCount(model->_smoothingGroupCount);
  if (frame.TextIs("value")) {
    if (!(frame.value > 0.0)) return -1.0f;
    const std::uint32_t index = ValueToIndex(frame.value);
    if (index < 1 || index > model->_smoothingGroupCount || index > OBJModel::kMaxSmoothingGroups) return -1.0f;
    return EncodeCount(model->_smoothingGroups[index - 1]);
  }
  return -1.0f;
}

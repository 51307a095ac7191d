// The exported functions that move geometry between the loaded model and
// files: a group, a smoothing group or the whole model written as OBJ, and
// the vertex positions of a second OBJ file of the same vertex count taken
// into the loaded model.
#include <memory>

#include "obj/OBJReadText.h"
#include "plugin/Harlune.h"
#include "plugin/PluginFrame.h"

using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJReadScope;
using WavefrontOBJ::ReadOBJFile;

// text: the file to write; value: the 1-based group, or below 1 for the
// whole model in face order. 0 when written, -1 otherwise.
HARLUNE_PLUGIN_FUNCTION(ExportOBJGroup, -1.0f) {
  OBJModel* model = gOBJModel;
  const std::uint32_t index = Plugin::ValueToIndex(frame.value);
  if (!frame.text || !model || index > model->_groupNames.size()) return -1.0f;
  const bool written = index == 0 ? model->write(frame.text, true, nullptr)
                                   : model->WriteGroup(frame.text, index - 1, nullptr);
  return written ? 0.0f : -1.0f;
}

// text: the file to write; value: the 1-based smoothing group, whose id is
// looked up in the model's list (a value between 0 and 1 means id 0, the
// faces outside every smoothing group). 0 when written, -1 otherwise.
HARLUNE_PLUGIN_FUNCTION(ExportOBJSmoothGroup, -1.0f) {
  OBJModel* model = gOBJModel;
  const std::uint32_t index = Plugin::ValueToIndex(frame.value);
  if (!frame.text || !model || !(frame.value > 0.0) || index > model->_smoothingGroupCount ||
      index > OBJModel::kMaxSmoothingGroups) {
    return -1.0f;
  }
  const std::uint32_t id = index == 0 ? 0 : model->_smoothingGroups[index - 1];
  return model->WriteSmoothingGroup(frame.text, id, nullptr) ? 0.0f : -1.0f;
}

// text: an OBJ file with as many positions as the loaded model. Its
// positions replace the model's; faces, groups and everything else stay.
// 0 when replaced, -1 without a path or model, -2 when the file cannot be
// read, -3 when the vertex counts differ.
HARLUNE_PLUGIN_FUNCTION(ReplaceOBJVertices, -1.0f) {
  OBJModel* model = gOBJModel;
  if (!frame.text || !*frame.text || !model) return -1.0f;
  // Destroyed on return, taking the old positions with it after a swap. The
  // second file is checked whole, as a lenient load would, but only its
  // positions are kept: a second model's faces would not fit beside a large
  // loaded one in a 32-bit process.
  const auto source = std::make_unique<OBJModel>(true);
  if (!ReadOBJFile(*source, frame.text, false, OBJReadScope::PositionsOnly)) return -2.0f;
  return model->SwapVertices(*source) ? 0.0f : -3.0f;
}

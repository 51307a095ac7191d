// Placeholder until the material reader lands.
#include "obj/OBJModel.h"

namespace WavefrontOBJ {

bool OBJModel::readMaterialFile(std::string, std::vector<OBJMaterial*>&, bool) { return false; }
std::string OBJModel::getPath(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace WavefrontOBJ

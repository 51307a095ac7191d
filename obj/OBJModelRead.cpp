// Placeholder until the OBJ reader lands.
#include "obj/OBJModel.h"

namespace WavefrontOBJ {

bool OBJModel::read(std::string path, bool) {
  _message = "OBJ file not found: " + path;
  return false;
}
bool OBJModel::readVertexInfo(std::string, bool, bool, int&, int&, int&) { return false; }
std::istream& OBJModel::readThreeDouble(double*, std::istream& in) { return in; }
std::istream& OBJModel::readOBJVector(OBJVector&, std::istream& in) { return in; }

}  // namespace WavefrontOBJ

// Placeholder until the OBJ writer lands.
#include "obj/OBJModel.h"

namespace WavefrontOBJ {

bool OBJModel::write(const char*, bool, const char*) { return false; }
bool OBJModel::WriteGroup(const char*, unsigned, const char*) { return false; }
bool OBJModel::WriteSmoothingGroup(const char*, unsigned, const char*) { return false; }
void OBJModel::WriteHeader(std::ofstream&, const char*, unsigned long, unsigned long) {}

}  // namespace WavefrontOBJ

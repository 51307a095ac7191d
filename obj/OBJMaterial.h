#pragma once
// One material of a Wavefront material library.
#include <string>

#include "../system/Export.h"

namespace WavefrontOBJ {

class HARLUNE_EXPORT OBJMaterial {
 public:
  std::string _name;
  double _kd[3] = {0.0, 0.0, 0.0};  // diffuse r, g, b
  double _ka[3] = {0.0, 0.0, 0.0};  // ambient
  double _ks[3] = {0.0, 0.0, 0.0};  // specular
  double _ns = 0.0;                 // specular exponent
  double _d = 1.0;                  // dissolve
  double _ni = 1.0;                 // optical density
  double _illum = 0.0;              // illumination model, as read
  std::string _mapKd;               // paths of the texture maps
  std::string _mapKs;
  std::string _mapKa;
  std::string _mapBump;
  std::string _mapD;
};

}  // namespace WavefrontOBJ

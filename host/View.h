#pragma once
// The directions from which the substitute host's render command looks at a
// mesh, and their names in a script.
#include <cstddef>
#include <string_view>

namespace HostRender {

enum class View { Front, Back, Left, Right, Top, Bottom, Iso };

// The model's axis that points up: y (the default) or z. A z-up model is
// seen as the same model turned upright: its z axis up and its -y axis
// towards the front viewer (x stays to the right).
enum class Up { Y, Z };

struct ViewName {
  View view;
  const char* name;
};

// Every view with its script word, in the order the help text lists them.
constexpr ViewName kViewNames[] = {
    {View::Front, "front"}, {View::Back, "back"},     {View::Left, "left"}, {View::Right, "right"},
    {View::Top, "top"},     {View::Bottom, "bottom"}, {View::Iso, "iso"},
};

// The view a script word names; false for any other word.
inline bool ViewFromName(std::string_view word, View& view) {
  for (const ViewName& v : kViewNames) {
    if (word == v.name) {
      view = v.view;
      return true;
    }
  }
  return false;
}

inline const char* NameOfView(View view) {
  for (const ViewName& v : kViewNames) {
    if (v.view == view) return v.name;
  }
  return "front";
}

}  // namespace HostRender

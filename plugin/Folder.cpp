// Folder listing and file deletion for host scripts: thin wrappers over the
// platform's directory stream and file removal, with one open listing kept in
// `folder`. Also the library's greeting, Harlune::HelloWorld.
#include <dirent.h>

#include <cstdio>
#include <iostream>

#include "plugin/Harlune.h"
#include "plugin/PluginFrame.h"

DIR* folder = nullptr;

namespace {

// Closes the open listing, if any. A replaced stream would otherwise stay
// open with nothing left to close it.
void CloseOpenFolder() {
  if (folder) closedir(folder);
  folder = nullptr;
}

}  // namespace

HARLUNE_PLUGIN_FUNCTION(OpenFolder, -1.0f) {
  CloseOpenFolder();
  if (!frame.text) return -1.0f;
  folder = opendir(frame.text);
  return folder ? 0.0f : -1.0f;
}

// Without an output buffer the call fails before reading, so that no entry is
// lost to a caller that cannot receive it.
HARLUNE_PLUGIN_FUNCTION(GetFile, -1.0f) {
  if (!folder || !frame.output) return -1.0f;
  const dirent* entry = readdir(folder);
  if (!entry) return -3.0f;
  Plugin::CopyText(entry->d_name, frame.output);
  return 0.0f;
}

HARLUNE_PLUGIN_FUNCTION(CloseFolder, -1.0f) {
  (void)frame;
  if (!folder) return -1.0f;
  CloseOpenFolder();
  return 0.0f;
}

HARLUNE_PLUGIN_FUNCTION(FileDelete, -1.0f) {
  if (!frame.text) return -1.0f;
  return std::remove(frame.text) == 0 ? 0.0f : -1.0f;
}

// The object that does the greeting's writing; it has no state.
class HarlunePriv {
 public:
  void HelloWorldPriv(const char* text) {
    if (text) std::cout << text;
    std::cout << std::endl;
  }
};
static_assert(sizeof(HarlunePriv) == 1, "HarlunePriv is an empty, one-byte object");

void Harlune::HelloWorld(const char* text) {
  HarlunePriv priv;
  priv.HelloWorldPriv(text);
}

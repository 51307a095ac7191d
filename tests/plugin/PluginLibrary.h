#pragma once
// The library as the host sees it: loaded by path, functions found by name
// and called with the seven-argument frame.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

class PluginLibrary {
 public:
  using Function = float (*)(const char*, double, char*, std::int32_t, std::int32_t, std::int32_t, void*);

  // The one instance: the library stays loaded for the whole test run, as in the host.
  static PluginLibrary& Get() {
    static PluginLibrary library;
    return library;
  }

  void* handle() const { return handle_; }

  Function Find(const char* name) const { return reinterpret_cast<Function>(dlsym(handle_, name)); }

  float Call(const char* name, const char* text = nullptr, double value = 0.0, char* output = nullptr,
             void* hostData = nullptr) const {
    Function f = Find(name);
    if (!f) {
      ADD_FAILURE() << "no exported function " << name;
      return -999.0f;
    }
    return f(text, value, output, 0, 0, 0, hostData);
  }

  // An exported data symbol.
  template <typename T>
  T* Data(const char* name) const {
    return static_cast<T*>(dlsym(handle_, name));
  }

 private:
  PluginLibrary() : handle_(dlopen(HARLUNE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) ADD_FAILURE() << "cannot load " << HARLUNE_LIBRARY_PATH << ": " << dlerror();
  }
  void* handle_;
};

#pragma once
// The base of every public header: each one includes this file.
//
// The library admits one call at a time in a process: its process-wide state
// (the file layer's table of open files, the group palette, the PSD
// templates the writers patch, the plug-in's loaded model) is unguarded, so
// callers on several threads take turns, whichever object each works on.

// The library is built with hidden visibility; what callers may link against
// is marked with HARLUNE_EXPORT.
#define HARLUNE_EXPORT __attribute__((visibility("default")))

// The library and the host it runs in are 32-bit x86 programs; the layouts of
// the host's records and of the image record hold only there. A program built
// otherwise stops here, with the sentence the CMake package gives.
static_assert(sizeof(void*) == 4,
              "Harlune is a 32-bit x86 library (it runs inside a 32-bit host): build this program for 32-bit x86, "
              "with -m32 or the CMake toolchain file i386-linux.cmake that the package installs beside "
              "HarluneConfig.cmake.");

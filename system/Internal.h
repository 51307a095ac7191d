#pragma once
// System services for the library's own code and its tests: not exported and
// not installed.
#include <cstdint>

// Moves the file of source over target in one step, replacing the file that
// is there (both paths after two prefixes, as Sys_FileOpen). True on success.
// False leaves both as they were: source missing, target a folder or a file
// this process may not open for writing, or the platform refusing. This is
// how a save replaces a file only once its new content is complete; the file
// at target afterwards is source's (its permissions included).
bool Sys_FileReplace(char const* source, char const* target);

// Reads up to count bytes at offset of the open file of handle into buffer,
// without moving the handle's position (pread, interruptions retried);
// returns the bytes read: fewer at the end of the file or on a read error,
// 0 when count <= 0 or handle is not an open file of the pool. Unlike the
// rest of the file layer, threads may call it on one handle at once while
// the thread that opened the handle keeps it open: it only reads the pool.
int Sys_FileReadAt(void* handle, void* buffer, int count, std::int64_t offset);

// How many times Sys_BreakToDebugger has been called since load, so that
// tests can see a consistency check fire.
unsigned long Sys_BreakToDebuggerCalls();

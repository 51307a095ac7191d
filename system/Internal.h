#pragma once
// System services for the library's own code and its tests: not exported and
// not installed.

// Moves the file of source over target in one step, replacing the file that
// is there (both paths after two prefixes, as Sys_FileOpen). True on success.
// False leaves both as they were: source missing, target a folder or a file
// this process may not open for writing, or the platform refusing. This is
// how a save replaces a file only once its new content is complete; the file
// at target afterwards is source's (its permissions included).
bool Sys_FileReplace(char const* source, char const* target);

// How many times Sys_BreakToDebugger has been called since load, so that
// tests can see a consistency check fire.
unsigned long Sys_BreakToDebuggerCalls();

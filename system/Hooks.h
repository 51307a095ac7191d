#pragma once
// The message, clipboard and debugger hooks. This library shows nothing to the
// user: the hooks are there so that callers and consistency checks have a
// place to report to.
#include "Export.h"

// Called by consistency checks; returns at once and the caller carries on.
HARLUNE_EXPORT void Sys_BreakToDebugger();
// A message the user would acknowledge with OK; shows nothing.
HARLUNE_EXPORT void Sys_SystemMsgOk(char const* message, char* second);
// No clipboard here: always false.
HARLUNE_EXPORT bool Sys_SetClipboardText(char* text, int length);

#include "system/Hooks.h"

#include "system/Internal.h"

namespace {
unsigned long sBreakToDebuggerCalls = 0;
}

void Sys_BreakToDebugger() { ++sBreakToDebuggerCalls; }

unsigned long Sys_BreakToDebuggerCalls() { return sBreakToDebuggerCalls; }

void Sys_SystemMsgOk(char const*, char*) {}

bool Sys_SetClipboardText(char*, int) { return false; }

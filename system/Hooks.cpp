#include "system/Hooks.h"

void Sys_BreakToDebugger() {}

void Sys_SystemMsgOk(char const*, char*) {}

bool Sys_SetClipboardText(char*, int) { return false; }

#pragma once
// The system services of the support code: files, memory, strings, hooks and
// colours.
#include "system/Colours.h"
#include "system/Files.h"
#include "system/Hooks.h"
#include "system/Memory.h"
#include "system/Strings.h"

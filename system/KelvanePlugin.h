#pragma once
// The system services of the support code: memory, strings, hooks and colours.
#include "system/Colours.h"
#include "system/Hooks.h"
#include "system/Memory.h"
#include "system/Strings.h"

#pragma once
// The system services of the support code: memory, strings and hooks.
#include "system/Hooks.h"
#include "system/Memory.h"
#include "system/Strings.h"

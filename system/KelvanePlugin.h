#pragma once
// The system services of the support code: files, memory, strings and hooks.
#include "system/Files.h"
#include "system/Hooks.h"
#include "system/Memory.h"
#include "system/Strings.h"

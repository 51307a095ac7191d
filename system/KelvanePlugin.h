#pragma once
// The system services of the support code: files, memory, strings, hooks and
// colours.
#include "Colours.h"
#include "Files.h"
#include "Hooks.h"
#include "Memory.h"
#include "Strings.h"

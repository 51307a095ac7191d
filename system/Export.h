#pragma once
// The library is built with hidden visibility; what callers may link against
// is marked with HARLUNE_EXPORT.
#define HARLUNE_EXPORT __attribute__((visibility("default")))

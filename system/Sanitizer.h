#pragma once
// HARLUNE_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer, else 0.
// GCC defines __SANITIZE_ADDRESS__; clang (14 at least) only answers
// __has_feature(address_sanitizer). Code that steps around the allocator
// (mapped blocks) or that cannot run under the sanitizer asks this.
#if defined(__SANITIZE_ADDRESS__)
#define HARLUNE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HARLUNE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef HARLUNE_ADDRESS_SANITIZER
#define HARLUNE_ADDRESS_SANITIZER 0
#endif

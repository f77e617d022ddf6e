// Tests that rely on what only POSIX has (a POSIX shell and /usr/bin tools,
// file modes, "/" in the paths a run writes) skip on Windows with the reason;
// tests of memory bounds skip under AddressSanitizer, which reserves far more
// address space than their limits and keeps freed memory in quarantine.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define SORVANE_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << (reason)
#else
#define SORVANE_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

#if defined(__SANITIZE_ADDRESS__)
#define SORVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORVANE_UNDER_ASAN 1
#endif
#endif

namespace sorvane::test {
#ifdef SORVANE_UNDER_ASAN
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
}  // namespace sorvane::test

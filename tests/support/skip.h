// Tests that rely on what only POSIX has (a POSIX shell and /usr/bin tools,
// file modes, "/" in the paths a run writes) skip on Windows with the reason.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define SORVANE_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << (reason)
#else
#define SORVANE_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

// The error a step throws, for tests that look at its text, detail or kind.
#pragma once

#include <functional>

#include "platform/error.h"

namespace sorvane::test {

// The Error that `run` throws. When it throws none, the test fails and the
// result is an Error whose text is "nothing thrown".
Error ThrownError(const std::function<void()>& run);

}  // namespace sorvane::test

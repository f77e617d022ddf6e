/*
 * Turns a thrown Error into a returned copy; exceptions of other types still reach the caller.
 */
#include "support/thrown.h"

#include <gtest/gtest.h>

namespace sorvane::test {

Error ThrownError(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    return Error("nothing thrown");
}

}  // namespace sorvane::test

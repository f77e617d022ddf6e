// The error type: each platform message has its kind and its exact text.
#include <functional>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

// Runs each throwing function through test::ThrownError, which hands back the Error it threw, and
// compares that error with one table row. The rows show that a detail, such as the reason given
// for a failed open, stays out of Text(). The second test shows what() adding that detail in
// parentheses.
struct KindCase {
    const char* name;
    std::function<void()> thrower;
    TErrorKind kind;
    const char* text;
};

TEST(ErrorKinds, EachThrowFunctionSetsItsKindAndPlatformText) {
    const KindCase cases[] = {
        {"open", [] { ThrowCannotOpen("C:\\a.tbv", "no such file"); }, TErrorKind::Open, "Cannot open file C:\\a.tbv"},
        {"create", [] { ThrowCannotCreate("/w/b.bmp"); }, TErrorKind::Create, "Cannot create file /w/b.bmp"},
        {"read", [] { ThrowStreamRead("x"); }, TErrorKind::Read, "Stream read error"},
        {"write", [] { ThrowStreamWrite(); }, TErrorKind::Write, "Stream write error"},
        {"list index", [] { ThrowListIndex(-1); }, TErrorKind::ListIndex, "List index out of bounds (-1)"},
        {"bad image", [] { ThrowBitmapInvalid("header"); }, TErrorKind::BadImage, "Bitmap image is not valid"},
        {"invalid", [] { ThrowInvalid("Line 3: too long"); }, TErrorKind::Invalid, "Line 3: too long"},
        {"own constructor", [] { throw Error("ours"); }, TErrorKind::Invalid, "ours"},
        {"stopped", [] { throw Error(TErrorKind::Stopped, "Stopped"); }, TErrorKind::Stopped, "Stopped"},
    };
    for (const auto& c : cases) {
        // The rows share the checks below, so the trace is what tells a failure message which row
        // it came from.
        SCOPED_TRACE(c.name);
        const Error e = test::ThrownError(c.thrower);
        EXPECT_EQ(e.Kind(), c.kind);
        EXPECT_EQ(e.Text(), c.text);
    }
}

TEST(ErrorKinds, WhatIsTheTextWithTheDetailInParentheses) {
    // The two cases cover both forms: a detail is appended after a space in parentheses, and
    // without one no empty parentheses appear.
    EXPECT_STREQ(test::ThrownError([] { ThrowStreamRead("28 bytes at offset 100"); }).what(),
                 "Stream read error (28 bytes at offset 100)");
    EXPECT_STREQ(test::ThrownError([] { ThrowStreamWrite(); }).what(), "Stream write error");
}

}  // namespace
}  // namespace sorvane

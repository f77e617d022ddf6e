// The error type: each platform message has its kind and its exact text, and
// contexts alive when an error is built prefix its detail, never its text.
#include <functional>

#include <gtest/gtest.h>

#include "platform/error.h"

namespace sorvane {
namespace {

Error Caught(const std::function<void()>& thrower) {
    try {
        thrower();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    return Error("nothing thrown");
}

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
        SCOPED_TRACE(c.name);
        const Error e = Caught(c.thrower);
        EXPECT_EQ(e.Kind(), c.kind);
        EXPECT_EQ(e.Text(), c.text);
    }
}

TEST(ErrorContext, PrefixesTheDetailOfErrorsBuiltWhileAliveAndNeverTheText) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* detail;
        const char* what;
    };
    const Case cases[] = {
        {"with detail", [] { ThrowStreamRead("28 bytes at offset 100"); },
         "hero.tbb: frame 3: 28 bytes at offset 100",
         "Stream read error (hero.tbb: frame 3: 28 bytes at offset 100)"},
        {"without detail", [] { ThrowStreamWrite(); }, "hero.tbb: frame 3",
         "Stream write error (hero.tbb: frame 3)"},
        {"own message", [] { ThrowInvalid("bad record"); }, "hero.tbb: frame 3", "bad record (hero.tbb: frame 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TErrorContext file("hero.tbb");
        int frame = 3;
        TErrorContext inner([&] { return "frame " + std::to_string(frame); });
        const Error e = Caught(c.thrower);
        EXPECT_EQ(e.Detail(), c.detail);
        EXPECT_STREQ(e.what(), c.what);
    }
}

TEST(ErrorContext, FormatsLazilyEndsWithItsScopeAndSkipsEmptyTexts) {
    int formatted = 0;
    {
        TErrorContext outer("a.lev");
        TErrorContext empty("");
        {
            TErrorContext lazy([&] {
                ++formatted;
                return std::string("log line 7");
            });
            EXPECT_EQ(formatted, 0);  // nothing formatted until an error is built
            EXPECT_EQ(Caught([] { ThrowListIndex(9); }).Detail(), "a.lev: log line 7");
            EXPECT_EQ(formatted, 1);
        }
        EXPECT_EQ(TErrorContext::Current(), "a.lev");
        const Error e = Caught([] { ThrowCannotOpen("x"); });
        EXPECT_EQ(e.Detail(), "a.lev");
        EXPECT_EQ(e.Text(), "Cannot open file x");
    }
    EXPECT_EQ(TErrorContext::Current(), "");
    EXPECT_EQ(Caught([] { ThrowStreamRead(); }).Detail(), "");
}

}  // namespace
}  // namespace sorvane

// The log's lines as the interpreter and the inserters read them: forward,
// each adjusted once as it is read, and again from the anchored first line
// of a block, never from before it.
#include <gtest/gtest.h>

#include "formats/log_lines.h"
#include "platform/error.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

TEST(LogLines, ReadsForwardAndAgainFromTheAnchorOnly) {
    const auto text = TLogText::OfText("a\r\nb\nc\rd\r\ne", "t.log");
    int adjusted = 0;
    TLogLines lines(*text, [&](std::string& line) {
        ++adjusted;
        line += "!";
    });
    EXPECT_EQ(lines.Count(), 5);
    ASSERT_TRUE(lines.Get(0));
    EXPECT_EQ(*lines.Get(0), "a!");  // the line held is not read again
    EXPECT_EQ(adjusted, 1);
    EXPECT_EQ(*lines.Get(1), "b!");
    lines.Anchor(2);
    EXPECT_EQ(*lines.Get(3), "d!");
    EXPECT_EQ(lines.Get(5), nullptr);
    EXPECT_EQ(lines.Get(9), nullptr);
    // Back to the anchor and on: the block's lines as before.
    EXPECT_EQ(*lines.Get(2), "c!");
    EXPECT_EQ(*lines.Get(4), "e!");
    EXPECT_EQ(lines.Get(5), nullptr);
    EXPECT_EQ(*lines.Get(3), "d!");
    // Before the anchor: a fault of the caller, named as a list index.
    const Error e = test::ThrownError([&] { lines.Get(1); });
    EXPECT_NE(std::string(e.what()).find("List index out of bounds (1)"), std::string::npos) << e.what();
    // An anchor behind the line last read (it has no mark) is refused too.
    EXPECT_ANY_THROW(lines.Anchor(1));
    lines.Anchor(3);
    EXPECT_EQ(*lines.Get(4), "e!");
    EXPECT_EQ(*lines.Get(3), "d!");
}

TEST(LogLines, AnEmptyLogHasNoLines) {
    for (const std::string& bytes : {std::string(), std::string("\xEF\xBB\xBF"), std::string("\0abc", 4)}) {
        const auto text = TLogText::OfText(bytes, "e.log");
        TLogLines lines(*text);
        EXPECT_EQ(lines.Count(), 0);
        EXPECT_EQ(lines.Get(0), nullptr);
        lines.Anchor(0);
        EXPECT_EQ(lines.Get(0), nullptr);
    }
}

}  // namespace
}  // namespace sorvane

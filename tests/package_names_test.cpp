// Package runs that could lose a user's file: a member extracted again with
// --overwrite beside an edited REP file, and two packages of one name
// rebuilt by one replay.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/skip.h"
#include "support/cli_process.h"
#include "support/fixtures.h"

namespace sorvane::test {
namespace {

std::string FindFile(const std::string& root, const std::string& name) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().filename() == name) return e.path().string();
    return {};
}

TEST(Overwrite, NeverWritesOverAnEditedRepFile) {
    TempDir game, work, scratch;
    WriteFile(game / "a.tbv", MakeTbv({{"m.txt", Pattern(100, 3)}}));
    const std::string extract = "extract --overwrite --workdir '" + work.Path() + "' '" + (game / "a.tbv") + "'";
    ASSERT_EQ(RunCliCaptured(extract, scratch.Path()).status, 0);
    ASSERT_EQ(RunCliCaptured(extract, scratch.Path()).status, 0);
    const std::string rep0 = FindFile(work.Path(), "REP0_a_m.txt");
    ASSERT_FALSE(rep0.empty());
    WriteText(rep0, "my edit");

    const CliOutput third = RunCliCaptured(extract, scratch.Path());
    ASSERT_EQ(third.status, 0) << third.out << third.err;
    EXPECT_EQ(ReadText(rep0), "my edit");
    const std::string rep1 = FindFile(work.Path(), "REP1_a_m.txt");
    ASSERT_FALSE(rep1.empty()) << third.out;
    EXPECT_EQ(ReadFile(rep1), Pattern(100, 3));
    EXPECT_NE(ReadText(work / "result.log").find("#Target: " + rep1), std::string::npos);
}

TEST(Overwrite, HelpSaysWhatItDoes) {
    SORVANE_SKIP_ON_WINDOWS("compares what the command line prints with LF line ends; Windows writes CRLF");
    TempDir scratch;
    const CliOutput help = RunCliCaptured("--help", scratch.Path());
    // The usage is wrapped: words are compared, not line breaks.
    std::string words;
    for (char c : help.out)
        if (!(c == ' ' || c == '\n') || (!words.empty() && words.back() != ' ')) words += c == '\n' ? ' ' : c;
    EXPECT_NE(words.find("--overwrite extracts anyway"), std::string::npos) << help.out;
    EXPECT_NE(words.find("never over an existing file"), std::string::npos) << help.out;
}

// Two a.tbv from two folders in one replay: the second would replace the
// first in the working folder. Check lists it, insert refuses, nothing is written.
TEST(DuplicatePackages, AreRefusedBeforeAnythingIsWritten) {
    TempDir one, two, work, scratch;
    WriteFile(one / "a.tbv", MakeTbv({{"x.txt", Pattern(50, 1)}}));
    WriteFile(two / "a.tbv", MakeTbv({{"y.txt", Pattern(60, 2)}}));
    WriteText(scratch / "run.log", "#Format: TBV\r\n#Source: " + (one / "a.tbv") +
                                       "\r\n#Target: nothing\r\n#Format: TBV\r\n#Source: " + (two / "a.tbv") +
                                       "\r\n#Target: nothing\r\n");
    const std::string args = " --workdir '" + work.Path() + "' '" + (scratch / "run.log") + "'";
    const CliOutput checked = RunCliCaptured("check" + args, scratch.Path());
    EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("Problem: run.log block 2"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("a.tbv is rebuilt twice"), std::string::npos) << checked.out;

    const CliOutput inserted = RunCliCaptured("insert" + args, scratch.Path());
    EXPECT_EQ(inserted.status, 1) << inserted.out << inserted.err;
    EXPECT_NE(inserted.err.find("a.tbv is rebuilt twice"), std::string::npos) << inserted.err;
    EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
}

}  // namespace
}  // namespace sorvane::test

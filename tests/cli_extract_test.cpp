// sorvane-cli extract, run as a user would run it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/format_table.h"
#include "app/version.h"
#include "support/skip.h"
#include "support/cli_process.h"
#include "support/fixtures.h"

namespace sorvane {
namespace {

using test::CliOutput;

// Callers build the arguments as one string and put each path in single quotes, so a path holding
// a single quote would end its quoting early.
CliOutput RunCli(const std::string& args, const test::TempDir& scratch) {
    return test::RunCliCaptured(args, scratch.Path());
}

TEST(CliExtract, TwoPackagesTwiceGiveByteExactResultLogs) {
    SORVANE_SKIP_ON_WINDOWS("compares what the CLI prints with text that uses '/' and LF line ends");
    test::TempDir game, scratch, base;
    // This is 23 characters; the S added below makes the member name 24 long and turns its
    // extension into CHRS, which is why the file is expected in CHRS/.
    const std::string name24 = "NAME_OF_TWENTY_FOUR.CHR";
    const std::string name24full = name24 + "S";
    // The three members differ in where they go: TXT/ by extension, the working folder itself for
    // a name without one, and CHRS/ for the long name.
    test::WriteFile(game / "a.tbv", test::MakeTbv({{"one.txt", {1, 2}}, {"noext", {}}, {name24full, {7}}}));
    test::WriteFile(game / "b.tbv", test::MakeTbv({{"zero.bin", {}}}));
    const std::string w = base / "work";  // created by the run

    auto r = RunCli("extract --workdir '" + w + "' '" + (game / "a.tbv") + "' '" + (game / "b.tbv") + "'", scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    // Files are reported in member order, package by package, and the folder counts follow the
    // order in which each folder first got a file: TXT/, the working folder, CHRS/, BIN/.
    EXPECT_EQ(r.out, "one.txt extracted.\nnoext extracted.\n" + name24full + " extracted.\nzero.bin extracted.\n"
                     "4 files written to the working folder " + w + ":\n  TXT/: 1 file\n"
                     "  the working folder itself: 1 file\n  CHRS/: 1 file\n  BIN/: 1 file\n"
                     "The log to put them back: " + w + "/result.log\nOperation complete!\n");
    const std::string g = game.Path();
    // Each package has its own block of format, source and one target per member, with CRLF line
    // ends. A target is named after its package, so one.txt of a.tbv becomes a_one.txt and equal
    // member names from two packages stay apart.
    EXPECT_EQ(test::ReadText(w + "/result.log"),
              "#Format: TBV\r\n#Source: " + g + "/a.tbv\r\n#Target: " + w + "/TXT/a_one.txt\r\n#Target: " + w +
                  "/a_noext\r\n#Target: " + w + "/CHRS/a_" + name24full + "\r\n#Format: TBV\r\n#Source: " + g +
                  "/b.tbv\r\n#Target: " + w + "/BIN/b_zero.bin\r\n");
    EXPECT_EQ(test::ReadFile(w + "/BIN/b_zero.bin"), test::Bytes{});

    // The same command into the same folder, without --overwrite: the names are taken now, so the
    // new files need others.
    r = RunCli("extract --workdir '" + w + "' '" + (game / "a.tbv") + "' '" + (game / "b.tbv") + "'", scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    // The number after REP matches the member's place in its package: 0, 1, 2 for a.tbv, then 0
    // again for b.tbv. The log holds the second run's lines alone, so it is replaced and not added
    // to.
    EXPECT_EQ(test::ReadText(w + "/result.log"),
              "#Format: TBV\r\n#Source: " + g + "/a.tbv\r\n#Target: " + w + "/TXT/REP0_a_one.txt\r\n#Target: " + w +
                  "/REP1_a_noext\r\n#Target: " + w + "/CHRS/REP2_a_" + name24full + "\r\n#Format: TBV\r\n#Source: " +
                  g + "/b.tbv\r\n#Target: " + w + "/BIN/REP0_b_zero.bin\r\n");
}

TEST(CliExtract, RelativeWorkDirIsMadeAbsolute) {
    SORVANE_SKIP_ON_WINDOWS("runs the CLI through a POSIX shell");
    test::TempDir game, scratch;
    test::WriteFile(game / "a.tbv", test::MakeTbv({{"x.txt", {1}}}));
    // Run from the game folder so both paths are relative.
    const std::string cmd = "cd '" + game.Path() + "' && '" + SORVANE_CLI + "' extract --workdir rel/out a.tbv >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Both paths were given relative, yet the log holds them in full, so it still points to the
    // right files when read from another folder.
    EXPECT_EQ(test::ReadText(game / "rel/out/result.log"),
              "#Format: TBV\r\n#Source: " + game.Path() + "/a.tbv\r\n#Target: " + game.Path() +
                  "/rel/out/TXT/a_x.txt\r\n");
}

TEST(CliExtract, FailuresPrintTheMessageAndExitNonZero) {
    test::TempDir game, scratch;
    auto r = RunCli("extract --workdir '" + (scratch / "w") + "' '" + (game / "none.tbv") + "'", scratch);
    // Status 1 means that a well-formed command failed while running; the usage errors below give
    // 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot open file " + (game / "none.tbv")), std::string::npos) << r.err;

    // This test never writes a.tbv, so status 2 also shows that the missing option is noticed
    // before the file is opened.
    r = RunCli("extract '" + (game / "a.tbv") + "'", scratch);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--workdir is required"), std::string::npos);

    r = RunCli("extract --workdir w a.tbv b.tbb", scratch);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("one kind"), std::string::npos);

    r = RunCli("--help", scratch);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("sorvane-cli extract --workdir DIR"), std::string::npos);
    // The usage names every kind there is; a refused file, every kind that is extracted.
    const CliOutput refused = RunCli("extract --workdir w notes.txt", scratch);
    EXPECT_EQ(refused.status, 2);
    // Only the first line is searched, so an extension mentioned further down does not count as
    // named by the refusal.
    const std::string refusal = refused.err.substr(0, refused.err.find('\n'));
    for (const TFormat* format : FormatTable) {
        const std::string extension(format->Extension);
        EXPECT_NE(r.out.find("(" + extension + ")"), std::string::npos) << extension;
        // Checked both ways: a format with a null Extract must not be named. The search is for
        // plain text, so an extension contained in another word of the message would count as
        // found.
        EXPECT_EQ(refusal.find(extension) != std::string::npos, format->Extract != nullptr) << refusal;
    }
}

TEST(CliExtract, VersionNamesTheReleaseAndTheHomepage) {
    SORVANE_SKIP_ON_WINDOWS("compares what the command line prints with LF line ends; Windows writes CRLF");
    test::TempDir scratch;
    const auto r = RunCli("--version", scratch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("sorvane-cli ") + kVersion + "\n" + kHomepage + "\n");
}

}  // namespace
}  // namespace sorvane

// Log replay: which lines act, which are passed over, which sources are
// processed, how errors end the run, and what the progress surface shows.
// Package blocks show the effect: a processed source leaves a rebuilt package
// of its name in the working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/interpreter.h"
#include "app/session.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "support/skip.h"
#include "support/fixtures.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using test::Bytes;

// Keeps sources and results in separate folders: packages are read from the game folder and
// rebuilt into the working directory, so a package found there came from a replay. A package's
// member count sets how many #Target lines its block needs: two for two.tbv, one for the others.
struct InterpreterRig : test::SessionRig {
    test::TempDir work;
    test::TempDir game;
    std::string log;

    InterpreterRig() {
        session.Context.Options.WorkDir = work.Path();
        log = work / "replay.log";
        test::WriteFile(game / "a.tbv", test::MakeTbv({{"a.txt", {1}}}));
        test::WriteFile(game / "b.tbv", test::MakeTbv({{"b.txt", {2}}}));
        test::WriteFile(game / "with blank.tbv", test::MakeTbv({{"c.txt", {3}}}));
        test::WriteFile(game / "two.tbv", test::MakeTbv({{"d.txt", {4}}, {"e.txt", {5}}}));
        test::WriteText(game / "l.lev", "level text");
    }

    // {G} the game folder, {L} the log, {P255}/{P256}/{P4095}/{P4096} a missing
    // file in the game folder whose path has exactly that many characters,
    // {X256} 256 x's.
    std::string Fill(std::string s) const {
        const std::string g = game.Path();
        // The folder, one slash and the filler add up to n characters: a folder path of 20 needs
        // 234 p's for 255. The folder path must stay shorter than 255 characters, or the unsigned
        // subtraction wraps. Every call to Fill builds all these values, so that holds for all
        // cases.
        const auto pathOf = [&](std::size_t n) { return g + "/" + std::string(n - g.size() - 1, 'p'); };
        const std::pair<std::string, std::string> keys[] = {{"{G}", g},
                                                            {"{L}", log},
                                                            {"{P255}", pathOf(255)},
                                                            {"{P256}", pathOf(256)},
                                                            {"{P4095}", pathOf(4095)},
                                                            {"{P4096}", pathOf(4096)},
                                                            {"{X256}", std::string(256, 'x')}};
        // The search restarts from the beginning after each replacement, so a value must never
        // contain its own key, or the loop would not end.
        for (const auto& [key, value] : keys)
            for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
        return s;
    }

    // Each call overwrites the same log file, so a second replay in one rig sees only the new
    // text, while the session and the working directory carry over.
    void Replay(const std::string& text) {
        test::WriteText(log, Fill(text));
        ProcessLog(session, log);
    }

    // The packages rebuilt into the working directory.
    std::vector<std::string> Rebuilt() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(work.Path()))
            if (e.path().extension() == ".tbv") names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to compare with the
        // expected lists. The filter on the extension leaves out replay.log, which is in the same
        // folder.
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct ReplayCase {
    const char* name;
    std::string log;  // lines end with \n; placeholders as in InterpreterRig::Fill
    // Empty when the run should end normally. Placeholders are filled in here too, since the
    // folder names differ from rig to rig.
    std::string error;
    std::vector<std::string> rebuilt;
};

const std::string kA = "#Format: TBV\n#Source: {G}/a.tbv\n#Target: none\n";

// The line right after a rebuilt package's #Target lines isn't acted on: a #Source there is passed
// over, and a #Format there leaves the old format in force. Hence the blank line after kA in cases
// whose next line has to be looked at. Several cases prove a line inert by what follows: had
// "#format: XYZ" acted, b.tbv would not have been rebuilt. With the name "tbv" nothing is rebuilt,
// yet a missing source still fails, so sources are opened under an unknown format too.
std::vector<ReplayCase> ReplayCases() {
    return {
        {"TwoBlocksEachWithFormatLine", kA + "#Format: TBV\n#Source: {G}/b.tbv\n#Target: none\n", "",
         {"a.tbv", "b.tbv"}},
        {"LowerCaseKeywordIsPlainText", kA + "\n#format: XYZ\n#Source: {G}/b.tbv\n#Target: none\n", "",
         {"a.tbv", "b.tbv"}},
        {"KeywordGluedToValueIsPlainText", kA + "\n#Format:XYZ\n#Source: {G}/b.tbv\n#Target: none\n", "",
         {"a.tbv", "b.tbv"}},
        {"LowerCaseFormatNameOpensAndClosesSources",
         "#Format: tbv\n#Source: {G}/a.tbv\n#Target: none\n#Source: {G}/b.tbv\n", "", {}},
        {"LowerCaseFormatNameMissingSourceStillFails", "#Format: tbv\n#Source: {G}/a.tbv\n#Source: {G}/missing.tbv\n",
         "Cannot open file {G}/missing.tbv", {}},
        {"FormatWithoutNameLeavesNoFormat", kA + "\n#Format:\n#Source: {G}/b.tbv\n#Target: none\n", "", {"a.tbv"}},
        {"FormatNameIsFirstWordOnly", "#Format: TBV trailing words\n#Source: {G}/a.tbv\n#Target: none\n", "",
         {"a.tbv"}},
        {"SourceDirectlyAfterBlockIsPassedOver", kA + "#Source: {G}/b.tbv\n#Target: none\n", "", {"a.tbv"}},
        {"FormatLineDirectlyAfterBlockKeepsFormat", kA + "#Format: XYZ\n#Source: {G}/b.tbv\n#Target: none\n", "",
         {"a.tbv", "b.tbv"}},
        {"IndentedKeywordLines", "  #Format: TBV\n \t#Source: {G}/a.tbv\n#Target: none\n", "", {"a.tbv"}},
        {"PathWithBlanks", "#Format: TBV\n#Source: {G}/with blank.tbv\n#Target: none\n", "", {"with blank.tbv"}},
        {"TrailingBlankBelongsToPath", "#Format: TBV\n#Source: {G}/a.tbv \n#Target: none\n",
         "Cannot open file {G}/a.tbv ", {}},
        {"MissingSourceEndsRun", "#Format: TBV\n#Source: {G}/missing.tbv\n#Target: none\n" + kA,
         "Cannot open file {G}/missing.tbv", {}},
        {"ErrorInSecondBlockKeepsFirst", kA + "#Format: TBV\n#Source: {G}/missing.tbv\n", "Cannot open file {G}/missing.tbv",
         {"a.tbv"}},
        {"EmptySourcePath", "#Format: TBV\n#Source: \n", "Cannot open file ", {}},
        {"SourceKeywordAlone", "#Source:\n", "Cannot open file ", {}},
        {"FewerTargetLinesThanMembers", "#Format: TBV\n#Source: {G}/two.tbv\n#Target: none\n",
         "A #Target line is missing: {L} ends at line 3, before the line for member 2 (e.txt) of two.tbv. Extract "
         "two.tbv again for a whole log, or add the missing lines",
         {}},
        {"SourceAsLastLine", "#Format: TBV\n#Source: {G}/a.tbv\n",
         "A #Target line is missing: {L} ends at line 2, before the line for member 1 (a.txt) of a.tbv. Extract "
         "a.tbv again for a whole log, or add the missing lines",
         {}},
        {"OnlyTargetLines", "#Target: {G}/a.tbv\n#Target BMP:{G}/b.tbv\n#Target\n", "", {}},
        {"FormatDoesNotHoldBeforeFirstFormatLine", "#Source: {G}/a.tbv\n#Target: none\n", "", {}},
        {"LevBlockThenPackageBlock", "#Format: LEV\n#Source: {G}/l.lev\n#Format: TBV\n#Source: {G}/a.tbv\n#Target: none\n",
         "", {"a.tbv"}},
        {"LevBlockAtEndOfLog", kA + "\n#Format: LEV\n#Source: {G}/l.lev\n", "", {"a.tbv"}},
        {"PathOf255CharactersIsReadWhole", "#Format: TBV\n#Source: {P255}\n", "Cannot open file {P255}", {}},
        // Source paths are as long as the platform's: extraction logs no
        // path that insertion cannot read back.
        {"PathOf256CharactersIsReadWhole", "#Format: TBV\n#Source: {P256}\n", "Cannot open file {P256}", {}},
        {"PathOf4095CharactersIsReadWhole", "#Format: TBV\n#Source: {P4095}\n", "Cannot open file {P4095}", {}},
        {"PathOf4096CharactersIsRefused", "#Format: TBV\n#Source: {P4096}\n",
         "Line 2 of {L}: a source path of 4096 characters; at most 4095 are allowed", {}},
        {"FirstWordOf256CharactersIsRefused", kA + "\n{X256}\n",
         "Line 5 of {L}: a first word of 256 characters; at most 255 are allowed", {"a.tbv"}},
        {"FormatNameOf256CharactersIsRefused", "#Format: {X256}\n",
         "Line 1 of {L}: a format name of 256 characters; at most 255 are allowed", {}},
    };
}

class Replay : public testing::TestWithParam<ReplayCase> {};

TEST_P(Replay, ProcessesExactlyTheExpectedSources) {
    const ReplayCase& c = GetParam();
    if (std::string(c.name) == "TrailingBlankBelongsToPath")
        SORVANE_SKIP_ON_WINDOWS("Windows drops a blank at the end of a file name, so a.tbv opens");
    InterpreterRig rig;
    std::string error;
    // The message is kept in a string so that one comparison covers both outcomes: it stays empty
    // if nothing is thrown, and a case that expects no error fails with the message shown.
    try {
        rig.Replay(c.log);
    } catch (const Error& e) {
        error = e.Text();
    }
    EXPECT_EQ(error, rig.Fill(c.error));
    // Checked after errors as well: packages finished before the failing line must remain, and the
    // failing one must leave nothing behind.
    EXPECT_EQ(rig.Rebuilt(), c.rebuilt);

    // No source stays open, after a normal end or an error, and none changed.
    EXPECT_EQ(rig.session.Context.SourceStream, nullptr);
    // Opening each source exclusively is the test for a stream left open. The new stream closes at
    // the end of each pass, before the next name is tried.
    for (const char* name : {"a.tbv", "b.tbv", "with blank.tbv", "two.tbv", "l.lev"})
        TFileStream again(rig.game / name, TFileStream::Mode::ReadWriteExclusive);
    EXPECT_EQ(test::ReadFile(rig.game / "a.tbv"), test::MakeTbv({{"a.txt", {1}}}));
    EXPECT_EQ(test::ReadText(rig.game / "l.lev"), "level text");
}

// The case names become part of the test names, so they must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Replay, testing::ValuesIn(ReplayCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The per-line bar: 0 at the first line, 100 at the last, and one more step
// of the file bar per line.
struct LineCountCase {
    int lines;
    std::vector<int> total;  // after the reset to maximum 100 and position 0
};

class LineProgress : public testing::TestWithParam<LineCountCase> {};

TEST_P(LineProgress, TotalRunsFromZeroToHundred) {
    const LineCountCase& c = GetParam();
    InterpreterRig rig;
    // Starting values other than zero make the reset visible: Total must be set back, while
    // Progress must go on from 5. The recorded lists are cleared next, so they hold only what the
    // replay does.
    rig.surface.SetTotal(37);
    rig.surface.SetProgress(5);
    rig.surface.totalSeen.clear();
    rig.surface.progressSeen.clear();
    std::string text;
    for (int i = 0; i < c.lines; ++i) text += "plain text\n";
    rig.Replay(text);

    std::vector<int> expectedTotal = {37, 0};  // the maximum set first, then the position
    expectedTotal.insert(expectedTotal.end(), c.total.begin(), c.total.end());
    EXPECT_EQ(rig.surface.totalSeen, expectedTotal);
    std::vector<int> expectedProgress;
    // The file bar isn't reset by a log; it moves one step per line from where it stood, so three
    // lines would give 6, 7 and 8.
    for (int i = 1; i <= c.lines; ++i) expectedProgress.push_back(5 + i);
    EXPECT_EQ(rig.surface.progressSeen, expectedProgress);
    EXPECT_EQ(rig.surface.pumps, c.lines);
    EXPECT_EQ(rig.surface.TotalMax(), 100);
    EXPECT_EQ(rig.surface.CurrentMessage(), "Processing replay.log...");
}

// Line i of n, counted from 0, shows i * 100 / (n - 1) rounded down: four lines give 0, 33, 66 and
// 100. A single line is both first and last and shows 100, a case in which that division would be
// by zero. An empty log does only the reset.
INSTANTIATE_TEST_SUITE_P(Cases, LineProgress,
                         testing::Values(LineCountCase{0, {}}, LineCountCase{1, {100}}, LineCountCase{2, {0, 100}},
                                         LineCountCase{5, {0, 25, 50, 75, 100}},
                                         LineCountCase{4, {0, 33, 66, 100}}));

TEST(ProcessLog, KeywordValuesFollowTheSeparatorAndSourcesCloseEachLine) {
    InterpreterRig rig;
    int pumpsWithSourceOpen = 0;
    rig.surface.onPump = [&] { pumpsWithSourceOpen += rig.session.Context.SourceStream != nullptr; };
    rig.Replay(
        "  #Format: XYZ more\n"
        "#Source: {G}/a.tbv\n"
        "#Target BMP:C:\\x.bmp\n"
        "#Target: kept\n"
        "#Target\n"
        "\t#Source:\t{G}/b.tbv\n"
        "#format: kept\n"
        "\n");
    const std::string g = rig.game.Path();
    EXPECT_EQ(rig.session.Context.SourcePath, g + "/b.tbv");
    EXPECT_EQ(rig.session.FormatKind, jkNone);
    EXPECT_EQ(pumpsWithSourceOpen, 0);
    EXPECT_EQ(rig.surface.pumps, 8);
    const auto& m = rig.surface.messages;
    const auto source = std::find(m.begin(), m.end(), "Processing a.tbv...");
    ASSERT_NE(source, m.end());
    EXPECT_EQ(*(source + 1), "Processing replay.log...");  // set again at the next line
}

TEST(ProcessLog, FormatDoesNotCarryOverToTheNextLog) {
    InterpreterRig rig;
    rig.Replay(kA);
    // The format is still set when the run has ended, so it has to be cleared at the start of the
    // next log.
    EXPECT_EQ(rig.session.FormatKind, jkTBV);
    rig.Replay("#Source: {G}/b.tbv\n#Target: none\n");
    // The working directory still holds a.tbv from the first replay; b.tbv is absent because the
    // second log has no #Format line of its own.
    EXPECT_EQ(rig.Rebuilt(), std::vector<std::string>{"a.tbv"});
    EXPECT_EQ(rig.session.FormatKind, jkNone);
}

TEST(ProcessLog, MissingLogIsCannotOpen) {
    InterpreterRig rig;
    const Error e = test::ThrownError([&] { ProcessLog(rig.session, rig.work / "absent.log"); });
    EXPECT_EQ(e.Text(), "Cannot open file " + (rig.work / "absent.log"));
}

// A run over logs, as the window starts it: the log's own lines drive Total,
// and the run puts both bars back afterwards.
TEST(ProcessLog, LogRunRebuildsAndResetsTheBars) {
    InterpreterRig rig;
    // Written directly instead of through Replay, which would process the log itself; here
    // session.Run has to find it through the job list.
    test::WriteText(rig.log, rig.Fill(kA));
    rig.session.FileKind = jkLog;
    rig.session.JobList = {rig.log};
    rig.dialogs.directory = rig.work.Path();
    rig.session.Run();
    EXPECT_EQ(rig.Rebuilt(), std::vector<std::string>{"a.tbv"});
    // Lines 0 and 1 are interpreted; the rebuild consumes line 2.
    EXPECT_NE(std::find(rig.surface.totalSeen.begin(), rig.surface.totalSeen.end(), 50),
              rig.surface.totalSeen.end());
    EXPECT_EQ(rig.surface.Total(), 0);
    EXPECT_EQ(rig.surface.Progress(), 0);
    EXPECT_FALSE(fs::Exists(rig.work / "result.log"));
    EXPECT_EQ(rig.dialogs.shown, std::vector<std::string>{"Process status:|Operation complete!"});
}

}  // namespace
}  // namespace sorvane

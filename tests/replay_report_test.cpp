// What a replay says: check names every frame that cannot go in and every
// warning insert would give, in insert's words; insert's lines say what the
// replay will do with each frame or member, and its last lines what it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/bmp_gen.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/skip.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The line of text that holds what, without its line end; "" when none does.
std::string LineWith(const std::string& text, const std::string& what) {
    const auto at = text.find(what);
    if (at == std::string::npos) return {};
    const auto start = text.rfind('\n', at);
    const auto end = text.find('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       (end == std::string::npos ? text.size() : end) - (start == std::string::npos ? 0 : start + 1));
}

struct ReportRig {
    test::TempDir game, work, scratch;
    std::string tbb = game / "anim.tbb";
    // Frames of 8 x 4 pixels with a full palette; the ones in `empty` hold no pixels.
    void Extract(std::uint32_t frames, const std::vector<std::uint32_t>& empty = {}) {
        test::TbbFile f;
        f.palette = test::MakeTbbPalette(256);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const bool none = std::find(empty.begin(), empty.end(), i) != empty.end();
            f.frames.push_back({8, 4, 0, none ? Bytes{} : test::FrameRows(8, 4, 8, i)});
        }
        test::WriteFile(tbb, test::MakeTbb(f));
        ASSERT_EQ(test::RunCli({"extract", "--workdir", work.Path(), tbb}), 0);
    }
    std::string Frame(int i) { return work / ("anim.tbb/Frame_" + std::to_string(i) + ".bmp"); }
    // A 24-bit image of 4 x 4 pixels, the wrong size for these frames.
    void WrongSize(int i) {
        test::BmpSpec spec;
        spec.width = 4;
        spec.height = 4;
        spec.pixels = test::PadRows(std::vector<Bytes>(4, Bytes(12, 0x40)));
        test::WriteFile(Frame(i), test::MakeBmp(spec));
    }
    // A 24-bit image of the right size in a colour the frame's palette
    // lacks: its pixels take the nearest.
    void OddColour(int i) {
        test::BmpSpec spec;
        spec.width = 8;
        spec.height = 4;
        Bytes row;
        for (int x = 0; x < 8; ++x) row.insert(row.end(), {0x0B, 0xF7, 0x13});
        spec.pixels = test::PadRows(std::vector<Bytes>(4, row));
        test::WriteFile(Frame(i), test::MakeBmp(spec));
    }
    test::CliOutput Cli(const std::string& command) {
        return test::RunCliCaptured(command + " --workdir '" + work.Path() + "' '" + (work / "result.log") + "'",
                                    scratch.Path());
    }
};

TEST(ReplayReport, CheckListsEveryWrongFrameAndInsertsWarningsInItsWords) {
    SORVANE_SKIP_ON_WINDOWS("compares what the command line prints with text that uses '/'");
    ReportRig rig;
    rig.Extract(5);
    const Bytes frame1 = test::ReadFile(rig.Frame(1)), frame3 = test::ReadFile(rig.Frame(3));
    rig.WrongSize(1);
    rig.WrongSize(3);
    rig.OddColour(2);
    const Bytes before = test::ReadFile(rig.tbb);

    const auto checked = rig.Cli("check");
    EXPECT_EQ(checked.status, 1) << checked.err;
    EXPECT_EQ(Count(checked.out, "Problem: result.log block 1"), 2) << checked.out;
    EXPECT_EQ(Count(checked.out, "Frame_1.bmp: frame 1 of"), 1) << checked.out;
    EXPECT_EQ(Count(checked.out, "Frame_3.bmp: frame 3 of"), 1) << checked.out;
    EXPECT_EQ(Count(checked.out, "Check complete: 2 problems; the replay would change nothing."), 1) << checked.out;
    const std::string warning = LineWith(checked.out, "took the nearest");
    ASSERT_EQ(warning.rfind("Warning: result.log block 1 (" + rig.tbb + "): Frame 2: ", 0), 0) << checked.out;

    // Insert refuses at the first, says that nothing changed, and changes nothing.
    const auto refused = rig.Cli("insert");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(Count(refused.err, "Frame_1.bmp: frame 1 of"), 1) << refused.err;
    EXPECT_EQ(Count(refused.err, "Frame_3.bmp"), 0) << refused.err;
    EXPECT_EQ(LineWith(refused.out, "No file was changed."), "No file was changed.") << refused.out;
    EXPECT_EQ(test::ReadFile(rig.tbb), before);

    // With the sizes mended, insert gives the warning check announced, word for word.
    test::WriteFile(rig.Frame(1), frame1);
    test::WriteFile(rig.Frame(3), frame3);
    const auto inserted = rig.Cli("insert");
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    const std::string said = warning.substr(warning.find("Frame 2: ") + std::string("Frame 2: ").size());
    EXPECT_EQ(LineWith(inserted.out, "Frame 2:"), "Frame 2: new picture. " + said) << inserted.out;
}

TEST(ReplayReport, LinesSayWhatWillHappenThenWhatDid) {
    SORVANE_SKIP_ON_WINDOWS("compares what the command line prints with text that uses '/' and LF line ends");
    ReportRig rig;
    rig.Extract(4, {1});
    test::EditFirstPixel(rig.Frame(0));
    std::filesystem::remove(rig.Frame(3));
    const auto inserted = rig.Cli("insert");
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    EXPECT_EQ(inserted.out, "Frame 0: new picture.\n"
                            "Frame 1: empty, kept as it is.\n"
                            "Frame 2: unchanged.\n"
                            "Frame 3: kept as it is: Frame_3.bmp is missing.\n"
                            "Rewritten in place: " + rig.tbb + "\n"
                            "Operation complete!\n");
    // Again: nothing differs now, and the end says so.
    const auto again = rig.Cli("insert");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Count(again.out, "Frame 0: unchanged."), 1) << again.out;
    EXPECT_EQ(LineWith(again.out, "No file was written."), "No file was written.") << again.out;
}

// Both blocks would go into the level file as extracted: the second would
// silently undo the first. The replay is refused instead.
TEST(ReplayReport, TwoBlocksForOneExtractedLevelFileAreRefused) {
    test::TempDir game, work, scratch;
    const std::string level = game / "a.lev";
    std::vector<test::PlacedText> placed;
    test::WriteFile(level, test::MakeTextLevel(4000, 4, 7, &placed));
    ASSERT_EQ(test::RunCli({"extract", "--workdir", work.Path(), level}), 0);
    const std::string log = test::ReadText(work / "result.log");
    const auto txh = log.find("txh ");
    ASSERT_NE(txh, std::string::npos) << log;
    const auto edited = [&](const std::string& text) {
        const auto end = log.find("\r\n", txh);
        return log.substr(0, txh + 18) + text + log.substr(end);
    };
    test::WriteText(work / "result.log", edited("first") + edited("second"));
    const Bytes before = test::ReadFile(level);
    const auto run = [&](const std::string& command) {
        return test::RunCliCaptured(command + " --workdir '" + work.Path() + "' '" + (work / "result.log") + "'",
                                    scratch.Path());
    };
    const auto checked = run("check");
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(Count(checked.out, "Problem: result.log block 2 (" + level + "): " + level + " has two blocks"), 1)
        << checked.out;
    const auto inserted = run("insert");
    EXPECT_EQ(inserted.status, 1);
    EXPECT_EQ(Count(inserted.err, "has two blocks in this replay"), 1) << inserted.err;
    EXPECT_EQ(test::ReadFile(level), before);
}

}  // namespace
}  // namespace sorvane

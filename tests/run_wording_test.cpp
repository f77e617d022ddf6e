// What a run says about itself, tried on the command line as a user meets
// it: the count of files an extraction wrote, a level insert that changes
// nothing, a file of the wrong kind, the working folder named without ".."
// or doubled separators, a failed extraction's folder, a log given to extract.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/palette.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/skip.h"
#include "support/tbf_gen.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

struct WordingRig {
    test::TempDir game, base, scratch;
    std::string work = base / "work";
    test::CliOutput Cli(const std::string& args) { return test::RunCliCaptured(args, scratch.Path()); }
};

TEST(RunWording, ExtractionCountsTheRecordsAndCopiesItWrites) {
    SORVANE_SKIP_ON_WINDOWS("compares what the command line prints with text that uses '/' and LF line ends");
    WordingRig rig;
    const std::string font = rig.game / "menu.tbf", act = rig.game / "menu.act";
    test::WriteFile(font, test::MakeTbf(test::UniformFont("Menu", 6, 8)));
    test::WriteFile(act, test::MakeAct(test::TestActPalette()));
    auto r = rig.Cli("extract --palette '" + act + "' --workdir '" + rig.work + "' '" + font + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The glyph sheet and its record.
    EXPECT_TRUE(Has(r.out, "2 files written to the working folder " + rig.work + ":\n"
                           "  the working folder itself: 2 files\n")) << r.out;

    // A level file's texts go to the log; its record, copy and the template
    // texts.pot lie beside it.
    const std::string level = rig.game / "a.lev";
    std::vector<test::PlacedText> placed;
    test::WriteFile(level, test::MakeTextLevel(4000, 5, 3, &placed));
    const std::string levelWork = rig.base / "lw";
    r = rig.Cli("extract --workdir '" + levelWork + "' '" + level + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "3 files written to the working folder " + levelWork + ":\n"
                           "  the working folder itself: 3 files\n")) << r.out;

    // Inserted as extracted, the level file is not written, and the end says so as for frames.
    const Bytes before = test::ReadFile(level);
    r = rig.Cli("insert --workdir '" + levelWork + "' '" + levelWork + "/result.log'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "No file was written.\n")) << r.out;
    EXPECT_FALSE(Has(r.out, "Rewritten in place")) << r.out;
    EXPECT_EQ(test::ReadFile(level), before);
}

TEST(RunWording, TextGivenAsAGameFileIsNamedForWhatItIsNot) {
    struct Case {
        const char* file;
        const char* says;
    };
    const Case cases[] = {
        {"notes.tbb", "notes.tbb: not a frame bitmap: it begins with text (\"#Format: TBB\")"},
        {"notes.tbv", "notes.tbv: not a package: it begins with text (\"#Format: TBB\")"},
        {"notes.tbf", "notes.tbf: not a font: it begins with text (\"#Format: TBB\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WordingRig rig;
        const std::string path = rig.game / c.file;
        std::string text = "#Format: TBB\r\n#Source: C:\\game\\anim.tbb\r\n";
        while (text.size() < 600) text += "#Target BMP:C:\\work\\anim.tbb\\Frame_0.bmp\r\n";
        test::WriteText(path, text);
        test::WriteFile(rig.game / "a.act", test::MakeAct(test::TestActPalette()));
        const std::string palette =
            std::string(c.file) == "notes.tbf" ? "--palette '" + (rig.game / "a.act") + "' " : "";
        const auto r = rig.Cli("extract " + palette + "--workdir '" + rig.work + "' '" + path + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.err, c.says)) << r.err;
        // The working folder this run made is gone again: it holds nothing.
        EXPECT_FALSE(std::filesystem::exists(rig.work)) << rig.work;
    }
}

TEST(RunWording, FailedExtractionKeepsAFolderThatWasThere) {
    WordingRig rig;
    std::filesystem::create_directory(rig.work);
    test::WriteText(rig.game / "short.tbb", std::string("\x01\x02", 2));
    const auto r = rig.Cli("extract --workdir '" + rig.work + "' '" + (rig.game / "short.tbb") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::filesystem::is_directory(rig.work));
}

TEST(RunWording, WorkingFolderIsWrittenWithoutDotDotUnlessALinkIsPassedOver) {
    SORVANE_SKIP_ON_WINDOWS("makes a symbolic link and compares paths written with '/'");
    WordingRig rig;
    const std::string tbb = test::WriteSmallFrames(rig.game / "a.tbb", 1);
    std::filesystem::create_directories(rig.base / "real/deep");
    std::filesystem::create_directory_symlink(rig.base / "real/deep", rig.base / "link");
    struct Case {
        std::string given, written;
    };
    const Case cases[] = {
        {rig.base / "sub/../w1", rig.base / "w1"},
        {rig.base.Path() + "//w2/./", rig.base / "w2"},
        // ".." after a link leads to the link's target's parent: kept as given.
        {rig.base / "link/../w3", rig.base / "link/../w3"},
    };
    std::filesystem::create_directory(rig.base / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const auto r = rig.Cli("extract --workdir '" + c.given + "' '" + tbb + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(test::ReadText(c.written + "/result.log"), "#Target BMP:" + c.written + "/a.tbb/Frame_0.bmp"))
            << test::ReadText(c.written + "/result.log");
        EXPECT_TRUE(Has(r.out, "written to the working folder " + c.written + ":")) << r.out;
    }
    EXPECT_TRUE(std::filesystem::exists(rig.base / "real/w3/result.log"));
}

TEST(RunWording, ExtractGivenALogPointsToInsert) {
    WordingRig rig;
    test::WriteText(rig.game / "result.log", "#Format: TBB\r\n");
    const auto r = rig.Cli("extract --workdir '" + rig.work + "' '" + (rig.game / "result.log") + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "is a log to put back, not a game file: use sorvane-cli insert")) << r.err;
}

}  // namespace
}  // namespace sorvane

// Extracting a level file again after texts were inserted into it from the
// same working folder: the copy of the file as first extracted, which the
// log, the template and the translations refer to, is not replaced unasked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/format_table.h"
#include "formats/po_file.h"
#include "support/cli_process.h"
#include "platform/textfile.h"
#include "support/fixtures.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TempDir;

struct LevelRound {
    TempDir dir;
    test::SessionRig rig;
    const std::string work = dir / "work";
    const std::string level = dir / "town.lev";

    void Run(const std::string& path, TJobKind kind) {
        rig.session.FileKind = kind;
        rig.session.JobList = {path};
        rig.dialogs.directory = work;
        rig.surface.results.clear();
        rig.session.Run();
    }
    void Extract() { Run(level, jkLEV); }
    void Insert(const std::string& path) { Run(path, KindOfExtension(path)); }
    bool ResultsHave(const std::string& part) const {
        for (const std::string& line : rig.surface.results)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

Bytes LevelOf(const std::vector<std::string>& texts) {
    std::string bytes("\x01\x02\x03\x04", 4);
    for (const std::string& text : texts) bytes += std::string(1, '\0') + text + std::string("\0\x07\x08", 3);
    return Bytes(bytes.begin(), bytes.end());
}

const std::vector<std::string> kTexts = {"Welcome to the village.", "The gate is locked.", "Good bye!"};

// texts.pot with the first text translated.
std::string Translated(const std::string& pot, const std::string& translation) {
    const std::string entry = "msgid \"" + kTexts[0] + "\"\nmsgstr \"\"";
    std::string po = pot;
    const std::size_t at = po.find(entry);
    EXPECT_NE(at, std::string::npos);
    po.replace(at, entry.size(), "msgid \"" + kTexts[0] + "\"\nmsgstr \"" + translation + "\"");
    return po;
}

// The file holds texts put in from the folder, through a PO file (so
// result.log is as extracted): extracting it again would make those texts
// the originals, and the translation would no longer fit. It is earlier work.
TEST(LevelExtractAgain, AfterAnInsertTheCopyAsExtractedIsEarlierWork) {
    if (!po::CanReadPo()) GTEST_SKIP() << "this build reads no PO files (no libgettextpo)";
    LevelRound round;
    test::WriteFile(round.level, LevelOf(kTexts));
    round.Extract();
    const std::string copy = round.work + "/town.lev.original";
    const std::string log = test::ReadText(round.work + "/result.log");
    const std::string pot = test::ReadText(round.work + "/texts.pot");
    // Extracted again unchanged: no question.
    round.Extract();
    EXPECT_TRUE(round.rig.dialogs.earlierAsked.empty());

    test::WriteText(round.work + "/fr.po", Translated(pot, "Bienvenue au village !"));
    round.Insert(round.work + "/fr.po");
    const Bytes inserted = test::ReadFile(round.level);
    ASSERT_NE(inserted, LevelOf(kTexts));
    round.Extract();  // the window asks; Cancel keeps everything
    ASSERT_EQ(round.rig.dialogs.earlierAsked.size(), 1u);
    EXPECT_EQ(round.rig.dialogs.earlierAsked[0], std::vector<std::string>{copy});
    EXPECT_EQ(test::ReadFile(copy), LevelOf(kTexts));
    EXPECT_EQ(test::ReadText(round.work + "/result.log"), log);
    EXPECT_EQ(test::ReadText(round.work + "/texts.pot"), pot);
    round.Insert(round.work + "/fr.po");
    EXPECT_EQ(test::ReadFile(round.level), inserted);

#ifndef _WIN32
    // The command line refuses without --overwrite, naming the copy, and
    // with it takes the file apart as it is now.
    test::CliOutput out = test::RunCliCaptured("extract --workdir '" + round.work + "' '" + round.level + "'",
                                               round.dir.Path());
    EXPECT_NE(out.status, 0);
    EXPECT_NE(out.err.find("town.lev.original"), std::string::npos) << out.err;
    EXPECT_EQ(test::ReadFile(copy), LevelOf(kTexts));
    out = test::RunCliCaptured("extract --overwrite --workdir '" + round.work + "' '" + round.level + "'",
                               round.dir.Path());
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(test::ReadFile(copy), inserted);
#endif
}

// A new version of the game's file is no earlier work: its texts are the
// new originals.
TEST(LevelExtractAgain, AFileChangedByAnythingElseIsTakenAsItIsNow) {
    LevelRound round;
    test::WriteFile(round.level, LevelOf(kTexts));
    round.Extract();
    std::vector<std::string> next = kTexts;
    next[1] = "The gate is open.";
    test::WriteFile(round.level, LevelOf(next));
    round.Extract();
    EXPECT_TRUE(round.rig.dialogs.earlierAsked.empty());
    EXPECT_NE(test::ReadText(round.work + "/result.log").find("The gate is open."), std::string::npos);
    EXPECT_EQ(test::ReadFile(round.work + "/town.lev.original"), LevelOf(next));
}

}  // namespace
}  // namespace sorvane

// The processing run: dialogs, per-item button states, the result log, the
// progress resets, stop requests, and what an error leaves behind.
#include <gtest/gtest.h>

#include "app/session.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "support/skip.h"
#include "support/fixtures.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using test::Bytes;

// The tests fill the session's FileKind and JobList, call Run, and then compare the files on disk
// with what the scripted dialogs and the recording surface saw. The working folder reaches the
// session through the directory dialog, so a test changes the outcome by changing that dialog's
// answer. Events in the middle of a run come from surface.onPump, a callback that fires while Run
// is still on the stack. Sources lie in `game` and output in `work`, so a listing of `work` shows
// just what the run wrote.
struct RunRig : test::SessionRig {
    test::TempDir game;
    test::TempDir work;
    std::string startDir = fs::CurrentDir();
    RunRig() { dialogs.directory = work.Path(); }
    // A run moves the whole process into its working folder. The destructor body runs before the
    // members are destroyed, so the process has left `work` by the time its TempDir goes.
    ~RunRig() { fs::SetCurrentDir(startDir); }
    std::string Package(const std::string& name, const std::vector<test::TbvMember>& members) {
        test::WriteFile(game / name, test::MakeTbv(members));
        return game / name;
    }
};

TEST(ProcessRun, EmptyJobListDoesNothing) {
    RunRig rig;
    // The line is still there afterwards, so an empty list returns before the results are cleared;
    // a cancelled directory dialog, tested below, does clear them.
    rig.surface.AddResult("kept");
    rig.session.Run();
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_EQ(rig.surface.results, std::vector<std::string>{"kept"});
}

TEST(ProcessRun, TwoPackagesWriteResultLogAndResetTheSurface) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    RunRig rig;
    rig.session.FileKind = jkTBV;
    rig.session.JobList = {rig.Package("intro.tbv", {{"SOUND1.WAV", {1}}, {"TITLE.PCX", {2}}}),
                           rig.Package("music.tbv", {{"THEME.MID", {3}}})};
    rig.session.Run();

    const std::string w = rig.work.Path();
    // One block per item: format, source, then a target for each member, every line ending in
    // CRLF. A member goes to a folder named after its extension, with the package's base name in
    // front: SOUND1.WAV of intro.tbv becomes WAV/intro_SOUND1.WAV.
    EXPECT_EQ(test::ReadText(w + "/result.log"),
              "#Format: TBV\r\n#Source: " + rig.game.Path() + "/intro.tbv\r\n" + "#Target: " + w +
                  "/WAV/intro_SOUND1.WAV\r\n#Target: " + w + "/PCX/intro_TITLE.PCX\r\n" +
                  "#Format: TBV\r\n#Source: " + rig.game.Path() + "/music.tbv\r\n#Target: " + w +
                  "/MID/music_THEME.MID\r\n");
    EXPECT_EQ(rig.dialogs.shown, std::vector<std::string>{"Process status:|Operation complete!"});
    EXPECT_EQ(fs::CurrentDir(), w);
    // Total after each item is i * 100 / n: 0 then 50, never 100; then reset.
    EXPECT_EQ(rig.surface.totalSeen, (std::vector<int>{0, 0, 0, 50, 0}));
    EXPECT_EQ(rig.surface.CurrentMessage(), "");
    EXPECT_EQ(rig.surface.Extracted(), "");
    EXPECT_EQ(rig.surface.Progress(), 0);
    EXPECT_FALSE(rig.surface.stopEnabled);
    EXPECT_TRUE(rig.surface.saveLogEnabled);
}

TEST(ProcessRun, ChosenDirectoryIsCreatedWithParents) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    RunRig rig;
    // Neither `new` nor `deeper` exists yet, so creating just the last level would fail.
    rig.dialogs.directory = rig.work / "new/deeper";
    rig.session.FileKind = jkTBV;
    rig.session.JobList = {rig.Package("a.tbv", {})};
    rig.session.Run();
    EXPECT_EQ(test::ReadText(rig.work / "new/deeper/result.log"),
              "#Format: TBV\r\n#Source: " + rig.game.Path() + "/a.tbv\r\n");
}

TEST(ProcessRun, CancelledDirectoryProcessesNothingButCompletes) {
    RunRig rig;
    rig.surface.AddResult("old line");
    rig.dialogs.directoryOk = false;
    rig.session.FileKind = jkTBV;
    rig.session.JobList = {rig.Package("a.tbv", {{"x.txt", {1}}})};
    rig.session.Run();
    EXPECT_TRUE(rig.surface.results.empty());
    // The empty listing also rules out a result.log.
    EXPECT_TRUE(test::ListFiles(rig.work.Path()).empty());
    EXPECT_EQ(rig.dialogs.shown, std::vector<std::string>{"Process status:|Operation complete!"});
}

TEST(ProcessRun, CancelledPaletteEndsFontRunSilently) {
    RunRig rig;
    rig.dialogs.paletteOk = false;
    rig.session.FileKind = jkTBF;
    // menu.tbf is not created: the run has to end at the palette dialog, before it opens the item.
    rig.session.JobList = {rig.game / "menu.tbf"};
    rig.session.Run();
    EXPECT_TRUE(rig.dialogs.shown.empty());
    // WorkDir is already set but the current directory is not, so the palette is asked for after
    // the folder is chosen and before it is entered.
    EXPECT_EQ(fs::CurrentDir(), rig.startDir);
    EXPECT_EQ(rig.session.Context.Options.WorkDir, rig.work.Path());
    EXPECT_TRUE(test::ListFiles(rig.work.Path()).empty());
}

TEST(ProcessRun, ErrorInSecondOfThreeItemsEndsTheRunUnsaved) {
    RunRig rig;
    rig.session.FileKind = jkTBV;
    rig.session.JobList = {rig.Package("a.tbv", {{"x.txt", {1}}}), rig.game / "missing.tbv",
                           rig.Package("c.tbv", {{"y.txt", {2}}})};
    const Error e = test::ThrownError([&] { rig.session.Run(); });
    EXPECT_EQ(e.Text(), "Cannot open file " + (rig.game / "missing.tbv"));
    EXPECT_FALSE(test::ListFiles(rig.work.Path()).empty());  // the first item's member stays
    EXPECT_FALSE(fs::Exists(rig.work / "result.log"));
    EXPECT_FALSE(fs::Exists(rig.work / "TXT/c_y.txt"));
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_FALSE(rig.surface.stopEnabled);
    EXPECT_TRUE(rig.surface.saveLogEnabled);
    // Three lines for a.tbv (format, source, one target) and two for missing.tbv, whose format and
    // source are logged before the file is opened: 3 + 2 = 5.
    EXPECT_EQ(rig.session.Context.ResultLog.Count(), 5u);  // two blocks' lines, unsaved
    // The flag must fall even when an Error leaves Run, because a Run called while it is set is
    // ignored.
    EXPECT_FALSE(rig.session.Running());
}

// Closing the window asks for the end after the item in progress (Stop itself
// ends the item at once: tests/replay_check_test.cpp).
TEST(ProcessRun, StopAfterItemEndsAfterTheCurrentItemAndSavesCompletedBlocks) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    RunRig rig;
    rig.session.FileKind = jkTBV;
    // Two members in the first item, so the log can show that z.txt was still extracted after the
    // request.
    rig.session.JobList = {rig.Package("a.tbv", {{"x.txt", {1}}, {"z.txt", {3}}}),
                           rig.Package("b.tbv", {{"y.txt", {2}}})};
    rig.surface.onPump = [&] {
        if (rig.surface.stopEnabled) rig.session.StopAfterItem = true;  // window closed while item 0 runs
    };
    rig.session.Run();
    EXPECT_EQ(test::ReadText(rig.work / "result.log"),
              "#Format: TBV\r\n#Source: " + rig.game.Path() + "/a.tbv\r\n#Target: " + rig.work.Path() +
                  "/TXT/a_x.txt\r\n#Target: " + rig.work.Path() + "/TXT/a_z.txt\r\n");
    EXPECT_FALSE(fs::Exists(rig.work / "TXT/b_y.txt"));
    EXPECT_EQ(rig.dialogs.shown, std::vector<std::string>{"Process status:|Stopped: 1 of 2 items done."});

    // The request belonged to that run: the next one goes through.
    rig.surface.onPump = nullptr;
    // The test does not clear StopAfterItem, so b_y.txt can appear only if Run drops the old
    // request itself. The callback had to go first, or it would ask again.
    rig.session.Run();
    EXPECT_TRUE(fs::Exists(rig.work / "TXT/b_y.txt"));
}

TEST(ProcessRun, LogRunsNeverWriteResultLog) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    RunRig rig;
    test::WriteText(rig.game / "empty.log", "");
    rig.session.FileKind = jkLog;
    rig.session.JobList = {rig.game / "empty.log"};
    rig.session.Run();
    EXPECT_FALSE(fs::Exists(rig.work / "result.log"));
    // The block is still collected in memory, with nothing after "#Format: ", although no file is
    // saved.
    EXPECT_EQ(rig.session.Context.ResultLog.Lines(),
              (std::vector<std::string>{"#Format: ", "#Source: " + rig.game.Path() + "/empty.log"}));
    EXPECT_EQ(rig.dialogs.shown.size(), 1u);
}

TEST(ProcessRun, ItemWithoutResultsLeavesSaveLogDisabled) {
    RunRig rig;
    rig.session.FileKind = jkTBV;
    rig.session.JobList = {rig.Package("empty.tbv", {})};
    rig.session.Run();
    // The button depends on result lines, and a package without members gives none; result.log is
    // written all the same.
    EXPECT_FALSE(rig.surface.saveLogEnabled);
    EXPECT_TRUE(fs::Exists(rig.work / "result.log"));
}

TEST(ProcessRun, JobListEmptiedDuringARunEndsItCleanly) {
    RunRig rig;
    rig.session.FileKind = jkTBV;
    rig.session.JobList = {rig.Package("a.tbv", {{"x.txt", {1}}}), rig.Package("b.tbv", {{"y.txt", {2}}})};
    // The list empties while a.tbv is being processed, so Run cannot rely on a count or a
    // reference taken from it earlier. The item under way still finishes.
    rig.surface.onPump = [&] { rig.session.JobList.clear(); };  // items removed mid-run
    rig.session.Run();
    EXPECT_TRUE(fs::Exists(rig.work / "TXT/a_x.txt"));
    EXPECT_FALSE(fs::Exists(rig.work / "TXT/b_y.txt"));
    EXPECT_EQ(rig.surface.Total(), 0);
    EXPECT_EQ(rig.dialogs.shown, std::vector<std::string>{"Process status:|Operation complete!"});
}

TEST(ProcessRun, SecondRunWhileOneIsInProgressIsIgnored) {
    RunRig rig;
    rig.session.FileKind = jkTBV;
    rig.session.JobList = {rig.Package("a.tbv", {{"x.txt", {1}}})};
    // Limits the nested call to the first pump, so the test would end even if the second Run were
    // accepted.
    int nested = 0;
    rig.surface.onPump = [&] {
        if (nested++ == 0) rig.session.Run();  // Process clicked again mid-run
    };
    rig.session.Run();
    EXPECT_EQ(rig.dialogs.shown.size(), 1u);
    // Had both runs gone through, the later write would have found a_x.txt taken and used this
    // name.
    EXPECT_FALSE(fs::Exists(rig.work / "TXT/REP0_a_x.txt"));
}

}  // namespace
}  // namespace sorvane

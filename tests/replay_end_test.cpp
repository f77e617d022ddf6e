// How a replay ends: a refused run says first that no file was changed,
// then the error; every run leaves the status line and both bars clear.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/session.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "support/skip.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"

namespace sorvane {
namespace {

using test::Bytes;

struct EndRig : test::SessionRig {
    test::TempDir game, work;
    std::string startDir = fs::CurrentDir();
    // Built from game, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string level = game / "a.lev";
    Bytes original = test::Pattern(300, 5);
    EndRig() {
        dialogs.directory = work.Path();
        test::WriteFile(level, original);
    }
    ~EndRig() { fs::SetCurrentDir(startDir); }
    // A good level block, then one whose source is missing.
    std::string FailingLog() {
        // The good block comes first, so a replay that wrote each block at once would have changed
        // a.lev before finding gone.lev missing.
        const std::string log = game / "run.log";
        test::WriteText(log, "#Format: LEV\r\n#Source: " + level + "\r\n" + test::TxhLine(0x10, 4, "edited") +
                                 "\r\n#Format: LEV\r\n#Source: " + (game / "gone.lev") + "\r\n" +
                                 test::TxhLine(0, 1, "x") + "\r\n");
        return log;
    }
    // An empty message alone is not enough; the position and the total of the progress must be
    // back at 0 as well.
    void ExpectClearStatus() {
        EXPECT_EQ(surface.CurrentMessage(), "");
        EXPECT_EQ(surface.Progress(), 0);
        EXPECT_EQ(surface.Total(), 0);
    }
};

TEST(ReplayEnd, RefusedRunSaysNoFileWasChangedAndClearsTheStatus) {
    EndRig rig;
    rig.session.FileKind = jkLog;
    rig.session.JobList = {rig.FailingLog()};
    // Run passes the error on to its caller, so the results end with the line about unchanged
    // files, and the status must have been cleared although an exception left the run.
    EXPECT_THROW(rig.session.Run(), Error);
    ASSERT_FALSE(rig.surface.results.empty());
    EXPECT_EQ(rig.surface.results.back(), "No file was changed.");
    EXPECT_EQ(std::count(rig.surface.results.begin(), rig.surface.results.end(), "No file was changed."), 1);
    rig.ExpectClearStatus();
    EXPECT_EQ(test::ReadFile(rig.level), rig.original);
}

TEST(ReplayEnd, CliPrintsNoFileWasChangedBeforeTheError) {
    SORVANE_SKIP_ON_WINDOWS("compares what the command line prints with LF line ends; Windows writes CRLF");
    EndRig rig;
    const std::string log = rig.FailingLog();
    const auto r = test::RunCliCaptured("insert --workdir '" + rig.work.Path() + "' '" + log + "'", rig.work.Path());
    EXPECT_EQ(r.status, 1);
    // The whole normal output is compared, so the error text must not appear in it as well.
    EXPECT_EQ(r.out, "No file was changed.\n");
    EXPECT_NE(r.err.find("Cannot open file " + (rig.game / "gone.lev")), std::string::npos) << r.err;
}

TEST(ReplayEnd, EveryRunEndsWithAClearStatus) {
    EndRig rig;
    rig.session.FileKind = jkLog;
    rig.session.JobList = {rig.FailingLog()};
    // The same log that makes Run throw must not make Check throw: a problem is something Check
    // reports, and an exception here would fail the test.
    rig.session.Check();
    rig.ExpectClearStatus();
    test::WriteText(rig.game / "good.log",
                    "#Format: LEV\r\n#Source: " + rig.level + "\r\n" + test::TxhLine(0x10, 4, "edited") + "\r\n");
    // The session is used again after the failed check, so nothing left over from that may hinder
    // a good replay.
    rig.session.JobList = {rig.game / "good.log"};
    rig.session.Run();
    rig.ExpectClearStatus();
    EXPECT_EQ(rig.surface.results.back(), "Rewritten in place: " + rig.level);
}

}  // namespace
}  // namespace sorvane

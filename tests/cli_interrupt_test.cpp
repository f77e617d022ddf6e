// Ctrl+C in sorvane-cli stops the run as the window's Stop does: it ends
// cleanly where it is, says so, and exits with 130.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "platform/fs.h"
#include "support/bmp_gen.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;

// Waits (up to a minute) until `ready` holds, checking often; false when
// the child ended first or time ran out.
bool WaitUntil(pid_t pid, const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// Whether the process holds the file open.
bool HoldsOpen(pid_t pid, const std::string& path) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
    return false;
}

TEST(CliInterrupt, ExtractionKeepsWhatItWroteAndLeavesTheCutItemOutOfResultLog) {
    test::TempDir game, work, scratch;
    const std::string a = test::WriteSmallFrames(game / "a.tbb", 3), b = test::WriteSmallFrames(game / "b.tbb", 20000);
    const pid_t pid = test::SpawnCli({"extract", "--workdir", work.Path(), a, b}, scratch / "err", scratch / "out");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil(pid, [&] { return fs::Exists(work / "b.tbb/Frame_5.bmp"); }));
    ::kill(pid, SIGINT);
    EXPECT_EQ(test::ExitCode(pid), 130);

    const std::string log = test::ReadText(work / "result.log");
    EXPECT_NE(log.find("a.tbb/Frame_2.bmp"), std::string::npos) << log;
    EXPECT_EQ(log.find("b.tbb"), std::string::npos) << log;
    EXPECT_TRUE(fs::Exists(work / "b.tbb/Frame_5.bmp"));  // written before the stop, kept
    EXPECT_FALSE(fs::Exists(work / "b.tbb/Frame_19999.bmp"));
    const std::string out = test::ReadText(scratch / "out");
    // Ctrl+C is named as such, not as the window's Stop.
    EXPECT_NE(out.find("b.tbb was interrupted (Ctrl+C): its files written so far are kept"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Stopped: 1 of 2 items done."), std::string::npos) << out;
}

TEST(CliInterrupt, ReplayChangesNoFile) {
    test::TempDir game, work, scratch;
    const std::string tbb = test::WriteSmallFrames(game / "long.tbb", 4000);
    ASSERT_EQ(test::RunCli({"extract", "--workdir", work.Path(), tbb}), 0);
    test::EditFirstPixel(work / "long.tbb/Frame_0.bmp");
    const std::string level = game / "a.lev";
    test::WriteFile(level, test::Pattern(100, 1));
    // The level's block is built before the long one is cut.
    test::WriteText(scratch / "run.log", "#Format: LEV\r\n#Source: " + level + "\r\n" + test::TxhLine(0, 1, "x") +
                                             "\r\n" + test::ReadText(work / "result.log"));
    const Bytes oldTbb = test::ReadFile(tbb), oldLevel = test::ReadFile(level);

    const pid_t pid =
        test::SpawnCli({"insert", "--workdir", work.Path(), scratch / "run.log"}, scratch / "err", scratch / "out");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil(pid, [&] { return HoldsOpen(pid, tbb); }));
    ::kill(pid, SIGINT);
    EXPECT_EQ(test::ExitCode(pid), 130);

    EXPECT_EQ(test::ReadFile(tbb), oldTbb);
    EXPECT_EQ(test::ReadFile(level), oldLevel);
    EXPECT_EQ(test::VisibleEntries(game.Path()), (std::vector<std::string>{"a.lev", "long.tbb"}));
    const std::string out = test::ReadText(scratch / "out");
    EXPECT_NE(out.find("Stopped: 0 of 1 items done. No file was changed."), std::string::npos) << out;
    EXPECT_NE(out.find("No file was changed.\nrun.log was interrupted (Ctrl+C): no file was changed.\n"),
              std::string::npos)
        << out;
}

// A termination request or a hang-up stops an extraction as Ctrl+C does, at
// any moment: every file in the working folder is whole (equal to the one a
// full run writes), no hidden temporary stays, and the exit status says which
// signal stopped the run.
TEST(CliInterrupt, TerminationAndHangUpAtRandomMomentsLeaveNoCutFile) {
    test::TempDir game, reference;
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) files.push_back(test::WriteSmallFrames(game / ("f" + std::to_string(i) + ".tbb"), 1500));
    std::vector<std::string> full = {"extract", "--workdir", reference.Path()};
    full.insert(full.end(), files.begin(), files.end());
    ASSERT_EQ(test::RunCli(full), 0);

    std::mt19937 rng(27);
    for (int round = 0; round < 20; ++round) {
        const int sig = round % 2 == 0 ? SIGTERM : SIGHUP;
        SCOPED_TRACE("round " + std::to_string(round) + (sig == SIGTERM ? " SIGTERM" : " SIGHUP"));
        test::TempDir work, scratch;
        std::vector<std::string> args = {"extract", "--workdir", work.Path()};
        args.insert(args.end(), files.begin(), files.end());
        const pid_t pid = test::SpawnCli(args, scratch / "err", scratch / "out");
        ASSERT_GT(pid, 0);
        // Once the run has begun (its working folder holds something), then a random wait.
        ASSERT_TRUE(WaitUntil(pid, [&] { return !std::filesystem::is_empty(work.Path()); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(rng)));
        ::kill(pid, sig);
        const int status = test::WaitStatus(pid);
        const std::string out = test::ReadText(scratch / "out");
        // The run stops as the signal asks (128 + its number) or had ended (0); a signal that
        // comes as the process leaves, its run ended and all written, ends it by itself.
        const bool exited = WIFEXITED(status) && (WEXITSTATUS(status) == 128 + sig || WEXITSTATUS(status) == 0);
        const bool endedAfterTheRun = WIFSIGNALED(status) && WTERMSIG(status) == sig &&
                                      out.find("Operation complete!") != std::string::npos;
        EXPECT_TRUE(exited || endedAfterTheRun) << status << " " << test::ReadText(scratch / "err");
        // A cut item is said to be stopped by the signal, never by the window's Stop.
        EXPECT_EQ(out.find("cut short by Stop"), std::string::npos) << out;
        if (out.find(" was stopped by ") != std::string::npos)
            EXPECT_NE(out.find(sig == SIGTERM ? " was stopped by a termination request (SIGTERM): "
                                              : " was stopped by a hang-up (SIGHUP): "),
                      std::string::npos)
                << out;
        // result.log names the finished items only (none when the first was cut), each frame there whole.
        if (fs::Exists(work / "result.log")) {
            std::istringstream log(test::ReadText(work / "result.log"));
            for (std::string line; std::getline(log, line);) {
                if (line.rfind("#Target", 0) != 0 || line.find("NULL") != std::string::npos) continue;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const std::string frame = line.substr(line.find(':') + 1);
                EXPECT_TRUE(std::filesystem::is_regular_file(frame)) << frame;
            }
        } else {
            EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (const auto& e : std::filesystem::recursive_directory_iterator(work.Path())) {
            const std::string name = e.path().filename().string();
            EXPECT_NE(name[0], '.') << e.path();
            if (!e.is_regular_file() || name.rfind("result.log", 0) == 0) continue;
            const std::string rel = std::filesystem::relative(e.path(), work.Path()).string();
            ASSERT_EQ(test::ReadFile(e.path().string()), test::ReadFile(reference / rel)) << rel;
        }
    }
}

// Standard output piped into a reader that has gone does not end the run
// unseen: it finishes and writes result.log.
TEST(CliInterrupt, ClosedOutputPipeDoesNotEndTheRun) {
    test::TempDir game, work, scratch;
    std::string cmd = "( '" + std::string(SORVANE_CLI) + "' extract --workdir '" + work.Path() + "'";
    for (int i = 0; i < 40; ++i) cmd += " '" + test::WriteSmallFrames(game / ("f" + std::to_string(i) + ".tbb"), 3) + "'";
    cmd += " 2>'" + scratch / "err" + "'; echo $? >'" + scratch / "status" + "' ) | true";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string status = test::ReadText(scratch / "status");
    EXPECT_NE(status, "141\n") << "ended by the broken pipe";
    EXPECT_NE(test::ReadText(work / "result.log").find("f39.tbb/Frame_2.bmp"), std::string::npos);
}

}  // namespace
}  // namespace sorvane

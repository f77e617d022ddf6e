// A replay of several blocks killed at random moments: every file it rewrites
// is wholly old or wholly new, and none changes before all blocks are built.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "support/bmp_gen.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;

TEST(ReplayKill, EveryFileOfAMultiBlockReplayIsOldOrNew) {
    test::TempDir dir;
    const std::string work = dir / "work";
    const std::vector<std::string> names = {"a.tbb", "b.tbb", "c.tbb"};
    std::vector<Bytes> before, after;
    std::string log;
    for (std::size_t n = 0; n < names.size(); ++n) {
        test::TbbFile f;
        f.palette = test::MakeTbbPalette(256);
        // The offset of 1000 for each file gives the ranges 0 to 119, 1000 to 1119 and 2000 to
        // 2119, so no two frames are made from the same number.
        for (std::uint32_t i = 0; i < 120; ++i)
            f.frames.push_back({64, 64, 0, test::FrameRows(64, 64, 8, i + 1000 * static_cast<std::uint32_t>(n))});
        before.push_back(test::MakeTbb(f));
        test::WriteFile(dir / names[n], before.back());
        ASSERT_EQ(test::RunCli({"extract", "--workdir", work, dir / names[n]}), 0);
        // Edited frames, so every file is rewritten (unedited ones stay as they are).
        for (std::uint32_t i = 0; i < 120; i += 7)
            test::EditFirstPixel(work + "/" + names[n] + "/Frame_" + std::to_string(i) + ".bmp");
        log += test::ReadText(work + "/result.log");
    }
    test::WriteText(dir / "all.log", log);
    // The undisturbed replay serves twice: its duration bounds the kill moments, and its output is
    // the "new" state that later rounds are compared with.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(test::RunCli({"insert", "--workdir", work, dir / "all.log"}), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    for (const auto& name : names) after.push_back(test::ReadFile(dir / name));
    // If a file came out unchanged, it would count as old and new at once and the rounds would
    // prove nothing.
    for (std::size_t n = 0; n < names.size(); ++n) ASSERT_NE(after[n], before[n]);

    std::mt19937 rng(20261216);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    // Both ends are included, so a kill can come before the replay has begun its work or about
    // when it finishes.
    std::uniform_int_distribution<long long> moment(0, span);
    int allOld = 0, allNew = 0, mixed = 0;
    for (int round = 0; round < 30; ++round) {
        // Puts the old files back, because an earlier round may have replaced some or all of them.
        for (std::size_t n = 0; n < names.size(); ++n) test::WriteFile(dir / names[n], before[n]);
        const pid_t pid = test::SpawnCli({"insert", "--workdir", work, dir / "all.log"});
        std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
        ::kill(pid, SIGKILL);
        // Waiting ensures that the process is gone before the files are read. The status is
        // ignored, as the replay may have finished before the signal.
        test::WaitStatus(pid);
        int olds = 0, news = 0;
        for (std::size_t n = 0; n < names.size(); ++n) {
            const Bytes now = test::ReadFile(dir / names[n]);
            const bool old = now == before[n], fresh = now == after[n];
            EXPECT_TRUE(old || fresh) << "round " << round << ": " << names[n] << " is neither old nor new";
            olds += old;
            news += fresh;
        }
        // Files are put in place in block order, only after every block was built.
        for (std::size_t n = 1; n < names.size(); ++n)
            EXPECT_FALSE(test::ReadFile(dir / names[n]) == after[n] && test::ReadFile(dir / names[n - 1]) == before[n - 1])
                << "round " << round;
        allOld += olds == 3;
        allNew += news == 3;
        mixed += olds != 3 && news != 3;
        // A killed replay may not leave a visible temporary file in the folder.
        EXPECT_EQ(test::VisibleEntries(dir.Path()), (std::vector<std::string>{"a.tbb", "all.log", "b.tbb", "c.tbb", "work"}))
            << "round " << round;
    }
    // The spread is printed and not tested, because where the kills fall depends on the speed of
    // the machine.
    std::cout << "[ kill ] replay took " << span / 1000 << " ms; killed 30 times: " << allOld << " all old, "
              << allNew << " all new, " << mixed << " part new (killed between the final renames)\n";
}

}  // namespace
}  // namespace sorvane

// A frame bitmap rewritten by the command-line tool and killed at random
// moments is always either its old or its complete new self.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <iostream>
#include <thread>

#include "imaging/bmp.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TbbFile;
using test::TbbFrame;

// One undisturbed insertion supplies both the complete new file and the time it takes. Each of the
// 40 rounds then starts from the old bytes and kills a fresh process somewhere within that time.
TEST(TbbKill, InsertionKilledAtRandomMomentsLeavesTheOldOrTheNewFile) {
    test::TempDir dir;
    const std::string tbb = dir / "big.tbb";
    const std::string work = dir / "work";
    TbbFile f;
    f.code = 8;
    f.palette = test::MakeTbbPalette(256);
    for (std::uint32_t i = 0; i < 300; ++i) f.frames.push_back(TbbFrame{96, 96, 0, test::FrameRows(96, 96, 8, i)});
    const Bytes before = test::MakeTbb(f);
    test::WriteFile(tbb, before);

    ASSERT_EQ(test::RunCli({"extract", "--workdir", work, tbb}), 0);
    ASSERT_TRUE(std::filesystem::exists(work + "/big.tbb/Frame_299.bmp"));
    // Unedited frames keep their records and leave the file alone: edit one
    // pixel of every frame, so each is rewritten.
    for (std::uint32_t i = 0; i < 300; ++i) {
        const std::string frame = work + "/big.tbb/Frame_" + std::to_string(i) + ".bmp";
        TImage image = LoadBmp(frame);
        // Flipping the lowest bit changes the pixel whatever its value, so no frame can come out
        // unedited.
        image.Row(0)[0] ^= 1;
        SaveBmp(image, frame);
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(test::RunCli({"insert", "--workdir", work, work + "/result.log"}), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    const Bytes after = test::ReadFile(tbb);
    // Were the two files equal, the rounds below could not tell old from new and would prove
    // nothing.
    ASSERT_NE(after, before);  // edited frames became stored ones

    // The seed is fixed but the range is measured, so the delays still differ from run to run.
    std::mt19937 rng(20261215);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    std::uniform_int_distribution<long long> moment(0, span);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 40; ++round) {
        // An earlier round may have finished its insertion, so the old file is put back first.
        test::WriteFile(tbb, before);
        const pid_t pid = test::SpawnCli({"insert", "--workdir", work, work + "/result.log"});
        std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
        ::kill(pid, SIGKILL);
        // The killed process must be gone before the file is read, or it could still be writing.
        test::WaitStatus(pid);
        const Bytes now = test::ReadFile(tbb);
        const bool old = now == before, fresh = now == after;
        EXPECT_TRUE(old || fresh) << "round " << round << ": " << now.size() << " bytes, neither old nor new";
        sawOld += old;
        sawNew += fresh;
        EXPECT_EQ(test::VisibleEntries(dir.Path()), (std::vector<std::string>{"big.tbb", "work"})) << "round " << round;
    }
    // The counts are printed and not checked, because how many kills land before or after the
    // replacement depends on the machine's timing.
    std::cout << "[ kill ] insertion took " << span / 1000 << " ms; killed 40 times: " << sawOld
              << " old, " << sawNew << " new\n";
}

}  // namespace
}  // namespace sorvane

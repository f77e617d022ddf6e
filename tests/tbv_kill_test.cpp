// A package rebuild by the command-line tool, killed at random moments, leaves
// at the output path either the package that lay there before or the complete
// new one, and the source package untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "support/cli_process.h"
#include "support/fixtures.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::ExitCode;
using test::SpawnCli;
using test::VisibleEntries;

TEST(TbvKill, RebuildKilledAtRandomMomentsLeavesTheOldOrTheNewPackage) {
    test::TempDir game, base;
    const std::string source = game / "big.tbv";
    const std::string work = base / "work";
    std::vector<test::TbvMember> members;
    // About 13 MB in all, so the rebuild has enough to write for a kill to land in the middle of
    // it.
    for (std::uint32_t i = 0; i < 200; ++i)
        members.push_back({"M" + std::to_string(i) + ".DAT", test::Pattern(65536 + i, i), i});
    const Bytes original = test::MakeTbv(members);
    test::WriteFile(source, original);

    ASSERT_EQ(ExitCode(SpawnCli({"extract", "--workdir", work, source})), 0);
    // Member 7 grows from 65543 to 100000 bytes; without an edit the rebuilt package would equal
    // the original.
    test::WriteFile(work + "/DAT/big_M7.DAT", test::Pattern(100000, 77));
    const std::vector<std::string> insert = {"insert", "--workdir", work, work + "/result.log"};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ExitCode(SpawnCli(insert)), 0);
    // The time of one undisturbed run, process start included, is the upper limit for the random
    // delays.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const Bytes rebuilt = test::ReadFile(work + "/big.tbv");
    ASSERT_NE(rebuilt, original);

    const Bytes older = test::Pattern(4321, 5);
    // Taken while big.tbv exists, as it does in each round.
    const auto entries = VisibleEntries(work);
    // The seed is fixed, but the delays scale with the measured time, so the moments still differ
    // between runs.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<long> delay(0, took.count());
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 12; ++round) {
        // Put back each round, or a rebuild finished earlier would pass for this round's result.
        test::WriteFile(work + "/big.tbv", older);
        const pid_t pid = SpawnCli(insert);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        // Waits for the child before its output is read. The code is ignored because the tool may
        // have finished before the signal.
        ExitCode(pid);

        const Bytes now = test::ReadFile(work + "/big.tbv");
        ASSERT_TRUE(now == older || now == rebuilt) << "round " << round << ": " << now.size() << " bytes";
        (now == older ? sawOld : sawNew)++;
        EXPECT_EQ(VisibleEntries(work), entries) << "round " << round;
        ASSERT_EQ(test::ReadFile(source), original);
    }
    // Recorded, not asserted: how the rounds split depends on timing.
    RecordProperty("old", sawOld);
    RecordProperty("new", sawNew);
}

}  // namespace
}  // namespace sorvane

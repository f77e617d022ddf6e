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

#include "support/fixtures.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TbbFile;
using test::TbbFrame;

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(SORVANE_CLI));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(SORVANE_CLI, argv.data());
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

int RunCli(const std::vector<std::string>& args) {
    const int status = Wait(Spawn(args));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names in the folder that do not start with a dot.
std::vector<std::string> VisibleEntries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name[0] != '.') out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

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

    ASSERT_EQ(RunCli({"extract", "--workdir", work, tbb}), 0);
    ASSERT_TRUE(std::filesystem::exists(work + "/big.tbb/Frame_299.bmp"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli({"insert", "--workdir", work, work + "/result.log"}), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    const Bytes after = test::ReadFile(tbb);
    ASSERT_NE(after, before);  // compressed frames became stored ones

    std::mt19937 rng(20261215);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    std::uniform_int_distribution<long long> moment(0, span);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 40; ++round) {
        test::WriteFile(tbb, before);
        const pid_t pid = Spawn({"insert", "--workdir", work, work + "/result.log"});
        std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
        ::kill(pid, SIGKILL);
        Wait(pid);
        const Bytes now = test::ReadFile(tbb);
        const bool old = now == before, fresh = now == after;
        EXPECT_TRUE(old || fresh) << "round " << round << ": " << now.size() << " bytes, neither old nor new";
        sawOld += old;
        sawNew += fresh;
        EXPECT_EQ(VisibleEntries(dir.Path()), (std::vector<std::string>{"big.tbb", "work"})) << "round " << round;
    }
    std::cout << "[ kill ] insertion took " << span / 1000 << " ms; killed 40 times: " << sawOld
              << " old, " << sawNew << " new\n";
}

}  // namespace
}  // namespace sorvane

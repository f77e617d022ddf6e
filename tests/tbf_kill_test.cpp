// A font rewritten from its glyph sheet by the command-line tool and killed
// at random moments is always either its old or its complete new self.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbf_gen.h"

namespace sorvane::test {
namespace {

TEST(InsertTBFCli, KilledAtAnyMomentLeavesTheOldOrTheNewFont) {
    TempDir dir;
    const std::string fonts = dir / "fonts", work = dir / "work";
    std::filesystem::create_directory(fonts);
    const std::string font = fonts + "/big.tbf", act = dir / "font.act";
    // Large cells make a sheet of about 2 million pixels and 2 MB of images.
    TbfFont big = UniformFont("Big", 250, 120);
    for (int c = 0; c < 192; ++c) big.glyphs[static_cast<std::size_t>(c)].width = 2;
    const Bytes before = MakeTbf(big);
    WriteFile(font, before);
    WriteFile(act, MakeAct(TestActPalette()));
    ASSERT_EQ(WaitStatus(SpawnCli({"extract", "--workdir", work, "--palette", act, font})), 0);
    // Without the record beside the sheet every glyph is measured and
    // rewritten (with it, the unedited sheet would leave the font alone).
    ASSERT_TRUE(std::filesystem::remove(work + "/Big.bmp.sorvane"));
    const std::vector<std::string> args = {"insert", "--workdir", work, work + "/result.log"};

    Bytes after;
    std::chrono::steady_clock::duration typical{};
    for (int i = 0; i < 2; ++i) {
        WriteFile(font, before);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(WaitStatus(SpawnCli(args)), 0);
        typical = std::max(typical, std::chrono::steady_clock::now() - start);
        after = ReadFile(font);
    }
    ASSERT_NE(after, before);
    const auto typicalUs = std::chrono::duration_cast<std::chrono::microseconds>(typical).count();

    std::mt19937 rng(4242);
    std::uniform_int_distribution<long long> delay(0, typicalUs);
    int killed = 0, finished = 0, sawOld = 0, sawNew = 0;
    for (int round = 0; round < 25; ++round) {
        WriteFile(font, before);
        const pid_t pid = SpawnCli(args);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        (WIFSIGNALED(WaitStatus(pid)) ? killed : finished)++;
        const Bytes now = ReadFile(font);
        const bool isOld = now == before, isNew = now == after;
        ASSERT_TRUE(isOld || isNew) << "round " << round << ": " << now.size() << " bytes, neither old nor new";
        (isOld ? sawOld : sawNew)++;
        // Only a kill between naming the finished file and renaming it can
        // leave a hidden temporary; nothing else may appear.
        for (const auto& name : ListFiles(fonts)) {
            if (name == "big.tbf") continue;
            ASSERT_EQ(name.rfind(".big.tbf.", 0), 0u) << "left behind: " << name;
            std::filesystem::remove(fonts + "/" + name);
        }
    }
    std::cout << "[ kill test ] typical run " << typicalUs << " us; " << killed << " killed, " << finished
              << " finished; old " << sawOld << ", new " << sawNew << "\n";
    EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace sorvane::test

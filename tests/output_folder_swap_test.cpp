// A folder the run writes into, swapped for a link to an outside folder
// while the run goes on, leads nothing outside: files are made by name in
// the folder the run opened, never by walking its path again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

namespace stdfs = std::filesystem;

// Waits until the path exists (true) or the child ends first (false).
bool AppearsBeforeEnd(pid_t pid, const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (stdfs::exists(stdfs::symlink_status(path))) return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

struct SwapCase {
    const char* name;
    const char* folder;  // below the working folder, swapped for a link
    const char* seen;    // a file in it that shows the run is under way
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class SwappedFolder : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwappedFolder, NothingIsWrittenOutside) {
    const SwapCase& c = GetParam();
    test::TempDir game, base, outside, scratch;
    const std::string work = base / "work";
    stdfs::create_directories(work);
    std::string source;
    if (std::string(c.name) == "frame_folder") {
        source = test::WriteSmallFrames(game / "anim.tbb", 20000);
    } else {
        std::vector<test::TbvMember> members;
        for (int i = 0; i < 20000; ++i) members.push_back({"m" + std::to_string(i) + ".txt", {'x'}, 0});
        source = game / "pack.tbv";
        test::WriteFile(source, test::MakeTbv(members));
    }
    const pid_t pid = test::SpawnCli({"extract", "--workdir", work, source}, scratch / "err", scratch / "out");
    ASSERT_GT(pid, 0);
    const std::string folder = work + "/" + c.folder;
    ASSERT_TRUE(AppearsBeforeEnd(pid, folder + "/" + c.seen)) << test::ReadText(scratch / "err");
    stdfs::rename(folder, work + "/moved");
    stdfs::create_directory_symlink(outside.Path(), folder);
    const int code = test::ExitCode(pid);
    EXPECT_TRUE(code == 0 || code == 1) << code;
    EXPECT_TRUE(stdfs::is_empty(outside.Path())) << test::ReadText(scratch / "err");
    EXPECT_TRUE(stdfs::is_symlink(folder));
}

const SwapCase kSwapCases[] = {
    {"frame_folder", "anim.tbb", "Frame_5.bmp"},
    {"member_folder", "TXT", "pack_m5.txt"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SwappedFolder, ::testing::ValuesIn(kSwapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvane

// A folder the run writes into, swapped for a link to an outside folder
// while the run goes on, leads nothing outside: files are made by name in
// the folder the run opened, never by walking its path again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/tbb_gen.h"
#include "support/tbf_gen.h"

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


// ---- the working folder itself ----

// The files a run makes directly in the working folder (glyph sheets and
// their records, level copies and records, the spool of txh lines,
// result.log and the kept older one) go into the folder the run entered,
// even when its path is made to lead elsewhere mid-run.
struct WorkSwapCase {
    const char* name;
    // Writes the sources into game and returns the extract arguments after
    // the working folder.
    std::function<std::vector<std::string>(const std::string& game)> sources;
    const char* seen;  // a file in the working folder that shows the run is under way
    std::vector<const char*> made;  // files the run makes there after it
};

void PrintTo(const WorkSwapCase& c, std::ostream* os) { *os << c.name; }

std::vector<WorkSwapCase> WorkSwapCases() {
    return {
        {"fonts",
         [](const std::string& game) {
             test::WriteFile(game + "/font.act", test::MakeAct(test::TestActPalette()));
             std::vector<std::string> args = {"--palette", game + "/font.act"};
             for (int i = 0; i < 400; ++i) {
                 const std::string path = game + "/f" + std::to_string(i) + ".tbf";
                 test::WriteFile(path, test::MakeTbf(test::UniformFont("F" + std::to_string(i), 9, 8)));
                 args.push_back(path);
             }
             return args;
         },
         "F1.bmp",
         {"F399.bmp", "F399.bmp.sorvane", "result.log", "result.log.1"}},
        {"levels",
         [](const std::string& game) {
             std::vector<std::string> args;
             for (int i = 0; i < 300; ++i) {
                 const std::string path = game + "/l" + std::to_string(i) + ".lev";
                 std::vector<test::PlacedText> placed;
                 test::WriteFile(path, test::MakeTextLevel(40000, 40, static_cast<std::uint32_t>(i), &placed));
                 args.push_back(path);
             }
             return args;
         },
         "l1.lev.sorvane",
         {"l299.lev.sorvane", "l299.lev.original", "result.log", "result.log.1"}},
    };
}

class SwappedWorkingFolder : public ::testing::TestWithParam<WorkSwapCase> {};

TEST_P(SwappedWorkingFolder, NothingIsWrittenOutside) {
    const WorkSwapCase& c = GetParam();
    test::TempDir game, base, outside, scratch;
    const std::string work = base / "work", moved = base / "moved";
    // An earlier run's log, which this run keeps as result.log.1.
    stdfs::create_directories(work);
    test::WriteText(work + "/result.log", "#Format: TBV\r\n");
    std::vector<std::string> args = {"extract", "--workdir", work};
    for (const std::string& a : c.sources(game.Path())) args.push_back(a);
    const pid_t pid = test::SpawnCli(args, scratch / "err", scratch / "out");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(AppearsBeforeEnd(pid, work + "/" + c.seen)) << test::ReadText(scratch / "err");
    stdfs::rename(work, moved);
    stdfs::create_directory_symlink(outside.Path(), work);
    EXPECT_EQ(test::ExitCode(pid), 0) << test::ReadText(scratch / "err");
    EXPECT_TRUE(stdfs::is_empty(outside.Path())) << test::ReadText(scratch / "err");
    for (const char* name : c.made) EXPECT_TRUE(stdfs::exists(moved + "/" + name)) << name;
    EXPECT_EQ(test::ReadText(moved + "/result.log.1"), "#Format: TBV\r\n");
    // No temporary left beside them.
    for (const auto& entry : stdfs::directory_iterator(moved))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, SwappedWorkingFolder, ::testing::ValuesIn(WorkSwapCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvane

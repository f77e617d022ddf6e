// A check builds nothing: new files are only counted, so it makes no file
// anywhere, yet reports the exact sizes insertion then writes; a file that a
// later block of the run reads again is the one exception.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "app/session.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/os.h"
#include "platform/stream.h"
#include "support/bmp_gen.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;

// ---- the counting stream ----

// A source that counts the bytes read from it.
class SpyStream final : public TStream {
public:
    explicit SpyStream(std::uint64_t size) : size_(size) {}
    std::uint64_t Size() const override { return size_; }
    void SetSize(std::uint64_t size) override { size_ = size; }
    std::size_t ReadSome(void*, std::size_t n) override {
        read += n;
        pos_ += n;
        return n;
    }
    void Write(const void*, std::size_t) override {}
    std::string Name() const override { return "spy"; }
    std::uint64_t read = 0;

private:
    std::uint64_t size_;
};

TEST(CountingStream, CountsExactSizesAndReadsNothingFromCopiedSources) {
    TCountingStream sink("out.tbv");
    SpyStream source(1000);
    source.Seek(100);
    sink.CopyFrom(source, 600);
    EXPECT_EQ(source.read, 0u);
    EXPECT_EQ(source.Position(), 700u);
    EXPECT_EQ(sink.Size(), 600u);
    // A rewrite inside does not grow it; a write at the end does.
    sink.Seek(8);
    sink.WriteU32(7);
    EXPECT_EQ(sink.Size(), 600u);
    sink.Seek(sink.Size());
    sink.Write(std::string("abc"));
    EXPECT_EQ(sink.Size(), 603u);
    // A copy past the source's end is refused as a real copy would be.
    try {
        sink.CopyFrom(source, 301);
        ADD_FAILURE() << "a copy past the end was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.Kind(), TErrorKind::Read);
    }
    std::uint8_t b;
    EXPECT_THROW(sink.Read(&b, 1), Error);
}

// ---- a check run ----

// Every entry under a folder, folders included, with its bytes and
// modification time: a file made and removed again changes its folder's time.
struct Snapshot {
    std::map<std::string, std::pair<Bytes, std::int64_t>> entries;
    explicit Snapshot(const std::string& root) {
        Add(root);
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) Add(e.path());
    }
    void Add(const std::string& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        entries[path] = {S_ISREG(st.st_mode) ? test::ReadFile(path) : Bytes{},
                         std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
    }
    bool operator==(const Snapshot&) const = default;
};

// The number after "-> " in the report line of block `block`.
std::uint64_t ReportedSize(const std::string& report, int block) {
    const std::regex line("block " + std::to_string(block) + " \\([^)]*\\): .* -> ([0-9]+) bytes");
    std::smatch m;
    if (!std::regex_search(report, m, line)) return 0;
    return std::stoull(m[1].str());
}

// A log of three blocks: a package with one member edited to a new size,
// one unchanged and one whose file is gone; a frame bitmap with one frame
// edited; a level file with one text.
struct ThreeBlocks {
    test::TempDir game, work, scratch, tmp;
    std::string package = game / "pack.tbv", frames = game / "anim.tbb", level = game / "a.lev";
    std::string log = scratch / "run.log";

    ThreeBlocks() {
        test::WriteFile(package, test::MakeTbv({{"ONE.DAT", test::Pattern(5000, 1), 1},
                                                {"TWO.DAT", test::Pattern(7000, 2), 2},
                                                {"GONE.DAT", test::Pattern(300, 3), 3}}));
        EXPECT_EQ(test::RunCli({"extract", "--workdir", work.Path(), package}), 0);
        // A block's inserter passes over the line after its last target
        // line, so the blocks are kept apart by a blank line.
        std::string text = test::ReadText(work / "result.log") + "\r\n";
        test::WriteFile(work / "DAT/pack_ONE.DAT", test::Pattern(9000, 4));
        std::filesystem::remove(work / "DAT/pack_GONE.DAT");

        test::TbbFile f;
        f.palette = test::MakeTbbPalette(256);
        for (std::uint32_t i = 0; i < 3; ++i) f.frames.push_back({8, 4, 0, test::FrameRows(8, 4, 8, i)});
        test::WriteFile(frames, test::MakeTbb(f));
        EXPECT_EQ(test::RunCli({"extract", "--workdir", work.Path(), frames}), 0);
        test::EditFirstPixel(work / "anim.tbb/Frame_1.bmp");
        text += test::ReadText(work / "result.log") + "\r\n";

        test::WriteFile(level, test::Pattern(300, 5));
        text += "#Format: LEV\r\n#Source: " + level + "\r\n" + test::TxhLine(0x10, 4, "edited") + "\r\n";
        test::WriteText(log, text);
    }
};

TEST(CheckRun, MakesNoFileAnywhereAndReportsTheSizesInsertionWrites) {
    ThreeBlocks rig;
    const Snapshot game(rig.game.Path()), work(rig.work.Path());

    // In the process: not one temporary file is made.
    {
        test::SessionRig s;
        s.dialogs.directory = rig.work.Path();
        s.session.FileKind = jkLog;
        s.session.JobList = {rig.log};
        const std::string startDir = fs::CurrentDir();
        const std::uint64_t made = os::TempFilesMade();
        s.session.Check();
        fs::SetCurrentDir(startDir);
        EXPECT_EQ(os::TempFilesMade(), made);
        EXPECT_EQ(s.session.Problems, 0);
    }
    // The command line, with a temporary folder of its own that stays empty.
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keptTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", rig.tmp.Path().c_str(), 1);
    const Snapshot tmp(rig.tmp.Path());
    const auto checked = test::RunCliCaptured("check --workdir '" + rig.work.Path() + "' '" + rig.log + "'",
                                              rig.scratch.Path());
    if (oldTmp) ::setenv("TMPDIR", keptTmp.c_str(), 1); else ::unsetenv("TMPDIR");
    ASSERT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_TRUE(Snapshot(rig.game.Path()) == game);
    EXPECT_TRUE(Snapshot(rig.work.Path()) == work);
    EXPECT_TRUE(Snapshot(rig.tmp.Path()) == tmp);
    EXPECT_TRUE(test::VisibleEntries(rig.tmp.Path()).empty());
    std::filesystem::remove(rig.scratch / "cli.out");
    std::filesystem::remove(rig.scratch / "cli.err");

    EXPECT_NE(checked.out.find("members: 2 of 3 from files (1 of a new size)"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("frames: 1 from images, 2 kept"), std::string::npos) << checked.out;

    const auto inserted = test::RunCliCaptured("insert --workdir '" + rig.work.Path() + "' '" + rig.log + "'",
                                               rig.scratch.Path());
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    EXPECT_EQ(ReportedSize(checked.out, 1), std::filesystem::file_size(rig.work / "pack.tbv"));
    EXPECT_EQ(ReportedSize(checked.out, 2), std::filesystem::file_size(rig.frames));
    EXPECT_EQ(ReportedSize(checked.out, 3), std::filesystem::file_size(rig.level));
    EXPECT_EQ(ReportedSize(checked.out, 3), 302u);
}

TEST(CheckRun, AFileALaterBlockReadsIsBuiltForRealAndTheRestOnlyCounted) {
    test::TempDir game, work;
    const std::string level = game / "a.lev", other = game / "b.lev";
    test::WriteFile(level, test::Pattern(300, 5));
    test::WriteFile(other, test::Pattern(100, 6));
    const auto block = [](const std::string& source, const std::string& txh) {
        return "#Format: LEV\r\n#Source: " + source + "\r\n" + txh + "\r\n";
    };
    // The second block of a.lev must see the 302 bytes the first one leaves.
    test::WriteText(game / "run.log", block(level, test::TxhLine(0, 2, "ABCD")) + block(other, test::TxhLine(0, 1, "x")) +
                                          block(level, test::TxhLine(1, 1, "xyz")));
    const Snapshot before(game.Path());

    test::SessionRig s;
    s.dialogs.directory = work.Path();
    s.session.FileKind = jkLog;
    s.session.JobList = {game / "run.log"};
    const std::string startDir = fs::CurrentDir();
    const std::uint64_t made = os::TempFilesMade();
    s.session.Check();
    fs::SetCurrentDir(startDir);
    EXPECT_EQ(os::TempFilesMade(), made + 1);  // the first block's a.lev only
    EXPECT_TRUE(Snapshot(game.Path()) == before);
    std::string report;
    for (const std::string& line : s.surface.results) report += line + "\n";
    EXPECT_NE(report.find("block 1 (" + level + "): 1 ranges: 0x0 2->4; 300 -> 302 bytes"), std::string::npos) << report;
    EXPECT_NE(report.find("block 3 (" + level + "): 1 ranges: 0x1 1->3; 302 -> 304 bytes"), std::string::npos) << report;
    EXPECT_EQ(test::VisibleEntries(game.Path()), (std::vector<std::string>{"a.lev", "b.lev", "run.log"}));
}

TEST(CheckRun, MakesNoWorkingDirectory) {
    test::TempDir game, scratch;
    const std::string level = game / "a.lev";
    test::WriteFile(level, test::Pattern(100, 6));
    test::WriteText(game / "run.log", "#Format: LEV\r\n#Source: " + level + "\r\n" + test::TxhLine(0, 1, "x") + "\r\n");
    const std::string missing = scratch / "new/work";
    const auto r = test::RunCliCaptured("check --workdir '" + missing + "' '" + game / "run.log'", scratch.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a check makes no folder"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::Exists(scratch / "new"));
}

// A member file that insertion could not take is refused by the check with
// the same message, though the check never reads member files.
TEST(CheckRun, RefusesTheMemberFilesInsertionRefuses) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& path);
    };
    const Case cases[] = {
        {"folder", [](const std::string& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directory(p);
         }},
        {"fifo", [](const std::string& p) {
             std::filesystem::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         }},
        {"unreadable", [](const std::string& p) { std::filesystem::permissions(p, std::filesystem::perms::none); }},
        // Something lies at the name, so the member is not taken from the source.
        {"dangling link", [](const std::string& p) {
             std::filesystem::remove(p);
             std::filesystem::create_symlink(p + ".gone", p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "unreadable" && ::geteuid() == 0) continue;  // root reads it anyway
        test::TempDir game, work, scratch;
        const std::string package = game / "p.tbv";
        test::WriteFile(package, test::MakeTbv({{"A.DAT", test::Pattern(100, 1), 1}, {"B.DAT", test::Pattern(50, 2), 2}}));
        ASSERT_EQ(test::RunCli({"extract", "--workdir", work.Path(), package}), 0);
        c.spoil(work / "DAT/p_B.DAT");
        const std::string args = " --workdir '" + work.Path() + "' '" + work.Path() + "/result.log'";
        const auto checked = test::RunCliCaptured("check" + args, scratch.Path());
        const auto inserted = test::RunCliCaptured("insert" + args, scratch.Path());
        EXPECT_EQ(checked.status, 1);
        EXPECT_EQ(inserted.status, 1);
        const std::string message = inserted.err.substr(std::string("sorvane-cli: ").size());
        ASSERT_FALSE(message.empty());
        EXPECT_NE(checked.out.find(message.substr(0, message.size() - 1)), std::string::npos)
            << checked.out << "\n" << inserted.err;
        EXPECT_FALSE(fs::Exists(work / "p.tbv"));
    }
}

}  // namespace
}  // namespace sorvane

// What a run checks about its sources before it writes anything: two
// different files whose outputs would share names, and paths that a result
// log line cannot hold. Long paths go through both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/source_names.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "support/skip.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;

struct SourcesRig : test::SessionRig {
    test::TempDir game;
    test::TempDir work;
    std::string startDir = fs::CurrentDir();
    SourcesRig() { dialogs.directory = work.Path(); }
    ~SourcesRig() { fs::SetCurrentDir(startDir); }

    std::string Put(const std::string& relative, const Bytes& bytes) {
        const std::string path = game / relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        test::WriteFile(path, bytes);
        return path;
    }
    std::string Package(const std::string& relative) { return Put(relative, test::MakeTbv({{"x.txt", {1, 2}}})); }
    std::string Frames(const std::string& relative) {
        test::TbbFile f;
        f.code = 8;
        f.palette = test::MakeTbbPalette(4);
        f.frames = {test::TbbFrame{4, 1, 0, Bytes{1, 2, 3, 0}}};
        return Put(relative, test::MakeTbb(f));
    }
    // Runs and returns the error text, or "" when the run completed.
    std::string Run(TJobKind kind, std::vector<std::string> items) {
        session.FileKind = kind;
        session.JobList = std::move(items);
        try {
            session.Run();
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    }
};

TEST(RunSources, DifferentFilesWhoseOutputsShareNamesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        TJobKind kind;
        std::vector<std::string> items;  // relative to the game folder; "tbb" items are frame bitmaps
        bool refused;
    };
    const std::vector<Case> cases = {
        {"two frame bitmaps of one name", jkTBB, {"a/anim.tbb", "b/anim.tbb"}, true},
        {"two packages of one name", jkTBV, {"a/p.tbv", "b/p.tbv"}, true},
        {"packages of one base name", jkTBV, {"a/p.tbv", "b/p.old.tbv"}, true},
        {"the clash after other items", jkTBV, {"a/q.tbv", "a/p.tbv", "b/r.tbv", "b/p.tbv"}, true},
        {"the same path twice", jkTBV, {"a/p.tbv", "a/p.tbv"}, false},
        {"the same file spelt twice", jkTBB, {"a/anim.tbb", "a/./anim.tbb"}, false},
        {"different names", jkTBB, {"a/anim.tbb", "b/other.tbb"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourcesRig rig;
        std::vector<std::string> items;
        for (const std::string& item : c.items) {
            const std::string clean = std::filesystem::path(item).lexically_normal().string();
            if (!fs::Exists(rig.game / clean)) c.kind == jkTBB ? rig.Frames(clean) : rig.Package(clean);
            items.push_back(rig.game / item);
        }
        const std::string error = rig.Run(c.kind, items);
        if (!c.refused) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(fs::Exists(rig.work / "result.log"));
            continue;
        }
        // Both sources are named: the first of the name and the one that clashes.
        const std::string first = rig.game / (c.kind == jkTBB ? "a/anim.tbb" : "a/p.tbv");
        EXPECT_NE(error.find(first + " and " + items.back()), std::string::npos) << error;
        EXPECT_NE(error.find("separate runs"), std::string::npos) << error;
        EXPECT_TRUE(test::ListFiles(rig.work.Path()).empty());
        EXPECT_TRUE(rig.dialogs.shown.empty());
        EXPECT_FALSE(rig.session.Running());
    }
}

TEST(RunSources, FontsOfOneNameGetNumberedSheetsAndAreNotRefused) {
    // Sheets are named after the font inside the file and numbered when taken.
    EXPECT_EQ(OutputNameOf(jkTBF, "/a/menu.tbf"), "");
    EXPECT_NO_THROW(CheckSourceNames(jkTBF, {"/a/menu.tbf", "/b/menu.tbf"}));
    // Logs and lists write no outputs named after them.
    EXPECT_NO_THROW(CheckSourceNames(jkLog, {"/a/result.log", "/b/result.log"}));
}

TEST(RunSources, PathsALogLineCannotHoldAreRefusedBeforeAnythingIsWritten) {
    SORVANE_SKIP_ON_WINDOWS("makes a file whose name holds a line break, which Windows forbids");
    struct Case {
        const char* name;
        std::string item;     // file name in the game folder
        std::string workDir;  // below the rig's work folder
        std::string shown;    // how the message shows the path's end
    };
    const std::vector<Case> cases = {
        {"line feed in the source", "a\nb.tbv", "", "a\\nb.tbv\" holds a line break"},
        {"carriage return in the source", "a\rb.tbv", "", "a\\rb.tbv\" holds a line break"},
        {"line feed in the working directory", "ok.tbv", "new\nwork", "new\\nwork\" holds a line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourcesRig rig;
        const std::string source = rig.Package(c.item);
        if (!c.workDir.empty()) rig.dialogs.directory = rig.work / c.workDir;
        const std::string error = rig.Run(jkTBV, {source});
        EXPECT_NE(error.find(c.shown), std::string::npos) << error;
        EXPECT_TRUE(test::ListFiles(rig.work.Path()).empty());
    }
    // A zero byte cannot come from a file name, but an item is a byte string.
    EXPECT_THROW(CheckLoggablePaths(jkTBV, {std::string("/a\0b.tbv", 8)}, "/w"), Error);
    EXPECT_NO_THROW(CheckLoggablePaths(jkLog, {"/a\nb.log"}, "/w"));
}

TEST(RunSources, MemberNamesWithLineBreaksBecomeSafeNamesThatReadBack) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    SourcesRig rig;
    const std::string source = rig.Put("p.tbv", test::MakeTbv({{"a\r\nb.txt", {7}}}));
    EXPECT_EQ(rig.Run(jkTBV, {source}), "");
    const std::string log = test::ReadText(rig.work / "result.log");
    EXPECT_EQ(log, "#Format: TBV\r\n#Source: " + source + "\r\n#Target: " + rig.work.Path() + "/TXT/p_a__b.txt\r\n");
}

TEST(RunSources, PathsLongerThan255CharactersGoOutAndComeBack) {
    SourcesRig rig;
    // Folders of 100 characters each: a source path of over 500.
    const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f') + "/" +
                             std::string(100, 'g') + "/" + std::string(100, 'h');
    const std::string source = rig.Package(deep + "/p.tbv");
    ASSERT_GT(source.size(), 500u);
    ASSERT_EQ(rig.Run(jkTBV, {source}), "");
    test::WriteFile(rig.work / "TXT/p_x.txt", {9, 9, 9});

    test::TempDir rebuilt;
    rig.dialogs.directory = rebuilt.Path();
    ASSERT_EQ(rig.Run(jkLog, {rig.work / "result.log"}), "");
    const Bytes expected = test::MakeTbv({{"x.txt", {9, 9, 9}}});
    EXPECT_EQ(test::ReadFile(rebuilt / "p.tbv"), expected);
}

TEST(RunSources, CommandLineRefusesSourcesOfOneName) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    test::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    test::WriteFile(dir / "a/p.tbv", test::MakeTbv({{"x.txt", {1}}}));
    test::WriteFile(dir / "b/p.tbv", test::MakeTbv({{"x.txt", {2}}}));
    const std::string work = dir / "work";
    const test::CliOutput r = test::RunCliCaptured(
        "extract --workdir '" + work + "' '" + (dir / "a/p.tbv") + "' '" + (dir / "b/p.tbv") + "'", dir.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir / "a/p.tbv"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir / "b/p.tbv"), std::string::npos) << r.err;
    // Nothing was written; the working folder the refused run made is gone.
    EXPECT_FALSE(std::filesystem::exists(work));

    // The same file twice is one source.
    const test::CliOutput again = test::RunCliCaptured(
        "extract --workdir '" + work + "' '" + (dir / "a/p.tbv") + "' '" + (dir / "a/p.tbv") + "'", dir.Path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::Exists(work + "/result.log"));
}

}  // namespace
}  // namespace sorvane

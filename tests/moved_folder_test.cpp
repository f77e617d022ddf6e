// A working folder moved or renamed after extraction: the replay names the
// folder it looked for and where the log's own folder holds the files,
// --relocate replays it without editing the log, and a package rebuild says
// which members came from the source package because their files are gone.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/bmp_gen.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The package lives in game and the working folder in base, so the working folder can move while
// the package stays where the log says it is.
struct MovedRig {
    test::TempDir game, base, scratch;
    std::string old = base / "mv1";
    std::string moved = base / "mv1moved";
    std::string tbb = game / "anim.tbb";
    Bytes original;

    MovedRig() {
        test::TbbFile f;
        f.palette = test::MakeTbbPalette(256);
        // The index seeds the rows, so the two frames have different pixels.
        for (std::uint32_t i = 0; i < 2; ++i) f.frames.push_back({8, 4, 0, test::FrameRows(8, 4, 8, i)});
        original = test::MakeTbb(f);
        test::WriteFile(tbb, original);
        // Extraction writes result.log with paths below old. Once the folder is renamed, those
        // paths lead nowhere.
        EXPECT_EQ(test::RunCli({"extract", "--workdir", old, tbb}), 0);
    }
    void MoveAndEdit() {
        // The rename has to come first, since the edit addresses the image by its new place.
        // Frame_1 alone is edited; Frame_0 stays as extracted.
        std::filesystem::rename(old, moved);
        test::EditFirstPixel(moved + "/anim.tbb/Frame_1.bmp");
    }
    // The extra options are pasted directly before the quoted log path, so they must end in a
    // blank or they would run into it.
    test::CliOutput Cli(const std::string& command, const std::string& extra = "") {
        return test::RunCliCaptured(command + " --workdir '" + moved + "' " + extra + "'" + moved + "/result.log'",
                                    scratch.Path());
    }
};

TEST(MovedFolder, CheckAndInsertRefuseNamingTheFolderAndTheCorrectedPath) {
    MovedRig rig;
    rig.MoveAndEdit();
    const std::string lookedFor = rig.old + "/anim.tbb";
    const std::string found = rig.moved + "/anim.tbb";
    // The message has to offer the option ready for use, old folder first and the present one
    // after the equals sign.
    const std::string remedy = "--relocate " + rig.old + "=" + rig.moved;

    const auto checked = rig.Cli("check");
    // The check reports on standard output, whereas the refused insert below explains itself on
    // standard error.
    EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
    EXPECT_TRUE(Has(checked.out, "Problem: result.log block 1")) << checked.out;
    EXPECT_TRUE(Has(checked.out, lookedFor)) << checked.out;
    EXPECT_TRUE(Has(checked.out, found)) << checked.out;
    EXPECT_TRUE(Has(checked.out, remedy)) << checked.out;

    const auto inserted = rig.Cli("insert");
    EXPECT_EQ(inserted.status, 1) << inserted.out;
    EXPECT_TRUE(Has(inserted.err, lookedFor)) << inserted.err;
    EXPECT_TRUE(Has(inserted.err, remedy)) << inserted.err;
    EXPECT_FALSE(Has(inserted.out, "Operation complete!")) << inserted.out;
    // A refusal must come before anything is written, so the package still has its original bytes.
    EXPECT_EQ(test::ReadFile(rig.tbb), rig.original);
}

TEST(MovedFolder, FolderNotBesideTheLogIsNamedWithoutACorrection) {
    MovedRig rig;
    // The log moved, the frames went elsewhere: no corrected path to offer.
    std::filesystem::create_directories(rig.moved);
    // Only the log goes to the new folder. The frames leave with the rename that follows, so
    // neither the logged path nor the log's own folder has them.
    std::filesystem::rename(rig.old + "/result.log", rig.moved + "/result.log");
    std::filesystem::rename(rig.old, rig.base / "elsewhere");
    const auto checked = rig.Cli("check");
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(Has(checked.out, rig.old + "/anim.tbb")) << checked.out;
    EXPECT_FALSE(Has(checked.out, "--relocate " + rig.old)) << checked.out;
}

TEST(MovedFolder, RelocateReplaysTheMovedFolder) {
    MovedRig rig;
    rig.MoveAndEdit();
    // Read before the runs, so that it can show afterwards that relocating left the log as it was.
    const std::string log = test::ReadText(rig.moved + "/result.log");
    const std::string relocate = "--relocate '" + rig.old + "=" + rig.moved + "' ";

    const auto checked = rig.Cli("check", relocate);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    // One image was edited by MoveAndEdit and the other was not, hence one frame from images and
    // one kept.
    EXPECT_TRUE(Has(checked.out, "frames: 1 from images, 1 kept")) << checked.out;

    const auto inserted = rig.Cli("insert", relocate);
    EXPECT_EQ(inserted.status, 0) << inserted.err;
    // The package is outside the relocated folder, so its path in the log stays valid and it is
    // rewritten where it was.
    EXPECT_TRUE(Has(inserted.out, "Rewritten in place: " + rig.tbb)) << inserted.out;
    EXPECT_NE(test::ReadFile(rig.tbb), rig.original);
    EXPECT_EQ(test::ReadText(rig.moved + "/result.log"), log);  // the log is not edited

    // A prefix matches whole folder names only; a value without "=" is a usage error.
    const auto partial = rig.Cli("check", "--relocate '" + rig.base.Path() + "/mv=" + rig.moved + "' ");
    // The folder "mv1" begins with the letters "mv" but is another name, so nothing is relocated
    // and the check fails with 1 as it does without the option. A usage error gives 2.
    EXPECT_EQ(partial.status, 1) << partial.out;
    EXPECT_EQ(rig.Cli("check", "--relocate nothing ").status, 2);
}

struct PackageRig {
    test::TempDir game, work, scratch;
    std::string package = game / "pack.tbv";
    // The extensions decide the output folders: the two texts go to TXT and the third member to
    // DAT, each file named after the package and the member, such as pack_one.txt.
    std::vector<test::TbvMember> members = {
        {"one.txt", {'o', 'n', 'e'}}, {"two.txt", {'t', 'w', 'o'}}, {"three.dat", test::Pattern(300, 3)}};
    PackageRig() {
        test::WriteFile(package, test::MakeTbv(members));
        EXPECT_EQ(test::RunCli({"extract", "--workdir", work.Path(), package}), 0);
    }
    test::CliOutput Cli(const std::string& command) {
        return test::RunCliCaptured(command + " --workdir '" + work.Path() + "' '" + work.Path() + "/result.log'",
                                    scratch.Path());
    }
};

TEST(MovedFolder, PackageMembersWithoutFilesAreListedAndCounted) {
    PackageRig rig;
    // Two of three files go and the one in DAT stays, so the rebuild still has a member file to
    // start from.
    std::filesystem::remove(rig.work / "TXT/pack_one.txt");
    std::filesystem::remove(rig.work / "TXT/pack_two.txt");

    const auto checked = rig.Cli("check");
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_TRUE(Has(checked.out, "2 members taken from the source package: their files are missing: " +
                                     (rig.work / "TXT/pack_one.txt") + " and " + (rig.work / "TXT/pack_two.txt")))
        << checked.out;

    const auto inserted = rig.Cli("insert");
    EXPECT_EQ(inserted.status, 0) << inserted.err;
    EXPECT_TRUE(Has(inserted.out, "2 members taken from the source package: their files are missing")) << inserted.out;
    // Missing members come from the source package and the remaining file is unedited, so the
    // rebuilt package equals the original byte for byte.
    EXPECT_EQ(test::ReadFile(rig.work / "pack.tbv"), test::MakeTbv(rig.members));
}

TEST(MovedFolder, PackageWithNoMemberFileIsRefused) {
    PackageRig rig;
    // With both folders renamed no member file is left. Rebuilding would only copy the source, so
    // it is refused with status 1 and not treated as three missing members.
    std::filesystem::rename(rig.work / "TXT", rig.work / "TXT-old");
    std::filesystem::rename(rig.work / "DAT", rig.work / "DAT-old");
    const auto checked = rig.Cli("check");
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_TRUE(Has(checked.out, rig.work / "TXT")) << checked.out;
    const auto inserted = rig.Cli("insert");
    EXPECT_EQ(inserted.status, 1);
    // The refusal must leave no output behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(rig.work / "pack.tbv"));
}

}  // namespace
}  // namespace sorvane

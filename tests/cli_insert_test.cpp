// sorvane-cli insert after sorvane-cli extract, run as a user would run them.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/skip.h"
#include "support/cli_process.h"
#include "support/fixtures.h"

namespace sorvane {
namespace {

test::CliOutput Cli(const std::string& args, const test::TempDir& scratch) {
    return test::RunCliCaptured(args, scratch.Path());
}

// The members are initialised in the order they are declared: work is built from base and package
// from game, so the folders have to stay first. The constructor then writes the package from the
// finished member list.
struct CliRig {
    test::TempDir game, scratch, base;
    std::string work = base / "work";
    std::vector<test::TbvMember> members = {{"one.txt", {'o', 'n', 'e'}, 7}, {"two.dat", test::Pattern(5000, 2), 8}};
    std::string package = game / "pack.tbv";
    CliRig() { test::WriteFile(package, test::MakeTbv(members)); }
};

TEST(CliInsert, ExtractEditInsertGivesTheEditedPackage) {
    SORVANE_SKIP_ON_WINDOWS("compares what the CLI prints with text that uses '/' and LF line ends");
    CliRig rig;
    auto r = Cli("extract --workdir '" + rig.work + "' '" + rig.package + "'", rig.scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    // The member grows from 3 bytes to 11, so the rebuilt package cannot match by keeping the old
    // sizes. The file name is the package's stem, an underscore and the member name.
    test::WriteText(rig.work + "/TXT/pack_one.txt", "edited text");

    r = Cli("insert --workdir '" + rig.work + "' '" + rig.work + "/result.log'", rig.scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    // The unedited member is also read back from its extracted file. The new package goes to the
    // working folder under the source's file name.
    EXPECT_EQ(r.out, "pack_one.txt: from its file.\npack_two.dat: from its file.\nPackage built: " + rig.work +
                         "/pack.tbv\nOperation complete!\n");
    auto expected = rig.members;
    // Only the data of the first member changes; its name, its third value and the second member
    // must come through as they were.
    expected[0].data = test::Bytes{'e', 'd', 'i', 't', 'e', 'd', ' ', 't', 'e', 'x', 't'};
    EXPECT_EQ(test::ReadFile(rig.work + "/pack.tbv"), test::MakeTbv(expected));
    // The source package must keep its bytes, since insert writes a new package beside the log.
    EXPECT_EQ(test::ReadFile(rig.package), test::MakeTbv(rig.members));
}

TEST(CliInsert, ProjectListLinesAreTakenFromTheWorkingDirectory) {
    CliRig rig;
    ASSERT_EQ(Cli("extract --workdir '" + rig.work + "' '" + rig.package + "'", rig.scratch).status, 0);
    // A relative log path in a project list is used as it stands, during the
    // run, whose current directory is the working directory.
    test::WriteText(rig.scratch / "project.lst", "result.log\r\n");
    // The list lies in the scratch folder and the log in the working folder, so looking up the
    // line beside the list would not find it.
    const auto r = Cli("insert --workdir '" + rig.work + "' '" + (rig.scratch / "project.lst") + "'", rig.scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    // Nothing was edited between the two commands, so the rebuilt package equals the original byte
    // for byte.
    EXPECT_EQ(test::ReadFile(rig.work + "/pack.tbv"), test::MakeTbv(rig.members));
}

TEST(CliInsert, BlankLinesOfAProjectListAreSkipped) {
    CliRig rig;
    ASSERT_EQ(Cli("extract --workdir '" + rig.work + "' '" + rig.package + "'", rig.scratch).status, 0);
    // Three kinds of blank line: an empty one before the first entry, one of two spaces, and an
    // empty one at the end.
    test::WriteText(rig.scratch / "project.lst", "\r\nresult.log\r\n  \r\n\r\n");
    for (const char* command : {"check", "insert"}) {
        const auto r =
            Cli(std::string(command) + " --workdir '" + rig.work + "' '" + (rig.scratch / "project.lst") + "'", rig.scratch);
        EXPECT_EQ(r.status, 0) << command << r.out << r.err;
        // A blank line taken for a log path would show up here as a file that cannot be opened.
        EXPECT_EQ(r.err.find("Cannot open file"), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::ReadFile(rig.work + "/pack.tbv"), test::MakeTbv(rig.members));
}

TEST(CliInsert, ErrorsEndTheRunWithTheMessageAndStatusOne) {
    CliRig rig;
    ASSERT_EQ(Cli("extract --workdir '" + rig.work + "' '" + rig.package + "'", rig.scratch).status, 0);
    const std::string log = rig.work + "/result.log";
    std::string text = test::ReadText(log);
    // Keep the source line but drop the last target line.
    text = text.substr(0, text.rfind("#Target:"));
    test::WriteText(rig.scratch / "short.log", text);

    auto r = Cli("insert --workdir '" + rig.work + "' '" + (rig.scratch / "short.log") + "'", rig.scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("A #Target line is missing: " + (rig.scratch / "short.log") +
                         " ends at line 3, before the line for member 2 (two.dat) of pack.tbv. Extract pack.tbv "
                         "again for a whole log, or add the missing lines (the block of pack.tbv needs 2 #Target "
                         "lines (one per member) from line 3 on; the log has 1)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Operation complete!"), std::string::npos);
    // A log that is too short must leave no package behind, not even a part of one.
    EXPECT_FALSE(std::filesystem::exists(rig.work + "/pack.tbv"));

    r = Cli("insert --workdir '" + rig.work + "' '" + (rig.scratch / "absent.log") + "'", rig.scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot open file " + (rig.scratch / "absent.log")), std::string::npos) << r.err;

    // Rebuilding into the package's own folder would overwrite the open source.
    r = Cli("insert --workdir '" + rig.game.Path() + "' '" + log + "'", rig.scratch);
    EXPECT_EQ(r.status, 1);
    // With the game folder as working folder, the output path is the source's own path, so the
    // message names the package itself.
    EXPECT_NE(r.err.find("Cannot create file " + rig.package), std::string::npos) << r.err;
    // The refusal has to come before the file is truncated, or the source would be lost.
    EXPECT_EQ(test::ReadFile(rig.package), test::MakeTbv(rig.members));
}

}  // namespace
}  // namespace sorvane

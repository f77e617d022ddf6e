// Extracting again into a working folder: edits found there stop the run
// until a person (or --overwrite) says otherwise, the replaced result.log is
// kept, members that went to "REP" names are reported, and every run ends
// with a summary of where its files went.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/format_table.h"
#include "app/log_source.h"
#include "platform/error.h"
#include "support/bmp_gen.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"
#include "support/tbf_gen.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using test::Bytes;

// The tests extract generated packages, frame files and fonts into the same folder again and check
// which files the run asks about, which it keeps and what it reports. Those that use Runs keep one
// session rig across several Extract calls, so the questions in earlierAsked add up while the
// surface's results start afresh with a run. A question arises when a file the run would write
// over, or whose name it wants, no longer holds what the extraction would give. With no scripted
// answer left the dialog cancels. The last test puts the same rules to the command-line program,
// where --overwrite takes the place of the dialog.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// A session rig that runs extractions of one kind into `work`, as the
// window does.
struct Runs {
    // A run enters its working folder; the tests' own folder comes back.
    std::filesystem::path startDir = std::filesystem::current_path();
    // The destructor body runs before `dir` is destroyed, so the process is out of the working
    // folder by then.
    ~Runs() { std::filesystem::current_path(startDir); }
    test::TempDir dir;
    // Must stay below `dir`, which it is built from. The folder is not created here, and the
    // sources lie beside it, so a listing of it holds just what runs wrote.
    std::string work = dir / "w";
    test::SessionRig rig;

    std::string Add(const std::string& name, const Bytes& bytes) {
        test::WriteFile(dir / name, bytes);
        return dir / name;
    }
    // Also used for insertion, with jkLog and logs as items. The directory answer is set again on
    // every call, so a test may change `work` between runs.
    void Extract(TJobKind kind, const std::vector<std::string>& items) {
        rig.session.FileKind = kind;
        rig.session.JobList = items;
        rig.dialogs.directory = work;
        rig.session.Run();
    }
    std::string Log() const { return test::ReadText(work + "/result.log"); }
};

// The position of a member gives its REP number: GREETING.TXT is 0, INN.TXT is 1, MAP.DAT is 2.
// Two extensions make two output folders, TXT and DAT.
Bytes SamplePackage() {
    return test::MakeTbv({{"GREETING.TXT", {'h', 'i'}}, {"INN.TXT", {'i', 'n', 'n'}}, {"MAP.DAT", {1, 2, 3}}});
}

// Extracted as anim.tbb, this gives Frame_0.bmp and Frame_1.bmp in a folder that carries the full
// source name, extension included.
Bytes SampleFrames() {
    test::TbbFile f;
    f.code = 8;
    f.palette = test::MakeTbbPalette(256);
    f.frames = {test::TbbFrame{16, 4, 0, test::FrameRows(16, 4, 8, 1)},
                test::TbbFrame{16, 4, 0, test::FrameRows(16, 4, 8, 2)}};
    return test::MakeTbb(f);
}

TEST(EarlierWork, AnEditedMemberIsAskedAboutAndCancelLeavesEverythingAsItWas) {
    Runs r;
    const std::string pkg = r.Add("sample.tbv", SamplePackage());
    r.Extract(jkTBV, {pkg});
    // Makes sure the single question counted below comes from the second run.
    ASSERT_TRUE(r.rig.dialogs.earlierAsked.empty());
    const std::string edited = r.work + "/TXT/sample_INN.TXT";
    test::WriteText(edited, "translated");
    const std::string log = r.Log();
    const auto before = test::ListFiles(r.work);

    r.Extract(jkTBV, {pkg});  // the scripted answer runs out: Cancel
    ASSERT_EQ(r.rig.dialogs.earlierAsked.size(), 1u);
    // All three members are present from the first run, but just the one whose content changed is
    // named.
    EXPECT_EQ(r.rig.dialogs.earlierAsked[0], std::vector<std::string>{edited});
    // The same listing means no REP copies and no result.log.1: the question comes before the run
    // writes or renames files here.
    EXPECT_EQ(test::ListFiles(r.work), before);
    EXPECT_EQ(r.Log(), log);
    EXPECT_EQ(test::ReadText(edited), "translated");
    EXPECT_TRUE(Contains(r.rig.surface.results, "Nothing was extracted"));
}

TEST(EarlierWork, ReplaceGivesRepNamesReportsThemAndKeepsTheOldLog) {
    Runs r;
    const std::string pkg = r.Add("sample.tbv", SamplePackage());
    r.Extract(jkTBV, {pkg});
    const std::string firstLog = r.Log();
    test::WriteText(r.work + "/TXT/sample_INN.TXT", "translated");

    r.rig.dialogs.earlierAnswers = {TEarlierWorkAnswer::Replace};
    r.Extract(jkTBV, {pkg});
    // For package members Replace does not touch the file at the member's own name. The edit stays
    // there and the fresh copy goes to REP1, since INN.TXT is the second member.
    EXPECT_EQ(test::ReadText(r.work + "/TXT/sample_INN.TXT"), "translated");
    EXPECT_EQ(test::ReadText(r.work + "/TXT/REP1_sample_INN.TXT"), "inn");
    EXPECT_EQ(test::ReadText(r.work + "/result.log.1"), firstLog);
    EXPECT_NE(r.Log().find("REP1_sample_INN.TXT"), std::string::npos);
    // The results lines of today come first, unchanged; the REP line follows.
    const auto& results = r.rig.surface.results;
    // An ASSERT, because the indexes below would run past the end of a shorter vector. Entries 0
    // to 2 are the members' own lines and entry 3 is the report.
    ASSERT_GE(results.size(), 4u);
    EXPECT_EQ(results[0], "GREETING.TXT extracted.");
    EXPECT_EQ(results[2], "MAP.DAT extracted.");
    EXPECT_EQ(results[3],
              "3 members of sample.tbv went to new names (REP0_sample_GREETING.TXT, REP1_sample_INN.TXT and "
              "REP2_sample_MAP.DAT) because their names were taken; the earlier files stay as they were and are "
              "not in the new result.log.");
}

TEST(EarlierWork, AnUnchangedEarlierExtractionIsNotAskedAbout) {
    Runs r;
    const std::string pkg = r.Add("sample.tbv", SamplePackage());
    const std::string frames = r.Add("anim.tbb", SampleFrames());
    r.Extract(jkTBV, {pkg});
    r.Extract(jkTBV, {pkg});
    r.Extract(jkTBB, {frames});
    const Bytes frame0 = test::ReadFile(r.work + "/anim.tbb/Frame_0.bmp");
    r.Extract(jkTBB, {frames});
    // Unchanged files raise no question whichever way they are then handled: the package's members
    // go to REP names, while the frames keep theirs.
    EXPECT_TRUE(r.rig.dialogs.earlierAsked.empty());
    EXPECT_EQ(test::ReadFile(r.work + "/anim.tbb/Frame_0.bmp"), frame0);
}

// A third extraction would write over the REP copies of the second: an edit
// there counts as much as one at the member's own name.
TEST(EarlierWork, AnEditedRepCopyIsAskedAboutToo) {
    Runs r;
    const std::string pkg = r.Add("sample.tbv", SamplePackage());
    r.Extract(jkTBV, {pkg});
    // The plain names are taken by the first run, so this one makes the REP copies. The number
    // follows the member's position and not the count of copies, so a third run would want REP1
    // for INN.TXT again.
    r.Extract(jkTBV, {pkg});
    const std::string rep = r.work + "/TXT/REP1_sample_INN.TXT";
    ASSERT_EQ(test::ReadText(rep), "inn");
    test::WriteText(rep, "translated");
    r.Extract(jkTBV, {pkg});
    ASSERT_EQ(r.rig.dialogs.earlierAsked.size(), 1u);
    EXPECT_EQ(r.rig.dialogs.earlierAsked[0], std::vector<std::string>{rep});
    EXPECT_EQ(test::ReadText(rep), "translated");
}

TEST(EarlierWork, AnEditedFrameIsAskedAboutAndReplacedOnlyWhenSaidSo) {
    Runs r;
    const std::string frames = r.Add("anim.tbb", SampleFrames());
    r.Extract(jkTBB, {frames});
    const std::string frame1 = r.work + "/anim.tbb/Frame_1.bmp";
    const Bytes extracted = test::ReadFile(frame1);
    Bytes edited = extracted;
    // Flipping bits in the last byte always changes it and keeps the file's size, so the edit
    // shows only when contents are compared.
    edited.back() ^= 0xFF;
    test::WriteFile(frame1, edited);

    r.Extract(jkTBB, {frames});
    ASSERT_EQ(r.rig.dialogs.earlierAsked.size(), 1u);
    EXPECT_EQ(r.rig.dialogs.earlierAsked[0], std::vector<std::string>{frame1});
    EXPECT_EQ(test::ReadFile(frame1), edited);

    // The question in the next run is this rig's second, and the answer that takes effect is the
    // second in the list, Replace. Cancel fills the place of the question already asked above.
    r.rig.dialogs.earlierAnswers = {TEarlierWorkAnswer::Cancel, TEarlierWorkAnswer::Replace};
    r.Extract(jkTBB, {frames});
    // Unlike a package member, a frame is rewritten under its own name, so Replace does discard
    // the edit.
    EXPECT_EQ(test::ReadFile(frame1), extracted);
}

TEST(EarlierWork, AnEditedGlyphSheetIsAskedAbout) {
    Runs r;
    // The sheet takes its name from the font's own name, "Menu", and not from the file menu.tbf.
    const std::string font = r.Add("menu.tbf", test::MakeTbf(test::UniformFont("Menu", 6, 5)));
    const std::string act = r.Add("font.act", test::MakeAct(test::TestActPalette()));
    // A font run asks for a palette and ends without output if that dialog is cancelled.
    r.rig.dialogs.palette = act;
    r.Extract(jkTBF, {font});
    r.Extract(jkTBF, {font});  // unchanged: a numbered sheet beside it, as before
    EXPECT_TRUE(r.rig.dialogs.earlierAsked.empty());
    Bytes sheet = test::ReadFile(r.work + "/Menu.bmp");
    sheet.back() ^= 0x01;
    test::WriteFile(r.work + "/Menu.bmp", sheet);
    r.Extract(jkTBF, {font});
    ASSERT_EQ(r.rig.dialogs.earlierAsked.size(), 1u);
    // The edit to the first sheet is found although the second run has put a numbered one beside
    // it.
    EXPECT_EQ(r.rig.dialogs.earlierAsked[0], std::vector<std::string>{r.work + "/Menu.bmp"});
}

TEST(EarlierWork, EveryReplacedLogIsKeptUnderTheNextNumber) {
    Runs r;
    const std::string a = r.Add("a.tbv", test::MakeTbv({{"X.TXT", {1}}}));
    std::vector<std::string> logs;
    for (int run = 0; run < 3; ++run) {
        r.Extract(jkTBV, {a});
        logs.push_back(r.Log());
    }
    // The newest replaced log is number 1 and older ones move up. After the second run .1 holds
    // logs[0]; the third moves that to .2 and puts logs[1] in .1. The two differ, since the first
    // names a_X.TXT and the second REP0_a_X.TXT, so a wrong order would show.
    EXPECT_EQ(test::ReadText(r.work + "/result.log.1"), logs[1]);
    EXPECT_EQ(test::ReadText(r.work + "/result.log.2"), logs[0]);
    // Three runs replace a log twice, so there are two kept logs.
    EXPECT_FALSE(std::filesystem::exists(r.work + "/result.log.3"));
}

TEST(EarlierWork, ExtractionEndsWithWhereItsFilesWent) {
    Runs r;
    const std::string pkg = r.Add("sample.tbv", SamplePackage());
    r.Extract(jkTBV, {pkg});
    // A reference to the surface's own vector, so after the second Extract it shows that run's
    // lines.
    const auto& results = r.rig.surface.results;
    ASSERT_GE(results.size(), 4u);
    // A total, one line per folder and the log's path. The total counts members, 2 + 1 = 3, and
    // leaves out result.log itself.
    EXPECT_EQ(std::vector<std::string>(results.end() - 4, results.end()),
              (std::vector<std::string>{"3 files written to the working folder " + r.work + ":", "  TXT/: 2 files",
                                        "  DAT/: 1 file", "The log to put them back: " + r.work + "/result.log"}));
    r.Extract(jkTBV, {pkg});
    EXPECT_EQ(results.back(), "The log to put them back: " + r.work +
                                  "/result.log (the log it replaced is kept as result.log.1)");
}

TEST(EarlierWork, InsertionEndsWithThePackageBuiltOrTheFilesRewritten) {
    Runs r;
    const std::string pkg = r.Add("sample.tbv", SamplePackage());
    const std::string frames = r.Add("anim.tbb", SampleFrames());
    r.Extract(jkTBV, {pkg});
    const std::string packageLog = r.work + "/result.log";
    // Moved out of the way so that the frame run finds no log to replace, and both logs can be
    // inserted together below.
    std::filesystem::rename(packageLog, r.dir / "package.log");
    r.Extract(jkTBB, {frames});
    // An edited frame, so the frame bitmap is rewritten (an unedited one is left alone).
    test::EditFirstPixel(r.work + "/anim.tbb/Frame_0.bmp");

    const std::string out = r.dir / "out";
    // A new working folder tells the two outcomes apart: the package is built in `out`, while the
    // frame file is rewritten at the source path its log names.
    r.work = out;
    r.Extract(jkLog, {r.dir / "package.log", r.dir / "w/result.log"});
    const auto& results = r.rig.surface.results;
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[results.size() - 2], "Package built: " + out + "/sample.tbv");
    EXPECT_EQ(results.back(), "Rewritten in place: " + frames);
}

TEST(EarlierWork, AMissingSourcePointsAtTheFileBesideTheLog) {
    test::TempDir dir;
    test::WriteFile(dir / "sample.tbv", SamplePackage());
    // Called directly, without a session. No result.log is created here; the folder in its path is
    // what leads to the neighbouring sample.tbv.
    const Error e = test::ThrownError([&] { OpenLogSource("/nowhere/moved/sample.tbv", dir / "result.log"); });
    EXPECT_EQ(e.Kind(), TErrorKind::Open);
    // The text keeps the plain message; the advice on finding the file goes into Detail.
    EXPECT_EQ(e.Text(), "Cannot open file /nowhere/moved/sample.tbv");
    EXPECT_NE(e.Detail().find("names /nowhere/moved/sample.tbv"), std::string::npos) << e.Detail();
    EXPECT_NE(e.Detail().find((dir / "sample.tbv") + " lies beside the log"), std::string::npos) << e.Detail();
    const std::string other = test::ThrownError([&] { OpenLogSource("/nowhere/moved/other.tbv", dir / "result.log"); }).Detail();
    // No other.tbv lies in that folder, so the detail must not offer one and falls back to advice
    // on the log's paths.
    EXPECT_EQ(other.find("beside the log"), std::string::npos) << other;
    EXPECT_NE(other.find("correct the paths in the log"), std::string::npos) << other;
}

// Whatever lies at a member's own name takes it, and stays as it was.
TEST(EarlierWork, AnythingAtTheMembersNameSendsItToARepName) {
    struct Case {
        const char* what;
        // `at` is the member's own output path; `dir` is the temp folder above the working folder,
        // where a link's target can lie outside the output.
        std::function<void(const std::string& at, const std::string& dir)> make;
    };
    // The dangling link is the case a plain exists() check gets wrong: it follows the link,
    // reports nothing there, and a write would then create the link's target.
    const std::vector<Case> cases = {
        {"file of the same content", [](const std::string& at, const std::string&) { test::WriteFile(at, {7}); }},
        {"folder", [](const std::string& at, const std::string&) { std::filesystem::create_directory(at); }},
        {"dangling link",
         [](const std::string& at, const std::string& dir) { ASSERT_EQ(::symlink((dir + "/gone").c_str(), at.c_str()), 0); }},
        {"link to a file",
         [](const std::string& at, const std::string& dir) {
             // Other bytes than the member's {7}, so a write that followed the link would show in
             // this file.
             test::WriteFile(dir + "/target", {9, 9});
             ASSERT_EQ(::symlink((dir + "/target").c_str(), at.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Runs r;
        const std::string pkg = r.Add("p.tbv", test::MakeTbv({{"A.TXT", {7}}}));
        // No earlier run has made the TXT folder, so it must exist before a case can put something
        // in it.
        std::filesystem::create_directories(r.work + "/TXT");
        const std::string own = r.work + "/TXT/p_A.TXT";
        c.make(own, r.dir.Path());
        r.Extract(jkTBV, {pkg});
        // None of these cases raises a question, not even the link whose target holds different
        // bytes.
        EXPECT_TRUE(r.rig.dialogs.earlierAsked.empty());
        EXPECT_EQ(test::ReadFile(r.work + "/TXT/REP0_p_A.TXT"), Bytes{7});
        EXPECT_NE(r.Log().find("#Target: " + r.work + "/TXT/REP0_p_A.TXT"), std::string::npos);
        // Just the last case creates `target`; the others skip this check.
        if (std::filesystem::exists(r.dir / "target")) EXPECT_EQ(test::ReadFile(r.dir / "target"), (Bytes{9, 9}));
    }
}

TEST(EarlierWorkCli, RefusesWithoutOverwriteNamingTheFiles) {
    test::TempDir game, scratch;
    std::vector<test::TbvMember> members;
    for (int i = 0; i < 5; ++i) members.push_back({"M" + std::to_string(i) + ".TXT", {static_cast<std::uint8_t>(i)}});
    test::WriteFile(game / "p.tbv", test::MakeTbv(members));
    const std::string w = scratch / "w";
    // The single quotes keep a path with spaces as one argument.
    const std::string args = "extract --workdir '" + w + "' '" + (game / "p.tbv") + "'";
    auto r = test::RunCliCaptured(args, scratch.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 files written to the working folder " + w + ":\n  TXT/: 5 files\n"), std::string::npos)
        << r.out;
    for (int i = 0; i < 5; ++i) test::WriteText(w + "/TXT/p_M" + std::to_string(i) + ".TXT", "edited");
    const std::string log = test::ReadText(w + "/result.log");

    r = test::RunCliCaptured(args, scratch.Path());
    // A refusal is a failed command: status 1, with the explanation on the error stream.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Nothing was extracted into " + w), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("5 files from an earlier extraction"), std::string::npos) << r.err;
    // The message lists the first three files, M0 to M2, and counts the rest: 5 - 3 = 2.
    EXPECT_NE(r.err.find(w + "/TXT/p_M2.TXT and 2 more"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadText(w + "/result.log"), log);
    // Five members and result.log. A REP copy or a result.log.1 would raise the count.
    EXPECT_EQ(test::ListFiles(w).size(), 6u);

    r = test::RunCliCaptured("extract --overwrite --workdir '" + w + "' '" + (game / "p.tbv") + "'", scratch.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    // --overwrite acts like the Replace answer: the edited members keep their names and content,
    // the new copies go to REP names, and the old log becomes result.log.1.
    EXPECT_EQ(test::ReadText(w + "/TXT/p_M0.TXT"), "edited");
    EXPECT_EQ(test::ReadText(w + "/result.log.1"), log);
    EXPECT_NE(r.out.find("5 members of p.tbv went to new names"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace sorvane

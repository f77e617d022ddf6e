// Replays that change nothing unless every block can be built: `check`, the
// refusal of a run whose last block fails, Stop inside an item, and the
// inputs that cannot be logs.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "app/session.h"
#include "platform/fs.h"
#include "support/bmp_gen.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;

// Overlapping matches count too, because the search resumes one character after the last hit: "aa"
// in "aaa" gives 2. An empty `what` matches at each position and once at the end, so it gives the
// length plus 1.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every file under a folder with its bytes and modification time.
struct Snapshot {
    // The map is sorted by path, so two snapshots compare equal whatever order the directory
    // iterator gave. Folders are not recorded, only the files in them.
    std::map<std::string, std::pair<Bytes, std::int64_t>> files;
    explicit Snapshot(const std::string& root) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            struct stat st {};
            ::stat(e.path().c_str(), &st);
            // The time is held in nanoseconds, 2 s and 5 ns becoming 2000000005, so that a file
            // rewritten with the same bytes can still be told apart by its modification time.
            files[e.path()] = {test::ReadFile(e.path()), std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
        }
    }
    bool operator==(const Snapshot&) const = default;
};

// A game folder of level files and frame bitmaps and a work folder; the
// blocks of one log are built from them.
struct Rig {
    // Logs that the tests put in scratch lie outside game and work, so writing them does not
    // disturb the snapshots of those two folders.
    test::TempDir game, work, scratch;
    Bytes level = test::Pattern(300, 5);

    std::string Level(const std::string& name) {
        test::WriteFile(game / name, level);
        return game / name;
    }
    // Neither opens the source nor looks at the txh line, so a caller can pass a missing path or a
    // malformed line to get a block that is refused.
    static std::string LevBlock(const std::string& source, const std::string& txh) {
        return "#Format: LEV\r\n#Source: " + source + "\r\n" + txh + "\r\n";
    }
    // Writes the level first, so the block has a source to open. The 4 bytes at 0x10 give way to
    // the 6 of "edited", and the level grows to 300 - 4 + 6 = 302 bytes, the figures the check
    // reports are compared with.
    std::string GoodLevBlock(const std::string& name) {
        return LevBlock(Level(name), test::TxhLine(0x10, 4, "edited"));
    }
    // A frame bitmap of `frames` frames, extracted into the work folder; its block of result.log.
    std::string TbbBlock(const std::string& name, std::uint32_t frames) {
        // The block comes from a real extraction, so the images it names exist in work and a test
        // can then edit, break or delete them. A failed extraction is recorded with EXPECT because
        // ASSERT returns without a value, which a method returning a string cannot do.
        test::TbbFile f;
        f.palette = test::MakeTbbPalette(256);
        for (std::uint32_t i = 0; i < frames; ++i) f.frames.push_back({8, 4, 0, test::FrameRows(8, 4, 8, i)});
        test::WriteFile(game / name, test::MakeTbb(f));
        EXPECT_EQ(test::RunCli({"extract", "--workdir", work.Path(), game / name}), 0);
        return test::ReadText(work / "result.log");
    }
    // Both paths are put in single quotes so that spaces do not split them; a path containing a
    // single quote would end the quoting early.
    test::CliOutput Cli(const std::string& command, const std::string& log) {
        return test::RunCliCaptured(command + " --workdir '" + work.Path() + "' '" + log + "'", scratch.Path());
    }
};

// ---- runs whose last block is refused ----

struct RefusedCase {
    const char* name;
    const char* problem;  // in the message of the refused block
    // A plain function pointer is enough, since the lambdas in the table capture nothing. The call
    // may alter the rig's folders, so it has to come before the snapshots.
    std::string (*lastBlock)(Rig&);
};

const RefusedCase kRefused[] = {
    {"bad image", "Bitmap image is not valid",
     [](Rig& r) {
         // The block is taken while the images are still good, then one of the three is
         // overwritten. The log text stays as extracted and only the image behind it is bad.
         const std::string block = r.TbbBlock("anim.tbb", 3);
         test::WriteText(r.work / "anim.tbb/Frame_1.bmp", "not a bitmap");
         return block;
     }},
    {"txh line without the 12-digit form", "12 hexadecimal digits",
     [](Rig& r) { return Rig::LevBlock(r.Level("c.lev"), "txh 40 17 no padding"); }},
    {"missing source", "Cannot open file",
     [](Rig& r) { return Rig::LevBlock(r.game / "missing.lev", test::TxhLine(0, 1, "x")); }},
    {"locked source", "Cannot open file",
     [](Rig& r) {
         // The level must be written before its write permission is taken away. It stays readable
         // for its owner, so the snapshots can still read it and the refusal rests on the missing
         // write permission.
         const std::string path = r.Level("locked.lev");
         std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
         return Rig::LevBlock(path, test::TxhLine(0, 1, "x"));
     }},
};

// Each bad block comes after one and then two good ones. A replay that wrote its blocks as it went
// would have changed the good levels before it met the problem, and the snapshots would show it.
TEST(RefusedRun, NoFileChangesAndCheckListsTheProblem) {
    for (const RefusedCase& c : kRefused) {
        for (int good = 1; good <= 2; ++good) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(good + 1) + " blocks");
            // A new rig for each pass keeps a locked level or a broken image from reaching the
            // next case.
            Rig rig;
            std::string log;
            for (int b = 0; b < good; ++b) log += rig.GoodLevBlock("good" + std::to_string(b) + ".lev");
            log += c.lastBlock(rig);
            test::WriteText(rig.scratch / "run.log", log);
            // Taken after the last block is made, because making it may write a level, extract
            // frames or spoil an image.
            const Snapshot before(rig.game.Path());
            const Snapshot workBefore(rig.work.Path());

            // Check runs between the snapshots and the insert, so the comparisons at the end cover
            // both commands.
            const auto checked = rig.Cli("check", rig.scratch / "run.log");
            EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
            // Blocks are numbered from 1: after two good blocks the refused one is block 3. The
            // count of "Problem:" on its own then rules out a complaint about a good block.
            EXPECT_EQ(Count(checked.out, "Problem: run.log block " + std::to_string(good + 1)), 1) << checked.out;
            EXPECT_EQ(Count(checked.out, "Problem:"), 1) << checked.out;
            EXPECT_NE(checked.out.find(c.problem), std::string::npos) << checked.out;
            // One such line for each good block shows that check still reports what they would do,
            // although the run as a whole is refused.
            EXPECT_EQ(Count(checked.out, ": 1 ranges: 0x10 4->6; 300 -> 302 bytes"), good) << checked.out;
            EXPECT_NE(checked.out.find("Check complete: 1 problem; the replay would change nothing."),
                      std::string::npos);

            const auto inserted = rig.Cli("insert", rig.scratch / "run.log");
            EXPECT_EQ(inserted.status, 1);
            // Insert gives the reason in its error output, whereas check lists it in its normal
            // output as part of the report.
            EXPECT_NE(inserted.err.find(c.problem), std::string::npos) << inserted.err;
            EXPECT_TRUE(Snapshot(rig.game.Path()) == before);
            EXPECT_TRUE(Snapshot(rig.work.Path()) == workBefore);
            EXPECT_EQ(test::VisibleEntries(rig.work.Path()), test::VisibleEntries(rig.work.Path()));
        }
    }
}

TEST(RefusedRun, CheckListsEveryProblemAndInsertTheFirst) {
    Rig rig;
    // The good block stands between two bad ones, so block 3 is listed only if check goes on past
    // the first problem and past a block that builds.
    const std::string log = Rig::LevBlock(rig.Level("a.lev"), "txh 1 2 short") + rig.GoodLevBlock("b.lev") +
                            Rig::LevBlock(rig.game / "gone.lev", test::TxhLine(0, 1, "x"));
    test::WriteText(rig.scratch / "two.log", log);
    const Snapshot before(rig.game.Path());
    const auto checked = rig.Cli("check", rig.scratch / "two.log");
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(Count(checked.out, "Problem:"), 2) << checked.out;
    EXPECT_NE(checked.out.find("Problem: two.log block 1"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("Problem: two.log block 3"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("2 problems"), std::string::npos);

    const auto inserted = rig.Cli("insert", rig.scratch / "two.log");
    EXPECT_EQ(inserted.status, 1);
    EXPECT_NE(inserted.err.find("log line 3"), std::string::npos) << inserted.err;  // the first, naming its line
    EXPECT_TRUE(Snapshot(rig.game.Path()) == before);
}

// ---- check reports ----

TEST(Check, ReportsFramesAndNeverWrites) {
    Rig rig;
    const std::string block = rig.TbbBlock("anim.tbb", 4);
    // A missing image is no problem; its frame is kept from the source. With images 1 and 3 gone
    // and 0 and 2 edited, the four frames are reported as 2 from images and 2 kept.
    std::filesystem::remove(rig.work / "anim.tbb/Frame_1.bmp");
    std::filesystem::remove(rig.work / "anim.tbb/Frame_3.bmp");
    // Frames whose images still show their pixels are kept: two are edited.
    test::EditFirstPixel(rig.work / "anim.tbb/Frame_0.bmp");
    test::EditFirstPixel(rig.work / "anim.tbb/Frame_2.bmp");
    // Taken after the removals and edits, which are the test's own changes.
    const Snapshot game(rig.game.Path()), work(rig.work.Path());

    const auto r = rig.Cli("check", rig.work / "result.log");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string source = rig.game / "anim.tbb";
    const auto size = std::filesystem::file_size(source);
    // Compared only up to the first " -> ", which ends with the size before the replay; the size
    // after it is not worked out here.
    EXPECT_EQ(r.out.substr(0, r.out.find(" -> ")),
              "result.log block 1 (" + source + "): frames: 2 from images, 2 kept; " + std::to_string(size));
    // What follows the first line break must be the closing line and nothing else, so the block
    // takes exactly one line of the report.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "Check complete: the replay would succeed.\n");
    EXPECT_TRUE(Snapshot(rig.game.Path()) == game);
    EXPECT_TRUE(Snapshot(rig.work.Path()) == work);
}

TEST(Check, ReportsTheExampleLevelEdit) {
    Rig rig;
    // Working on copies leaves the example files alone. The level goes beside its log in the work
    // folder, and the report names it without a folder.
    std::filesystem::copy(std::string(SORVANE_SOURCE_DIR) + "/examples/sample.lev", rig.work / "sample.lev");
    std::filesystem::copy(std::string(SORVANE_SOURCE_DIR) + "/examples/sample_lev.log", rig.work / "sample_lev.log");
    const Snapshot before(rig.work.Path());
    const auto r = rig.Cli("check", rig.work / "sample_lev.log");
    ASSERT_EQ(r.status, 0) << r.err;
    // The texts' lengths in bytes of the code page; the sizes add up: 354 - 2 + 5 + 18 + 6 - 19 + 2.
    EXPECT_EQ(r.out,
              "sample_lev.log block 1 (sample.lev): 6 ranges: 0x40 23->21, 0x58 0->5, 0x70 19->37, 0xA4 15->21, "
              "0xDC 19->0, 0x120 9->11; 354 -> 364 bytes\nCheck complete: the replay would succeed.\n");
    EXPECT_TRUE(Snapshot(rig.work.Path()) == before);
}

TEST(Check, GameFilesAreUsageErrorsAndFormatNamesInAnotherCaseAreWarned) {
    Rig rig;
    const std::string level = rig.Level("a.lev");
    // Status 2 sets an input of the wrong kind apart from a refused replay, which ends with 1.
    for (const char* command : {"check", "insert"}) {
        const auto r = rig.Cli(command, level);
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_NE(r.err.find("is a game file, not a log"), std::string::npos) << r.err;
    }
    // Only the case of the format name differs from a usable block. The run still ends with 0, so
    // an unknown format is a warning and its block is passed over, which the unchanged level
    // confirms.
    test::WriteText(rig.scratch / "case.log", "#Format: lev\r\n#Source: " + level + "\r\n" + test::TxhLine(0, 1, "x") + "\r\n");
    const auto r = rig.Cli("insert", rig.scratch / "case.log");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("unknown format 'lev'; format names are upper case: LEV"), std::string::npos) << r.out;
    EXPECT_EQ(test::ReadFile(level), rig.level);
}

// ---- a file named by two blocks ----

TEST(StagedReplay, SecondBlockReadsTheFirstBlocksBytes) {
    Rig rig;
    const std::string level = rig.Level("a.lev");
    // The second block's range lies inside the text that the first one writes. Built from the file
    // on disk instead, it would lose the "A" at byte 0.
    const std::string log = Rig::LevBlock(level, test::TxhLine(0, 2, "AB")) + Rig::LevBlock(level, test::TxhLine(1, 1, "xyz"));
    test::WriteText(rig.scratch / "twice.log", log);
    const Snapshot before(rig.game.Path());
    ASSERT_EQ(rig.Cli("check", rig.scratch / "twice.log").status, 0);
    EXPECT_TRUE(Snapshot(rig.game.Path()) == before);
    ASSERT_EQ(rig.Cli("insert", rig.scratch / "twice.log").status, 0);
    // Traced: "AB" replaces bytes 0 and 1, then "xyz" replaces the "B". The file begins A, x, y,
    // z, goes on with the old byte 2 and ends up 302 bytes long.
    Bytes expected = rig.level;
    expected[0] = 'A';
    expected[1] = 'x';
    expected.insert(expected.begin() + 2, {'y', 'z'});
    EXPECT_EQ(test::ReadFile(level), expected);
    // The replay must leave no other visible file beside the level.
    EXPECT_EQ(test::VisibleEntries(rig.game.Path()), std::vector<std::string>{"a.lev"});
}

// ---- Stop inside an item ----

struct StopRig : test::SessionRig {
    test::TempDir game, work;
    std::string startDir = fs::CurrentDir();
    // The session takes its work folder from the dialogs, so result.log is later read from there.
    StopRig() { dialogs.directory = work.Path(); }
    // Goes back to the folder noted at construction, so a run that changes the current folder does
    // not affect later tests. The destructor body runs before the two temporary folders are
    // destroyed.
    ~StopRig() { fs::SetCurrentDir(startDir); }
    // Stop clicked while the status shows `message`; the pump count then.
    int pumpsAtStop = -1;
    // Call this before the run. The message is captured by value because the callback outlives the
    // argument.
    void StopAt(const std::string& message) {
        surface.onPump = [this, message] {
            // The message can stay the same over several pumps; the test for a negative count
            // makes only the first of them request the stop and record its number.
            if (pumpsAtStop < 0 && surface.CurrentMessage() == message) {
                session.Context.Progress.StopRequested = true;
                pumpsAtStop = surface.pumps;
            }
        };
    }
};

TEST(StopInsideItem, ExtractionKeepsFilesAndLeavesTheCutItemOutOfResultLog) {
    StopRig rig;
    rig.session.FileKind = jkTBB;
    // The first file is small enough to finish, and the second is long enough to be cut at frame
    // 40.
    rig.session.JobList = {test::WriteSmallFrames(rig.game / "a.tbb", 3), test::WriteSmallFrames(rig.game / "b.tbb", 200)};
    rig.StopAt("Extracting frame 40 from b.tbb...");
    rig.session.Run();

    const std::string log = test::ReadText(rig.work / "result.log");
    EXPECT_NE(log.find("a.tbb/Frame_2.bmp"), std::string::npos);
    // The cut item must be missing from the log as a whole, though some of its images are on disk;
    // the finished item is logged up to its last frame.
    EXPECT_EQ(log.find("b.tbb"), std::string::npos) << log;
    EXPECT_TRUE(fs::Exists(rig.work / "b.tbb/Frame_0.bmp"));  // written before the stop, kept
    EXPECT_TRUE(fs::Exists(rig.work / "b.tbb/Frame_39.bmp"));
    // Frame_40 itself is left open: the test requires 39 to be there and 41 to be absent.
    EXPECT_FALSE(fs::Exists(rig.work / "b.tbb/Frame_41.bmp"));
    // The summary of what was written follows the line about the cut item.
    const auto& results = rig.surface.results;
    EXPECT_NE(std::find(results.begin(), results.end(),
                        "b.tbb was cut short by Stop: its files written so far are kept, it is left out of result.log."),
              results.end());
    EXPECT_EQ(rig.dialogs.shown, std::vector<std::string>{"Process status:|Stopped: 1 of 2 items done."});
}

TEST(StopInsideItem, InsertionChangesNoFile) {
    StopRig rig;
    const std::string tbb = test::WriteSmallFrames(rig.game / "long.tbb", 300);
    const std::string level = rig.game / "a.lev";
    test::WriteFile(level, test::Pattern(100, 1));
    rig.session.FileKind = jkTBB;
    rig.session.JobList = {tbb};
    // This first run extracts the frames, which yields the result.log block that the replay below
    // needs.
    rig.session.Run();
    // A log whose first block (the level) is built before the long one is stopped.
    const std::string log = Rig::LevBlock(level, test::TxhLine(0, 1, "x")) + test::ReadText(rig.work / "result.log");
    test::WriteText(rig.game / "run.log", log);
    // The log was written into the game folder, so it has to be there before the snapshot.
    const Snapshot before(rig.game.Path());

    rig.session.FileKind = jkLog;
    rig.session.JobList = {rig.game / "run.log"};
    // The extraction left its own closing dialog and pump count; both are reset so that the checks
    // below see the replay alone.
    rig.dialogs.shown.clear();
    rig.surface.pumps = 0;
    rig.StopAt("Inserting frame 100 from long.tbb...");
    rig.session.Run();
    EXPECT_TRUE(Snapshot(rig.game.Path()) == before);
    EXPECT_EQ(test::VisibleEntries(rig.game.Path()), (std::vector<std::string>{"a.lev", "long.tbb", "run.log"}));
    EXPECT_EQ(rig.surface.results.back(), "Stopped in run.log: no file was changed.");
    // The size is unsigned, so with a single result the subtraction of 2 would wrap round to a
    // huge index.
    ASSERT_GE(rig.surface.results.size(), 2u);
    EXPECT_EQ(rig.surface.results[rig.surface.results.size() - 2], "No file was changed.");
    // The stopped log counts as not done, even though its first block had been built.
    EXPECT_EQ(rig.dialogs.shown,
              std::vector<std::string>{"Process status:|Stopped: 0 of 1 items done. No file was changed."});
    EXPECT_EQ(rig.surface.pumps, rig.pumpsAtStop);  // the pump that saw the request ended the run
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// A check writes nothing, and its status says so.
TEST(Check, StatusSaysCheckingNotInserting) {
    StopRig rig;
    const std::string tbb = test::WriteSmallFrames(rig.game / "long.tbb", 5);
    rig.session.FileKind = jkTBB;
    rig.session.JobList = {tbb};
    rig.session.Run();
    rig.session.FileKind = jkLog;
    rig.session.JobList = {rig.work / "result.log"};
    // Drops the messages of the extraction, which do not begin with "Checking ", so the loops
    // below judge the check alone. Empty messages are let through there, since a cleared status is
    // one.
    rig.surface.messages.clear();
    rig.session.Check();
    const auto& seen = rig.surface.messages;
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Checking frame 4 from long.tbb..."), seen.end());
    for (const std::string& message : seen) EXPECT_EQ(message.find("Inserting"), std::string::npos) << message;
    // Every status of a check says so, the log's and the file's too.
    for (const std::string& message : seen)
        EXPECT_TRUE(message.empty() || message.rfind("Checking ", 0) == 0) << message;
}

}  // namespace
}  // namespace sorvane

// Package rebuild: extraction followed by the rebuild gives the package back,
// edited members shift the records after them, and a failed rebuild leaves
// neither a half package nor a changed source behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "app/interpreter.h"
#include "app/session.h"
#include "formats/tbv.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/handler_calls.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TbvMember;

// One member as a rebuilt package holds it, read independently of the code
// under test.
struct Record {
    std::uint32_t tag = 0;
    std::uint32_t offset = 0;
    Bytes nameField;
    Bytes data;
};

struct Package {
    Bytes header;  // bytes 0 to 40
    std::vector<Record> records;
};

Package Parse(const Bytes& file) {
    Package p;
    p.header.assign(file.begin(), file.begin() + 41);
    const std::uint16_t count = test::U16At(file, 11);
    for (std::size_t i = 0; i < count; ++i) {
        Record r;
        r.tag = test::U32At(file, 41 + 8 * i);
        r.offset = test::U32At(file, 41 + 8 * i + 4);
        r.nameField.assign(file.begin() + r.offset, file.begin() + r.offset + 24);
        const std::uint32_t size = test::U32At(file, r.offset + 24);
        if (r.offset + 28 + std::size_t{size} > file.size()) throw std::runtime_error("test: record past end");
        r.data.assign(file.begin() + r.offset + 28, file.begin() + r.offset + 28 + size);
        p.records.push_back(std::move(r));
    }
    return p;
}

// Records must follow the directory back to back in directory order, and
// nothing may follow the last one.
void ExpectBackToBack(const Bytes& file) {
    const Package p = Parse(file);
    std::size_t expected = 41 + 8 * p.records.size();
    for (std::size_t i = 0; i < p.records.size(); ++i) {
        EXPECT_EQ(p.records[i].offset, expected) << "record " << i;
        expected += 28 + p.records[i].data.size();
    }
    EXPECT_EQ(file.size(), expected);
}

// Files in a folder, temporary ones included (names starting with a dot).
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct RebuildRig : test::SessionRig {
    test::TempDir work;
    test::TempDir game;
    RebuildRig() { session.Context.Options.WorkDir = work.Path(); }

    std::string AddPackage(const std::string& name, const Bytes& bytes) {
        test::WriteFile(game / name, bytes);
        return game / name;
    }
    // Extracts the packages with a run, as the window does, and returns result.log.
    std::string ExtractRun(const std::vector<std::string>& packages) {
        session.FileKind = jkTBV;
        session.JobList = packages;
        dialogs.directory = work.Path();
        session.Run();
        return work / "result.log";
    }
    void InsertRun(const std::string& log) {
        session.FileKind = jkLog;
        session.JobList = {log};
        session.Run();
    }
    // Calls the rebuild directly with the given target lines.
    int Rebuild(const std::string& source, const std::vector<std::string>& lines, int first,
                const std::string& out) {
        InsertLines(session).Lines() = lines;
        session.Context.SourceStream = std::make_unique<TFileStream>(source, TFileStream::Mode::ReadWriteExclusive);
        struct Close {
            TSession& s;
            ~Close() { s.Context.SourceStream.reset(); }
        } close{session};
        return CallInsert(session, InsertTBV, out, first);
    }
};

std::vector<TbvMember> MixedMembers() {
    // A member larger than the copy buffer, an empty one, a full 24-character
    // name, a name without extension and two members of one name.
    return {{"SOUND1.WAV", test::Pattern(2'500'000, 1), 0x11111111},
            {"empty.txt", {}, 0x22222222},
            {"ABCDEFGHIJKLMNOPQRSTU.XY", test::Pattern(300, 2), 0xFFFFFFFF},
            {"readme", test::Pattern(17, 3), 0},
            {"dup.txt", test::Pattern(40, 4), 5},
            {"dup.txt", test::Pattern(41, 5), 6}};
}

TEST(RebuildTBV, RoundTripWithoutEditsGivesThePackageBack) {
    RebuildRig rig;
    Bytes source = test::MakeTbv(MixedMembers());
    // Bytes after a name's zero byte belong to the name field and travel with it.
    const std::size_t secondRecord = test::U32At(source, 41 + 8 + 4);
    source[secondRecord + 20] = 0x7E;
    const auto pkg = rig.AddPackage("intro.tbv", source);

    const auto log = rig.ExtractRun({pkg});
    rig.InsertRun(log);

    const Bytes rebuilt = test::ReadFile(rig.work / "intro.tbv");
    EXPECT_EQ(rebuilt, source);  // already back to back, so byte for byte the same
    const Package p = Parse(rebuilt);
    ASSERT_EQ(p.records.size(), 6u);
    EXPECT_EQ(p.records[2].tag, 0xFFFFFFFFu);
    EXPECT_EQ(p.records[1].nameField[20], 0x7E);
    EXPECT_EQ(p.records[0].data, test::Pattern(2'500'000, 1));

    EXPECT_EQ(rig.surface.results,
              (std::vector<std::string>{"intro_SOUND1.WAV: from its file.", "intro_empty.txt: from its file.",
                                        "intro_ABCDEFGHIJKLMNOPQRSTU.XY: from its file.", "intro_readme: from its file.",
                                        "intro_dup.txt: from its file.", "REP0_intro_dup.txt: from its file.",
                                        "Package built: " + (rig.work / "intro.tbv")}));
    EXPECT_EQ(rig.dialogs.shown.back(), "Process status:|Operation complete!");
    // A run over logs writes no result.log of its own: the extraction's stays.
    EXPECT_EQ(test::ReadText(log).substr(0, 14), "#Format: TBV\r\n");
}

TEST(RebuildTBV, EditedMembersShiftTheRecordsAfterThem) {
    RebuildRig rig;
    const auto members = MixedMembers();
    const Bytes source = test::MakeTbv(members);
    const auto pkg = rig.AddPackage("intro.tbv", source);
    const auto log = rig.ExtractRun({pkg});

    const Bytes larger = test::Pattern(3'000'001, 9);
    test::WriteFile(rig.work / "WAV/intro_SOUND1.WAV", larger);                 // grows by 500001
    test::WriteFile(rig.work / "XY/intro_ABCDEFGHIJKLMNOPQRSTU.XY", Bytes{});   // shrinks to nothing
    rig.InsertRun(log);

    const Bytes rebuilt = test::ReadFile(rig.work / "intro.tbv");
    ExpectBackToBack(rebuilt);
    const Package before = Parse(source), after = Parse(rebuilt);
    ASSERT_EQ(after.records.size(), members.size());
    EXPECT_EQ(after.header, before.header);
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(after.records[i].tag, before.records[i].tag) << i;
        EXPECT_EQ(after.records[i].nameField, before.records[i].nameField) << i;
    }
    EXPECT_EQ(after.records[0].data, larger);
    EXPECT_EQ(after.records[2].data, Bytes{});
    for (std::size_t i : {1u, 3u, 4u, 5u}) EXPECT_EQ(after.records[i].data, members[i].data) << i;
    // Records 1 and 2 move by the growth, the ones after record 2 also lose its 300 bytes.
    EXPECT_EQ(after.records[1].offset, before.records[1].offset + 500'001);
    EXPECT_EQ(after.records[3].offset, before.records[3].offset + 500'001 - 300);
    EXPECT_EQ(after.records[5].offset, before.records[5].offset + 500'001 - 300);
    EXPECT_EQ(test::ReadFile(pkg), source);  // the source is only read
}

TEST(RebuildTBV, RecordsOutOfOrderWithGapsComeOutInDirectoryOrder) {
    RebuildRig rig;
    const std::vector<TbvMember> members = {{"a.txt", test::Pattern(10, 1), 1},
                                            {"b.txt", test::Pattern(20, 2), 2},
                                            {"c.txt", {}, 3}};
    const Bytes packed = test::MakeTbv(members);
    // Same header and directory; the records laid out last to first, with
    // filler between them and after the last.
    Bytes scattered(packed.begin(), packed.begin() + 41 + 24);
    const Package p = Parse(packed);
    for (std::size_t i = members.size(); i-- > 0;) {
        scattered.insert(scattered.end(), 7, 0xEE);
        test::PutU32(scattered, 41 + 8 * i + 4, static_cast<std::uint32_t>(scattered.size()));
        const std::size_t at = p.records[i].offset;
        scattered.insert(scattered.end(), packed.begin() + at, packed.begin() + at + 28 + p.records[i].data.size());
    }
    scattered.insert(scattered.end(), 5, 0xEE);
    const auto pkg = rig.AddPackage("s.tbv", scattered);

    const int next = rig.Rebuild(pkg, {"#Target: none1", "#Target: none2", "#Target: none3"}, 0, rig.work / "s.tbv");
    EXPECT_EQ(next, 3);
    EXPECT_EQ(test::ReadFile(rig.work / "s.tbv"), packed);
}

TEST(RebuildTBV, EmptyPackageIsItsHeaderAlone) {
    RebuildRig rig;
    Bytes source = test::MakeTbv({});
    source.insert(source.end(), {1, 2, 3});  // trailing bytes no record covers
    const auto pkg = rig.AddPackage("e.tbv", source);

    EXPECT_EQ(rig.Rebuild(pkg, {"x", "y"}, 1, rig.work / "e.tbv"), 1);
    EXPECT_EQ(test::ReadFile(rig.work / "e.tbv"), Bytes(source.begin(), source.begin() + 41));
    EXPECT_TRUE(rig.surface.results.empty());
    EXPECT_EQ(rig.surface.messages, (std::vector<std::string>{"Processing e.tbv..."}));
    EXPECT_EQ(rig.surface.progressSeen, (std::vector<int>{0, 0}));
    EXPECT_EQ(rig.surface.pumps, 1);
}

TEST(RebuildTBV, EachMemberTakesTheLineAtItsPositionOrItsOldData) {
    RebuildRig rig;
    const std::vector<TbvMember> members = {{"a.txt", test::Pattern(10, 1)},
                                            {"b.txt", test::Pattern(20, 2)},
                                            {"c.txt", test::Pattern(30, 3)},
                                            {"d.txt", test::Pattern(40, 4)},
                                            {"e.txt", test::Pattern(50, 5)}};
    const auto pkg = rig.AddPackage("p.tbv", test::MakeTbv(members));
    test::WriteFile(rig.work / "first.bin", Bytes{9, 9});
    test::WriteFile(rig.work / "second.bin", Bytes{8});

    // Names are not compared: member a takes second.bin, member b first.bin.
    // Member c names a file that is gone, d a line shorter than the prefix,
    // e a line whose prefix is not "#Target: " but whose path exists.
    const std::vector<std::string> lines = {"#Format: TBV",
                                            "#Source: " + pkg,
                                            "#Target: " + (rig.work / "second.bin"),
                                            "#Target: " + (rig.work / "first.bin"),
                                            "#Target: " + (rig.work / "deleted.txt"),
                                            "#Tar",
                                            "XXXXXXXXX" + (rig.work / "first.bin"),
                                            "#Format: TBV"};
    EXPECT_EQ(rig.Rebuild(pkg, lines, 2, rig.work / "p.tbv"), 7);

    const Package out = Parse(test::ReadFile(rig.work / "p.tbv"));
    ASSERT_EQ(out.records.size(), 5u);
    EXPECT_EQ(out.records[0].data, Bytes{8});
    EXPECT_EQ(out.records[1].data, (Bytes{9, 9}));
    EXPECT_EQ(out.records[2].data, members[2].data);
    EXPECT_EQ(out.records[3].data, members[3].data);
    EXPECT_EQ(out.records[4].data, (Bytes{9, 9}));
    EXPECT_EQ(rig.surface.results,
              (std::vector<std::string>{"second.bin: from its file.", "first.bin: from its file.",
                                        "deleted.txt: from the source package (no file).",
                                        "Member 3: from the source package (no file).", "first.bin: from its file."}));
    // The index of the member just written: the bar stops at 80 for five.
    EXPECT_EQ(rig.surface.progressSeen, (std::vector<int>{0, 0, 0, 20, 40, 60, 80}));
    EXPECT_EQ(rig.surface.pumps, 6);
}

TEST(RebuildTBV, RepPrefixedTargetIsTheFileTaken) {
    RebuildRig rig;
    const auto pkg = rig.AddPackage("town.tbv", test::MakeTbv({{"a.txt", {1}}, {"a.txt", {2}}, {"a.txt", {3}}}));
    const auto log = rig.ExtractRun({pkg});
    test::WriteFile(rig.work / "TXT/REP0_town_a.txt", Bytes{4, 4});
    test::WriteFile(rig.work / "TXT/REP1_town_a.txt", Bytes{5, 5, 5});
    rig.InsertRun(log);

    const Package out = Parse(test::ReadFile(rig.work / "town.tbv"));
    ASSERT_EQ(out.records.size(), 3u);
    EXPECT_EQ(out.records[0].data, Bytes{1});
    EXPECT_EQ(out.records[1].data, (Bytes{4, 4}));
    EXPECT_EQ(out.records[2].data, (Bytes{5, 5, 5}));
}

TEST(RebuildTBV, EarlierRebuildIsReplaced) {
    RebuildRig rig;
    const Bytes source = test::MakeTbv({{"a.txt", {1, 2, 3}}});
    const auto pkg = rig.AddPackage("a.tbv", source);
    test::WriteFile(rig.work / "a.tbv", test::Pattern(5000, 7));
    rig.Rebuild(pkg, {"#Target: nothing"}, 0, rig.work / "a.tbv");
    EXPECT_EQ(test::ReadFile(rig.work / "a.tbv"), source);
    EXPECT_EQ(Entries(rig.work.Path()), std::vector<std::string>{"a.tbv"});
}

TEST(RebuildTBV, NewPackageHasTheModeOfAnyNewFile) {
    RebuildRig rig;
    const auto pkg = rig.AddPackage("a.tbv", test::MakeTbv({{"a.txt", {1}}}));
    rig.Rebuild(pkg, {"#Target: nothing"}, 0, rig.work / "a.tbv");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((rig.work / "a.tbv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(RebuildTBV, SourceIsHeldExclusivelyWhileTheRebuildRuns) {
    RebuildRig rig;
    const auto pkg = rig.AddPackage("a.tbv", test::MakeTbv({{"a.txt", {1}}}));
    int refused = 0;
    rig.surface.onPump = [&] {
        try {
            TFileStream other(pkg, TFileStream::Mode::Read);
        } catch (const Error&) {
            ++refused;
        }
    };
    test::WriteText(rig.work / "r.log", "#Format: TBV\r\n#Source: " + pkg + "\r\n#Target: none\r\n");
    ProcessLog(rig.session, rig.work / "r.log");
    EXPECT_EQ(refused, 2);  // the rebuild's two pumps; the interpreter's come after closing
    EXPECT_EQ(rig.session.Context.SourceStream, nullptr);
    TFileStream again(pkg, TFileStream::Mode::ReadWriteExclusive);
}

// Failures: each row replays a log over a source that is wrong in one way.
// The error names what is wrong, the source is unchanged, and the output
// path holds what it held before (here an older package), with no temporary
// file left beside it.
struct FailureCase {
    const char* name;
    Bytes source;
    // Target lines for the source's members; {T} stands for the work folder.
    std::vector<std::string> targets;
    bool outputInSourceFolder = false;
    std::string text;      // the error's text; {S} source path, {T} work folder, {O} output path
    std::string fragment;  // a part of the detail
};

std::string Fill(std::string s, const std::string& source, const std::string& work, const std::string& out) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{S}", source}, {"{T}", work}, {"{O}", out}}) {
        for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
    }
    return s;
}

std::vector<FailureCase> FailureCases() {
    const Bytes two = test::MakeTbv({{"a.txt", {1, 2}}, {"b.txt", {3}}});
    Bytes countCut(two.begin(), two.begin() + 12);
    Bytes directoryCut(two.begin(), two.begin() + 41 + 15);
    Bytes recordPastEnd = two;
    test::PutU32(recordPastEnd, 41 + 8 + 4, static_cast<std::uint32_t>(two.size() - 10));
    Bytes hugeRecordOffset = two;
    test::PutU32(hugeRecordOffset, 41 + 4, 0xFFFFFFF0u);
    Bytes dataPastEnd = two;
    test::PutU32(dataPastEnd, test::U32At(two, 41 + 8 + 4) + 24, 2);
    Bytes hugeSize = two;
    test::PutU32(hugeSize, test::U32At(two, 41 + 4) + 24, 0xFFFFFFFFu);
    const std::vector<std::string> none = {"#Target: {T}/none1", "#Target: {T}/none2"};
    return {
        {"FewerTargetLines", two, {"#Target: {T}/none1"}, false,
         "A #Target line is missing: {T}/r.log ends at line 3, before the line for member 2 (b.txt) of p.tbv. "
         "Extract p.tbv again for a whole log, or add the missing lines",
         "needs 2 #Target lines (one per member) from line 3 on; the log has 1"},
        {"OutputOverOpenSource", two, none, true, "Cannot create file {O}", "source package"},
        {"CountCutShort", countCut, none, false, "Stream read error", "12 bytes"},
        {"DirectoryCutShort", directoryCut, none, false, "Stream read error", "directory of 2 members"},
        {"RecordPastEnd", recordPastEnd, none, false, "Stream read error", "member 1"},
        {"RecordOffsetNearFourGiB", hugeRecordOffset, none, false, "Stream read error", "member 0"},
        {"DataPastEnd", dataPastEnd, none, false, "Stream read error", "member 1 (b.txt)"},
        {"SizeOfFourGiB", hugeSize, none, false, "Stream read error", "member 0 (a.txt)"},
        {"TargetIsAFolder", two, {"#Target: {T}/none1", "#Target: {T}/TXT"}, false, "Cannot open file {T}/TXT",
         "folder"},
    };
}

class RebuildFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(RebuildFailure, EndsTheRunAndChangesNothing) {
    const FailureCase& c = GetParam();
    RebuildRig rig;
    const std::string work = rig.work.Path();
    fs::CreateDir(rig.work / "TXT");
    const std::string pkg = rig.AddPackage("p.tbv", c.source);
    if (c.outputInSourceFolder) rig.session.Context.Options.WorkDir = rig.game.Path();
    const std::string out = fs::Join(rig.session.Context.Options.WorkDir, "p.tbv");
    const Bytes older = test::Pattern(100, 42);
    if (!c.outputInSourceFolder) test::WriteFile(out, older);
    std::string log = "#Format: TBV\r\n#Source: " + pkg + "\r\n";
    for (const auto& t : c.targets) log += Fill(t, pkg, work, out) + "\r\n";
    test::WriteText(rig.work / "r.log", log);
    const auto before = Entries(rig.session.Context.Options.WorkDir);
    const Error e = test::ThrownError([&] { ProcessLog(rig.session, rig.work / "r.log"); });
    EXPECT_EQ(e.Text(), Fill(c.text, pkg, work, out));
    EXPECT_NE(e.Detail().find(c.fragment), std::string::npos) << e.Detail();
    EXPECT_EQ(test::ReadFile(pkg), c.source);
    if (!c.outputInSourceFolder) EXPECT_EQ(test::ReadFile(out), older);
    EXPECT_EQ(Entries(rig.session.Context.Options.WorkDir), before);
    EXPECT_EQ(rig.session.Context.SourceStream, nullptr);
    TFileStream again(pkg, TFileStream::Mode::ReadWriteExclusive);
}

INSTANTIATE_TEST_SUITE_P(Cases, RebuildFailure, testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RebuildTBV, ShortSourceCreatesNoOutput) {
    RebuildRig rig;
    // One member claimed, and not even its directory entry is there. (With a
    // count of 0 the same 30 bytes are a valid empty package.)
    Bytes shortPackage(30, 0);
    shortPackage[11] = 1;
    const auto pkg = rig.AddPackage("p.tbv", shortPackage);
    EXPECT_THROW(rig.Rebuild(pkg, {}, 0, rig.work / "p.tbv"), Error);
    EXPECT_TRUE(Entries(rig.work.Path()).empty());
    EXPECT_TRUE(rig.surface.messages.empty());  // refused before the rebuild began
}

}  // namespace
}  // namespace sorvane

// Package extraction: member paths, collisions, result lines, progress, and
// what a malformed or hostile package can and cannot do.
#include <gtest/gtest.h>

#include "app/session.h"
#include "formats/tbv.h"
#include "platform/error.h"
#include "support/skip.h"
#include "support/fixtures.h"
#include "support/handler_calls.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TbvMember;

// Output and input live in two separate temporary folders, so a listing of one shows only what
// extraction wrote there and a listing of the other shows whether anything landed beside the
// package. The constructor must set WorkDir before the first extraction, because the expected
// paths are all built from work.Path().
struct ExtractRig : test::SessionRig {
    test::TempDir work;
    test::TempDir game;
    ExtractRig() { session.Context.Options.WorkDir = work.Path(); }
    // Builds a package from the members, writes it into the game folder and returns its full path,
    // which is what CallExtract takes. The name matters, because its part before the first dot
    // becomes the prefix of every output file.
    std::string AddPackage(const std::string& name, const std::vector<TbvMember>& members) {
        test::WriteFile(game / name, test::MakeTbv(members));
        return game / name;
    }
};

TEST(ExtractTBV, WritesMembersIntoExtensionFoldersAndTargetLines) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    ExtractRig rig;
    const Bytes wav = test::Pattern(70000, 1), pcx = test::Pattern(5, 2);
    // The sizes cover a large member, a five-byte one and an empty one, which must still produce a
    // file. The name a.b.wav shows that the extension starts after the last dot, so its folder is
    // WAV and not B.WAV.
    const auto intro = rig.AddPackage("intro.tbv", {{"SOUND1.WAV", wav}, {"title.pcx", pcx}, {"a.b.wav", {}}});
    CallExtract(rig.session, ExtractTBV, intro);

    const std::string w = rig.work.Path();
    EXPECT_EQ(test::ReadFile(w + "/WAV/intro_SOUND1.WAV"), wav);
    // Only the folder name is upper-cased. The file keeps the member's own spelling, so title.pcx
    // stays in lower case under PCX.
    EXPECT_EQ(test::ReadFile(w + "/PCX/intro_title.pcx"), pcx);
    EXPECT_EQ(test::ReadFile(w + "/WAV/intro_a.b.wav"), Bytes{});
    EXPECT_EQ(rig.session.Context.ResultLog.Lines(),
              (std::vector<std::string>{"#Target: " + w + "/WAV/intro_SOUND1.WAV",
                                        "#Target: " + w + "/PCX/intro_title.pcx",
                                        "#Target: " + w + "/WAV/intro_a.b.wav"}));
    // Result lines carry the member's name as the package holds it, without the intro_ prefix or
    // the folder that the target lines show.
    EXPECT_EQ(rig.surface.results,
              (std::vector<std::string>{"SOUND1.WAV extracted.", "title.pcx extracted.", "a.b.wav extracted."}));
    // The index of the member just written, not the count: 0, 33, 66 and "2 of 3".
    EXPECT_EQ(rig.surface.progressSeen, (std::vector<int>{0, 0, 0, 33, 66}));
    EXPECT_EQ(rig.surface.Extracted(), "2 of 3");
    EXPECT_EQ(rig.surface.messages.front(), "Processing intro.tbv...");
    EXPECT_EQ(rig.surface.messages.back(), "Extracting a.b.wav from intro.tbv...");
}

TEST(ExtractTBV, NamesWithoutExtensionOrBaseAndFullLengthNames) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    ExtractRig rig;
    // With 24 characters the name fills its field in the record to the last byte and leaves no
    // room for a terminating zero. A reader that relied on one would run on into the size that
    // follows.
    const std::string full24 = "ABCDEFGHIJKLMNOPQRSTU.XY";
    ASSERT_EQ(full24.size(), 24u);
    const auto town = rig.AddPackage("town.tbv", {{"readme", {1}}, {full24, {2}}});
    // A package name without a dot has an empty base name, so its member x.txt comes out as
    // _x.txt. The underscore is added even when nothing stands before it.
    const auto plain = rig.AddPackage("nodot", {{"x.txt", {3}}});
    // The base name ends at the first dot, not the last, so y.txt becomes map_y.txt and the
    // "level" part is dropped.
    const auto multi = rig.AddPackage("map.level.tbv", {{"y.txt", {4}}});
    CallExtract(rig.session, ExtractTBV, town);
    CallExtract(rig.session, ExtractTBV, plain);
    CallExtract(rig.session, ExtractTBV, multi);

    const std::string w = rig.work.Path();
    EXPECT_EQ(rig.session.Context.ResultLog.Lines(),
              (std::vector<std::string>{"#Target: " + w + "/town_readme", "#Target: " + w + "/XY/town_" + full24,
                                        "#Target: " + w + "/TXT/_x.txt", "#Target: " + w + "/TXT/map_y.txt"}));
    // A member without an extension goes straight into the working directory, with no folder of
    // its own.
    EXPECT_EQ(test::ReadFile(w + "/town_readme"), Bytes{1});
    EXPECT_EQ(test::ReadFile(w + "/XY/town_" + full24), Bytes{2});
}

TEST(ExtractTBV, CollisionsTakeRepeatCounterPerPackageCall) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    ExtractRig rig;
    // One counter serves the whole call and moves only on a collision. The second a.txt takes
    // REP0, b.dat is free and uses no number, and the last a.txt therefore takes REP1, not REP2.
    const auto pkg = rig.AddPackage("town.tbv", {{"a.txt", {1}}, {"a.txt", {2}}, {"b.dat", {3}}, {"a.txt", {4}}});
    CallExtract(rig.session, ExtractTBV, pkg);
    const std::string w = rig.work.Path();
    EXPECT_EQ(rig.session.Context.ResultLog.Lines(),
              (std::vector<std::string>{"#Target: " + w + "/TXT/town_a.txt", "#Target: " + w + "/TXT/REP0_town_a.txt",
                                        "#Target: " + w + "/DAT/town_b.dat", "#Target: " + w + "/TXT/REP1_town_a.txt"}));

    // A second run into the same folder: every member collides, counters in
    // directory order; REP files of the first run holding other bytes are
    // passed over, never written over.
    rig.session.Context.ResultLog.Clear();
    CallExtract(rig.session, ExtractTBV, pkg);
    // The counter starts again at 0. The first a.txt holds 1, while REP0 holds 2 and REP1 holds 4,
    // so it passes both and takes REP2. From there the numbers run on across folders: b.dat gets
    // REP4 although DAT has no REP file yet.
    EXPECT_EQ(rig.session.Context.ResultLog.Lines(),
              (std::vector<std::string>{"#Target: " + w + "/TXT/REP2_town_a.txt", "#Target: " + w + "/TXT/REP3_town_a.txt",
                                        "#Target: " + w + "/DAT/REP4_town_b.dat", "#Target: " + w + "/TXT/REP5_town_a.txt"}));
    EXPECT_EQ(test::ReadFile(w + "/TXT/REP5_town_a.txt"), Bytes{4});
    EXPECT_EQ(test::ReadFile(w + "/DAT/REP4_town_b.dat"), Bytes{3});
    // The second member of the second run has these same bytes, yet it went to REP3, and the first
    // run's file must still be intact.
    EXPECT_EQ(test::ReadFile(w + "/TXT/REP0_town_a.txt"), Bytes{2});
}

// Members are made two at a time: of two neighbours of one name the earlier
// still gets the name, and lines and results keep the package's order, in
// both runs (the second meets every name taken).
TEST(ExtractTBV, NeighboursOfOneNameCollideInPackageOrder) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    ExtractRig rig;
    std::vector<TbvMember> members;
    // Each name appears twice in a row, and the second byte of the data tells the two copies
    // apart. The first byte wraps above 255, so k = 299 stores 43, which is why the checks below
    // apply the same cast.
    for (int k = 0; k < 300; ++k)
        for (std::uint8_t copy = 0; copy < 2; ++copy)
            members.push_back({"a" + std::to_string(k) + ".txt", {static_cast<std::uint8_t>(k), copy}});
    const auto pkg = rig.AddPackage("p.tbv", members);
    const std::string folder = rig.work.Path() + "/TXT/";
    for (int run = 0; run < 2; ++run) {
        // Both lists grow across calls. Without clearing them the second run's entries would start
        // at index 600 and the size check and indexes below would fail.
        rig.session.Context.ResultLog.Clear();
        rig.surface.results.clear();
        CallExtract(rig.session, ExtractTBV, pkg);
        const auto& lines = rig.session.Context.ResultLog.Lines();
        ASSERT_EQ(lines.size(), 600u);
        for (int k = 0; k < 300; ++k) {
            const std::string name = "p_a" + std::to_string(k) + ".txt";
            const auto i = static_cast<std::size_t>(2 * k);
            // First run: the earlier member at its name, the later at REP<k>.
            // Second run: both at the next free REP names in package order
            // (the first run's REP<k> holds other bytes than the earlier).
            const std::string first = run == 0 ? name : "REP" + std::to_string(2 * k + 1) + "_" + name;
            // In the second run only REP0 is passed over, by the very first member, which shifts
            // all later numbers up by one. For k = 0 the pair gets REP1 and REP2, and for k = 299
            // it gets REP599 and REP600.
            const std::string second = "REP" + std::to_string(run == 0 ? k : 2 * k + 2) + "_" + name;
            EXPECT_EQ(lines[i], "#Target: " + folder + first);
            EXPECT_EQ(lines[i + 1], "#Target: " + folder + second);
            EXPECT_EQ(test::ReadFile(folder + first), (Bytes{static_cast<std::uint8_t>(k), 0}));
            EXPECT_EQ(test::ReadFile(folder + second), (Bytes{static_cast<std::uint8_t>(k), 1}));
            EXPECT_EQ(rig.surface.results[i], "a" + std::to_string(k) + ".txt extracted.");
        }
    }
}

// Folders are held open while their files are made, up to a limit; members
// of further extensions go by path. Both ways name and collide alike.
TEST(ExtractTBV, ManyExtensionsEachGetTheirFolderAndRepNames) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    ExtractRig rig;
    std::vector<TbvMember> members;
    // The first round gives each of the 100 extensions a free name. The second repeats the names
    // in the same order, so the collision for extension k is number k of the call and its file
    // gets REP<k>, whichever folder it is in.
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 100; ++k)
            members.push_back({"m.x" + std::to_string(k), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(round)}});
    CallExtract(rig.session, ExtractTBV, rig.AddPackage("p.tbv", members));
    const std::string w = rig.work.Path();
    const auto& lines = rig.session.Context.ResultLog.Lines();
    ASSERT_EQ(lines.size(), 200u);
    for (int k = 0; k < 100; ++k) {
        const std::string folder = w + "/X" + std::to_string(k) + "/";
        const std::string name = "p_m.x" + std::to_string(k);
        EXPECT_EQ(lines[static_cast<std::size_t>(k)], "#Target: " + folder + name);
        EXPECT_EQ(lines[static_cast<std::size_t>(100 + k)], "#Target: " + folder + "REP" + std::to_string(k) + "_" + name);
        EXPECT_EQ(test::ReadFile(folder + name), (Bytes{static_cast<std::uint8_t>(k), 0}));
        EXPECT_EQ(test::ReadFile(folder + "REP" + std::to_string(k) + "_" + name), (Bytes{static_cast<std::uint8_t>(k), 1}));
    }
}

TEST(ExtractTBV, EmptyPackageOnlyResetsProgress) {
    ExtractRig rig;
    const auto pkg = rig.AddPackage("e.tbv", {});
    CallExtract(rig.session, ExtractTBV, pkg);
    EXPECT_TRUE(rig.session.Context.ResultLog.Empty());
    EXPECT_TRUE(rig.surface.results.empty());
    EXPECT_TRUE(test::ListFiles(rig.work.Path()).empty());
    // The maximum is set even though there is no member to count, and no "Extracting" message
    // follows the one for the package.
    EXPECT_EQ(rig.surface.ProgressMax(), 100);
    EXPECT_EQ(rig.surface.messages, (std::vector<std::string>{"Processing e.tbv..."}));
}

// Names that try to leave the working directory land inside it, under a
// mapped name that the target line records.
struct HostileName {
    // Also serves as the test's name suffix, so it must be unique among the cases and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* label;
    std::string name;
    std::string folder;  // the extension folder, "" for none
    // Separators, colons and control characters each become one underscore. In "../x" the last dot
    // is followed by "/x", which gives the folder _X and the file p_.._x. The dots inside stay,
    // since without a separator they cannot climb, but a name of ".." alone turns into two
    // underscores.
    std::string file;
};

void PrintTo(const HostileName& h, std::ostream* os) { *os << h.label; }

class ExtractHostileNames : public ::testing::TestWithParam<HostileName> {};

TEST_P(ExtractHostileNames, NeverWriteOutsideWorkDir) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    ExtractRig rig;
    const auto pkg = rig.AddPackage("p.tbv", {{GetParam().name, {9, 9}}});
    CallExtract(rig.session, ExtractTBV, pkg);
    const auto& p = GetParam();
    const std::string listed = p.folder.empty() ? p.file : p.folder + "/" + p.file;
    // The listing must equal this single path, so a stray extra file fails the test as surely as a
    // misplaced one.
    EXPECT_EQ(test::ListFiles(rig.work.Path()), std::vector<std::string>{listed});
    EXPECT_EQ(test::ListFiles(rig.game.Path()), std::vector<std::string>{"p.tbv"});
    EXPECT_EQ(rig.session.Context.ResultLog.Get(0), "#Target: " + rig.work.Path() + "/" + listed);
    // The result line shows the raw member name; only the path on disk and in the target line is
    // mapped.
    EXPECT_EQ(rig.surface.results.at(0), GetParam().name + " extracted.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractHostileNames,
    ::testing::Values(HostileName{"parent", "../x", "_X", "p_.._x"},
                      HostileName{"absolute", "/etc/x", "", "p__etc_x"},
                      HostileName{"inner_parent", "a/../../b", "_B", "p_a_.._.._b"},
                      HostileName{"dots_only", "..", "", "p___"},
                      HostileName{"backslash", "..\\..\\w.txt", "TXT", "p_.._.._w.txt"},
                      HostileName{"drive", "C:\\x.ini", "INI", "p_C__x.ini"},
                      HostileName{"extension_escape", "a./../../z", "_Z", "p_a._.._.._z"},
                      HostileName{"control", "a\nb.t\x01t", "T_T", "p_a_b.t_t"}),
    [](const auto& info) { return std::string(info.param.label); });

struct BadPackage {
    const char* label;
    std::function<Bytes()> make;
    std::string text;
    std::string detailPart;
    // Members are written as they are reached, so those before the bad one stay on disk after the
    // error. A fault in the directory or in member 0 leaves none, and one in member 1 leaves one.
    std::size_t filesWritten;
};

void PrintTo(const BadPackage& b, std::ostream* os) { *os << b.label; }

class ExtractBadPackages : public ::testing::TestWithParam<BadPackage> {};

TEST_P(ExtractBadPackages, AreRefusedWithClearErrors) {
    ExtractRig rig;
    test::WriteFile(rig.game / "bad.tbv", GetParam().make());
    const Error e = test::ThrownError([&] { CallExtract(rig.session, ExtractTBV, rig.game / "bad.tbv"); });
    EXPECT_EQ(e.Text(), GetParam().text);
    // The short text is compared in full, while the detail only has to contain the part that
    // identifies the failing read.
    EXPECT_NE(std::string(e.what()).find(GetParam().detailPart), std::string::npos) << e.what();
    EXPECT_EQ(test::ListFiles(rig.work.Path()).size(), GetParam().filesWritten);
}

// Offsets in the cases below rely on this layout: a 41-byte header, two 8-byte directory entries,
// then records of a 24-byte name, a 4-byte size and the data. The first record starts at 57 and
// the second at 88, and the file ends at 216.
Bytes TwoMembers() { return test::MakeTbv({{"a.txt", {1, 2, 3}}, {"b.txt", test::Pattern(100, 4)}}); }

// The member count occupies bytes 11 and 12, so a file of 12 bytes is one byte too short to hold
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractBadPackages,
    ::testing::Values(
        BadPackage{"too_short_for_count", [] { return Bytes(12, 0); }, "Stream read error", "member count", 0},
        BadPackage{"directory_past_end",
                   [] {
                       Bytes b = TwoMembers();
                       // A count of 500 needs a directory that ends at 41 + 500 * 8 = 4041, far
                       // beyond the 216 bytes present.
                       test::PutU16(b, 11, 500);
                       return b;
                   },
                   "Stream read error", "directory of 500 members", 0},
        BadPackage{"record_past_end",
                   [] {
                       Bytes b = TwoMembers();
                       // Byte 53 is the offset field of the second directory entry. The first
                       // entry is untouched, so a.txt is extracted before the error.
                       test::PutU32(b, 41 + 8 + 4, 1u << 30);
                       return b;
                   },
                   "Stream read error", "offset 1073741824", 1},
        BadPackage{"data_past_end",
                   [] {
                       Bytes b = TwoMembers();
                       // The last member's data ends exactly at the end of the file, so cutting
                       // one byte is enough to make its claim of 100 bytes false.
                       b.resize(b.size() - 1);
                       return b;
                   },
                   "Stream read error", "member 1 (b.txt) claims 100 bytes", 1},
        BadPackage{"huge_size_claim",
                   [] {
                       Bytes b = TwoMembers();
                       // Byte 81 is the first member's size field. The largest 32-bit value must
                       // be reported as 4294967295, not as a negative number, and refused before a
                       // file is made.
                       test::PutU32(b, 41 + 16 + 24, 0xFFFFFFFFu);
                       return b;
                   },
                   "Stream read error", "claims 4294967295 bytes", 0},
        BadPackage{"missing", [] { return Bytes{}; }, "Stream read error", "member count", 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ExtractTBV, MissingPackageIsCannotOpen) {
    ExtractRig rig;
    try {
        // The file does not exist, so the error comes from opening it and names its path. An empty
        // file does open and fails later, when the count is read.
        CallExtract(rig.session, ExtractTBV, rig.game / "none.tbv");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Cannot open file " + (rig.game / "none.tbv"));
    }
}

TEST(ExtractTBV, PlainFileWhereTheFolderShouldBeIsCannotCreate) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    ExtractRig rig;
    // The plain file takes the name the extension folder needs. The error names the member's file
    // inside that folder, not the folder itself.
    test::WriteFile(rig.work / "TXT", {0});
    const auto pkg = rig.AddPackage("p.tbv", {{"a.txt", {1}}});
    try {
        CallExtract(rig.session, ExtractTBV, pkg);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Cannot create file " + rig.work.Path() + "/TXT/p_a.txt");
    }
}

TEST(TbvNames, ExtensionIsUpperCasedInTheGamesCodePage) {
    EXPECT_EQ(tbv::MemberExtension("a.wav"), "WAV");
    // Byte 0xE9 is a lower-case accented letter and 0xC9 its capital, so upper-casing limited to
    // ASCII would fail here.
    EXPECT_EQ(tbv::MemberExtension("a.b.c\xE9"), "C\xC9");
    EXPECT_EQ(tbv::MemberExtension("readme"), "");
    // A trailing dot counts as no extension, so such a member gets no folder.
    EXPECT_EQ(tbv::MemberExtension("a."), "");
    EXPECT_EQ(tbv::BaseName("map.level.tbv"), "map");
    EXPECT_EQ(tbv::BaseName("nodot"), "");
}

}  // namespace
}  // namespace sorvane

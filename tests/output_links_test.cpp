// Links planted in the working directory never lead an output elsewhere: a
// link at an output file's name is replaced by the new file, a link in place
// of a folder that outputs go into is refused before anything goes into it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "support/skip.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

namespace stdfs = std::filesystem;
using test::Bytes;

// Every entry below root with its content (files) or target (links).
std::map<std::string, std::string> Snapshot(const std::string& root) {
    // Keys are paths relative to root, and the map keeps them sorted, so two snapshots compare
    // equal whatever order the iterator visits entries in. Rig's outside folder gives "dir" as
    // "folder", "dir/inner.txt" as "file:inner bytes" and "victim.txt" as "file:outside bytes".
    std::map<std::string, std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(root)) {
        const std::string rel = stdfs::relative(e.path(), root).string();
        // Links have to be tested first: is_regular_file follows a link, so a link to a file would
        // otherwise be recorded as that file's content.
        if (e.is_symlink())
            out[rel] = "link:" + stdfs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[rel] = "file:" + test::ReadText(e.path().string());
        else
            out[rel] = "folder";
    }
    return out;
}

// symlink_status looks at the name itself, so a link to a regular file gives false, and so does a
// missing path.
bool IsPlainFile(const std::string& path) {
    return stdfs::is_regular_file(stdfs::symlink_status(path));
}

// The folders are declared before the paths because members are initialised in declaration order
// and each path is built from a folder.
struct Rig {
    test::TempDir game, outside, base, scratch;
    std::string work = base / "work";
    std::string package = game / "pack.tbv";
    std::string anim = game / "anim.tbb";
    // Kept as a field so that the insert cases can build the expected package again from the same
    // members.
    std::vector<test::TbvMember> members = {{"one.txt", {'o', 'n', 'e'}, 1}, {"two.dat", test::Pattern(3000, 2), 2}};

    Rig() {
        test::WriteFile(package, test::MakeTbv(members));
        test::TbbFile f;
        f.code = 8;
        f.palette = test::MakeTbbPalette(256);
        for (std::uint32_t i = 0; i < 2; ++i) f.frames.push_back(test::TbbFrame{8, 8, 0, test::FrameRows(8, 8, 8, i)});
        test::WriteFile(anim, test::MakeTbb(f));
        stdfs::create_directories(work);
        stdfs::create_directories(outside / "dir");
        test::WriteText(outside / "victim.txt", "outside bytes");
        test::WriteText(outside / "dir/inner.txt", "inner bytes");
    }
    std::string W(const std::string& rel) const { return work + "/" + rel; }
    // The target need not exist, which is how the dangling cases are made, but the folder that
    // holds the link must.
    void Link(const std::string& target, const std::string& at) const { stdfs::create_symlink(target, W(at)); }
};

struct LinkCase {
    const char* name;
    // Runs just before the command under test; for "insert-tbv" that is after the extraction that
    // insert depends on.
    std::function<void(Rig&)> plant;
    // "extract-tbv", "extract-tbb" or "insert-tbv" (extract, plant, insert).
    const char* run;
    int exitCode;
    // Null skips the check of standard error.
    const char* errorHas;  // in standard error when the run fails
    std::function<void(Rig&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(PlantedLinks, NothingOutsideChangesAndEachCaseEndsAsSpecified) {
    SORVANE_SKIP_ON_WINDOWS("plants symbolic links with std::filesystem, which Wine cannot make");
    const LinkCase& c = GetParam();
    Rig rig;
    const std::string err = rig.scratch / "err.txt";
    const std::string run = c.run;
    // Insert replays the result.log and the files this extraction leaves in the working folder, so
    // it must succeed before a link is planted.
    if (run == "insert-tbv") ASSERT_EQ(test::RunCli({"extract", "--workdir", rig.work, rig.package}), 0);
    c.plant(rig);
    const auto before = Snapshot(rig.outside.Path());

    int code = 0;
    // --overwrite: what is planted at a member's or frame's name differs from
    // it, and would otherwise stop the run as earlier work before any write.
    if (run == "extract-tbv")
        code = test::RunCliWithin({"extract", "--overwrite", "--workdir", rig.work, rig.package}, 30, err);
    if (run == "extract-tbb")
        code = test::RunCliWithin({"extract", "--overwrite", "--workdir", rig.work, rig.anim}, 30, err);
    if (run == "insert-tbv") code = test::RunCliWithin({"insert", "--workdir", rig.work, rig.W("result.log")}, 30, err);

    EXPECT_EQ(code, c.exitCode) << test::ReadText(err);
    if (c.errorHas) EXPECT_NE(test::ReadText(err).find(c.errorHas), std::string::npos) << test::ReadText(err);
    // Comparing whole snapshots catches a file added or removed outside as well as changed bytes.
    EXPECT_EQ(Snapshot(rig.outside.Path()), before);
    c.check(rig);
}

const LinkCase kCases[] = {
    {"extension_folder_links_outside",
     [](Rig& r) { r.Link(r.outside / "dir", "TXT"); }, "extract-tbv", 1, "Cannot write into",
     [](Rig& r) {
         EXPECT_TRUE(stdfs::is_symlink(r.W("TXT")));
         // With no log present either, the refusal came before the run left a record of its work.
         EXPECT_FALSE(stdfs::exists(r.W("result.log")));
     }},
    {"extension_folder_link_chain",
     [](Rig& r) {
         // TXT leads to hop inside the working folder, and only hop leads outside, so looking at
         // the first target alone would not show where the chain ends.
         r.Link(r.outside / "dir", "hop");
         r.Link(r.W("hop"), "TXT");
     },
     "extract-tbv", 1, "it is a link", [](Rig&) {}},
    {"dangling_extension_folder",
     [](Rig& r) { r.Link(r.outside / "nowhere", "TXT"); }, "extract-tbv", 1, "Cannot write into",
     [](Rig& r) { EXPECT_FALSE(stdfs::exists(r.outside / "nowhere")); }},
    {"link_at_member_path",
     [](Rig& r) {
         // The folder is a real one here, so only the file name inside it is a link.
         stdfs::create_directory(r.W("TXT"));
         r.Link(r.outside / "victim.txt", "TXT/pack_one.txt");
     },
     "extract-tbv", 0, nullptr,
     [](Rig& r) {
         // The name is taken, so the member goes to its REP name.
         EXPECT_TRUE(stdfs::is_symlink(r.W("TXT/pack_one.txt")));
         EXPECT_TRUE(IsPlainFile(r.W("TXT/REP0_pack_one.txt")));
         EXPECT_EQ(test::ReadText(r.W("TXT/REP0_pack_one.txt")), "one");
     }},
    {"link_at_rep_name",
     [](Rig& r) {
         stdfs::create_directory(r.W("TXT"));
         // This text differs from the member's "one" and takes its first name, which sends the
         // member to REP0, where the link waits.
         test::WriteText(r.W("TXT/pack_one.txt"), "older");
         r.Link(r.outside / "victim.txt", "TXT/REP0_pack_one.txt");
     },
     "extract-tbv", 0, nullptr,
     [](Rig& r) {
         EXPECT_TRUE(IsPlainFile(r.W("TXT/REP0_pack_one.txt")));
         EXPECT_EQ(test::ReadText(r.W("TXT/REP0_pack_one.txt")), "one");
     }},
    {"dangling_link_at_rep_name",
     [](Rig& r) {
         stdfs::create_directory(r.W("TXT"));
         test::WriteText(r.W("TXT/pack_one.txt"), "older");
         r.Link(r.outside / "made_by_link.txt", "TXT/REP0_pack_one.txt");
     },
     "extract-tbv", 0, nullptr,
     [](Rig& r) {
         // Opening a dangling link for writing can create its target, so the target's absence
         // shows the link was not followed.
         EXPECT_FALSE(stdfs::exists(r.outside / "made_by_link.txt"));
         EXPECT_EQ(test::ReadText(r.W("TXT/REP0_pack_one.txt")), "one");
     }},
    {"link_chain_at_rep_name",
     [](Rig& r) {
         stdfs::create_directory(r.W("TXT"));
         test::WriteText(r.W("TXT/pack_one.txt"), "older");
         r.Link(r.outside / "victim.txt", "hop");
         r.Link(r.W("hop"), "TXT/REP0_pack_one.txt");
     },
     "extract-tbv", 0, nullptr,
     [](Rig& r) {
         // Only the last name is replaced; the link in the middle of the chain stays as planted.
         EXPECT_TRUE(stdfs::is_symlink(r.W("hop")));
         EXPECT_EQ(test::ReadText(r.W("TXT/REP0_pack_one.txt")), "one");
     }},
    {"link_at_result_log",
     [](Rig& r) { r.Link(r.outside / "victim.txt", "result.log"); }, "extract-tbv", 0, nullptr,
     [](Rig& r) {
         EXPECT_TRUE(IsPlainFile(r.W("result.log")));
         // rfind with position 0 can match only at the start, so a result of 0 means the log
         // begins with this text.
         EXPECT_EQ(test::ReadText(r.W("result.log")).rfind("#Format: TBV\r\n#Source: " + r.package, 0), 0u);
     }},
    {"frame_folder_links_outside",
     [](Rig& r) { r.Link(r.outside / "dir", "anim.tbb"); }, "extract-tbb", 1, "Cannot write into",
     [](Rig& r) { EXPECT_FALSE(stdfs::exists(r.W("result.log"))); }},
    {"link_at_frame_0",
     [](Rig& r) {
         stdfs::create_directory(r.W("anim.tbb"));
         r.Link(r.outside / "victim.txt", "anim.tbb/Frame_0.bmp");
     },
     "extract-tbb", 0, nullptr,
     [](Rig& r) {
         // Unlike a member, a frame has no REP name to move to: the new file takes the link's
         // place.
         EXPECT_TRUE(IsPlainFile(r.W("anim.tbb/Frame_0.bmp")));
         // A BMP file starts with "BM", while the linked file's text would give "ou".
         EXPECT_EQ(test::ReadText(r.W("anim.tbb/Frame_0.bmp")).substr(0, 2), "BM");
     }},
    {"link_at_rebuilt_package",
     [](Rig& r) { r.Link(r.outside / "victim.txt", "pack.tbv"); }, "insert-tbv", 0, nullptr,
     [](Rig& r) {
         EXPECT_TRUE(IsPlainFile(r.W("pack.tbv")));
         // Extracting and inserting unedited members must give back the source package byte for
         // byte.
         EXPECT_EQ(test::ReadFile(r.W("pack.tbv")), test::MakeTbv(r.members));
     }},
    {"dangling_link_at_rebuilt_package",
     [](Rig& r) { r.Link(r.outside / "made_by_link.tbv", "pack.tbv"); }, "insert-tbv", 0, nullptr,
     [](Rig& r) {
         EXPECT_FALSE(stdfs::exists(r.outside / "made_by_link.tbv"));
         EXPECT_EQ(test::ReadFile(r.W("pack.tbv")), test::MakeTbv(r.members));
     }},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlantedLinks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvane

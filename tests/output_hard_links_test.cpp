// A hard link planted at any name a run writes never carries the run's bytes
// outside: every output is a new file, so the linked file keeps its bytes,
// with and without --overwrite.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"
#include "support/tbf_gen.h"

namespace sorvane {
namespace {

namespace stdfs = std::filesystem;

struct HardLinkRig {
    test::TempDir game, outside, base, scratch;
    std::string work = base / "work";
    std::string package = game / "pack.tbv", anim = game / "anim.tbb", font = game / "menu.tbf", act = game / "f.act";
    std::string victim = outside / "victim.txt";

    HardLinkRig() {
        test::WriteFile(package, test::MakeTbv({{"one.txt", {'o', 'n', 'e'}, 1}}));
        test::TbbFile f;
        f.code = 8;
        f.palette = test::MakeTbbPalette(256);
        for (std::uint32_t i = 0; i < 2; ++i) f.frames.push_back(test::TbbFrame{8, 8, 0, test::FrameRows(8, 8, 8, i)});
        test::WriteFile(anim, test::MakeTbb(f));
        test::WriteFile(font, test::MakeTbf(test::UniformFont("Menu", 6, 8)));
        test::WriteFile(act, test::MakeAct(test::TestActPalette()));
        stdfs::create_directories(work);
        test::WriteText(victim, "outside bytes");
    }
    std::string W(const std::string& rel) const { return work + "/" + rel; }
    void HardLink(const std::string& at) const {
        stdfs::create_directories(stdfs::path(W(at)).parent_path());
        stdfs::create_hard_link(victim, W(at));
    }
    int Extract(const std::string& file, bool overwrite) const {
        std::vector<std::string> args = {"extract", "--workdir", work};
        if (overwrite) args.push_back("--overwrite");
        if (file == font) args.insert(args.end(), {"--palette", act});
        args.push_back(file);
        return test::RunCliWithin(args, 30, scratch / "err.txt");
    }
};

struct HardLinkCase {
    const char* name;
    const char* source;  // "package", "anim" or "font"
    const char* at;      // where the link is planted, below the working folder
    const char* before;  // a file written there first, when the case needs one
    bool extractFirst;   // the link is planted after a first extraction
};

void PrintTo(const HardLinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedHardLinks : public ::testing::TestWithParam<std::tuple<HardLinkCase, bool>> {};

TEST_P(PlantedHardLinks, TheLinkedFileKeepsItsBytes) {
    const auto& [c, overwrite] = GetParam();
    HardLinkRig rig;
    const std::string source = std::string(c.source) == "package" ? rig.package
                               : std::string(c.source) == "anim"  ? rig.anim
                                                                  : rig.font;
    if (c.extractFirst) {
        ASSERT_EQ(rig.Extract(source, false), 0) << test::ReadText(rig.scratch / "err.txt");
        stdfs::remove(rig.W(c.at));
    }
    if (c.before) {
        stdfs::create_directories(stdfs::path(rig.W(c.before)).parent_path());
        test::WriteText(rig.W(c.before), "older");
    }
    rig.HardLink(c.at);

    const int code = rig.Extract(source, overwrite);
    // Refusing is allowed (the link looks like an edited file); writing through it is not.
    EXPECT_TRUE(code == 0 || code == 1) << code << test::ReadText(rig.scratch / "err.txt");
    EXPECT_EQ(test::ReadText(rig.victim), "outside bytes");
}

const HardLinkCase kHardLinkCases[] = {
    {"sheet_record", "font", "Menu.bmp.sorvane", nullptr, false},
    {"sheet_record_on_second_extraction", "font", "Menu.bmp.sorvane", nullptr, true},
    {"numbered_sheet_record", "font", "Menu_00.bmp.sorvane", "Menu.bmp", false},
    {"sheet", "font", "Menu.bmp", nullptr, true},
    {"frame", "anim", "anim.tbb/Frame_0.bmp", nullptr, true},
    {"member", "package", "TXT/pack_one.txt", nullptr, true},
    {"rep_name", "package", "TXT/REP0_pack_one.txt", "TXT/pack_one.txt", false},
    {"result_log", "package", "result.log", nullptr, true},
    {"kept_log", "package", "result.log.1", "result.log", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlantedHardLinks,
                         ::testing::Combine(::testing::ValuesIn(kHardLinkCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_overwrite" : "");
                         });

}  // namespace
}  // namespace sorvane

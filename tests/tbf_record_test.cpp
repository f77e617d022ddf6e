// The record beside a glyph sheet as users' tools leave it: line ends
// rewritten by an editor or a checkout, a file grown far past any record,
// and what check and insert say when they cannot use it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"
#include "support/tbf_gen.h"
#include "support/skip.h"

namespace sorvane::test {
namespace {

class TbfRecord : public ::testing::Test {
protected:
    TempDir dir;
    std::string fontPath = dir / "menu.tbf";
    std::string work = dir / "work";
    std::string out = dir / "out.txt";
    std::string record = work + "/Menu.bmp.sorvane";
    Bytes before;

    // The font extracted unedited: Menu.bmp and its record in work.
    void SetUp() override { Extract("Menu"); }

    void Extract(const std::string& fontName) {
        before = MakeTbf(UniformFont(fontName, 6, 5));
        WriteFile(fontPath, before);
        const std::string act = dir / "font.act";
        WriteFile(act, MakeAct(TestActPalette()));
        ASSERT_EQ(Cli("extract --palette " + act + " " + fontPath), 0) << ReadText(out);
    }

    // The command line on work's result.log; `limit` bounds its address space in KiB.
    int Cli(const std::string& args, long limitKiB = 0) {
        std::string line = std::string(SORVANE_CLI) + " " + args;
        if (args.rfind("extract", 0) == 0) line = std::string(SORVANE_CLI) + " extract --workdir " + work + args.substr(7);
        else line += " --workdir " + work + " " + work + "/result.log";
        if (limitKiB > 0) line = "ulimit -v " + std::to_string(limitKiB) + "; " + line;
        return std::system(("sh -c '" + line + "' >" + out + " 2>&1").c_str());
    }
};

TEST_F(TbfRecord, CrlfLineEndsAreReadLikeLf) {
    ASSERT_TRUE(std::filesystem::exists(record));
    std::string text = ReadText(record), crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    WriteFile(record, Bytes(crlf.begin(), crlf.end()));
    ASSERT_EQ(Cli("check"), 0) << ReadText(out);
    EXPECT_NE(ReadText(out).find("none edited"), std::string::npos) << ReadText(out);
    EXPECT_EQ(ReadText(out).find("ignored"), std::string::npos) << ReadText(out);
    ASSERT_EQ(Cli("insert"), 0) << ReadText(out);
    EXPECT_EQ(ReadFile(fontPath), before);
}

// A record grown to 1 GiB (sparse) is not read whole: check and insert run
// in a small address space and both give the same note.
// AddressSanitizer reserves far more address space than the memory limit
// this test puts on the run; the normal build checks the bound.
using test::kUnderAddressSanitizer;

TEST_F(TbfRecord, HugeRecordIsIgnoredWithTheSameNoteInBoundedMemory) {
    if (kUnderAddressSanitizer) GTEST_SKIP() << "the memory limit is checked in the build without AddressSanitizer";
    ASSERT_TRUE(std::filesystem::exists(record));
    std::filesystem::resize_file(record, std::uintmax_t{1} << 30);
    const std::string note = "The record Menu.bmp.sorvane was ignored: it is larger than";
    ASSERT_EQ(Cli("check", 256 * 1024), 0) << ReadText(out);
    const std::string checked = ReadText(out);
    EXPECT_NE(checked.find(note), std::string::npos) << checked;
    // Not called edited: check says the bands will be read by their ink.
    EXPECT_EQ(checked.find("64 edited"), std::string::npos) << checked;
    EXPECT_NE(checked.find("read by their ink"), std::string::npos) << checked;
    ASSERT_EQ(Cli("insert", 256 * 1024), 0) << ReadText(out);
    EXPECT_NE(ReadText(out).find(note), std::string::npos) << ReadText(out);
}

// A font name of 255 bytes: the sheet's name is cut so that its record
// still fits beside it, and the unedited font stays as it is.
TEST_F(TbfRecord, LongFontNamesKeepTheirRecord) {
    std::filesystem::remove_all(work);
    Extract(std::string(255, 'N'));
    const std::string name(240, 'N');
    EXPECT_TRUE(std::filesystem::exists(work + "/" + name + ".bmp.sorvane")) << ReadText(out);
    ASSERT_EQ(Cli("check"), 0) << ReadText(out);
    EXPECT_NE(ReadText(out).find("none edited"), std::string::npos) << ReadText(out);
    ASSERT_EQ(Cli("insert"), 0) << ReadText(out);
    EXPECT_EQ(ReadFile(fontPath), before);
}

}  // namespace
}  // namespace sorvane::test

// The log reader: how each line form is classified and what value or path it
// carries, exactly as logs are replayed.
#include <string>

#include <gtest/gtest.h>

#include "formats/log_reader.h"
#include "platform/error.h"
#include "support/fixtures.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using logs::TFrameLine;
using logs::TKeyword;

TEST(LogLine, ClassifiesByFirstTokenAndKeepsTheValueAfterOneSeparator) {
    // Each row pairs a line with the keyword, token and value expected of ClassifyLine; a row
    // whose keyword is None always expects an empty value.
    struct Case {
        const char* line;
        TKeyword keyword;
        const char* token;
        const char* value;  // keyword lines only
    };
    // Leading blanks are skipped, the token runs to the next blank, and the whole token must equal
    // a keyword, case included. So "#Format:TBV" is one token and matches nothing, and "#Sources:"
    // is not taken for "#Source:" with a letter too many. Space, tab, vertical tab and form feed
    // count as blanks in these rows. Blanks at the end of a value stay, because they may belong to
    // a path.
    const Case cases[] = {
        {"#Format: TBV", TKeyword::Format, "#Format:", "TBV"},
        {"#Format: TBV extra words", TKeyword::Format, "#Format:", "TBV extra words"},
        {"#Format: ", TKeyword::Format, "#Format:", ""},
        {"#Format:", TKeyword::Format, "#Format:", ""},  // no separator to drop
        {"#Format:\tTBB", TKeyword::Format, "#Format:", "TBB"},
        {"#Format:  TBF", TKeyword::Format, "#Format:", " TBF"},  // only one separator goes
        {"#Source: C:\\game\\intro.tbv", TKeyword::Source, "#Source:", "C:\\game\\intro.tbv"},
        {"#Source: C:\\my games\\a b.tbv  ", TKeyword::Source, "#Source:", "C:\\my games\\a b.tbv  "},
        {"  #Source: C:\\game\\intro.tbv", TKeyword::Source, "#Source:", "C:\\game\\intro.tbv"},
        {"\t\v\f#Source: x", TKeyword::Source, "#Source:", "x"},
        {"#Source: ", TKeyword::Source, "#Source:", ""},
        {"#Target BMP:C:\\work\\hero.tbb\\Frame_0.bmp", TKeyword::Target, "#Target",
         "BMP:C:\\work\\hero.tbb\\Frame_0.bmp"},
        {"#Target CPL: NULL", TKeyword::Target, "#Target", "CPL: NULL"},
        {"#Target", TKeyword::Target, "#Target", ""},
        // Package and font targets start with "#Target:", which is no keyword.
        {"#Target: C:\\work\\WAV\\intro_SOUND1.WAV", TKeyword::None, "#Target:", ""},
        {"#format: TBV", TKeyword::None, "#format:", ""},
        {"#Format:TBV", TKeyword::None, "#Format:TBV", ""},
        {"#Sources: x", TKeyword::None, "#Sources:", ""},
        {"txh 00000010 0004 text", TKeyword::None, "txh", ""},
        {"C:\\work\\result.log", TKeyword::None, "C:\\work\\result.log", ""},
        {"", TKeyword::None, "", ""},
        {" \t ", TKeyword::None, "", ""},
        {"#Format:\r", TKeyword::None, "#Format:\r", ""},  // CR is no blank
    };
    for (const Case& c : cases) {
        // Adds the log line to any failure message, as all rows share the same assertions below.
        SCOPED_TRACE(c.line);
        // The line is held in a named string because the value is compared by address further
        // down; both pointers must refer to one buffer that is still alive.
        const std::string line = c.line;
        const logs::TLogLine read = logs::ClassifyLine(line);
        EXPECT_EQ(read.Keyword, c.keyword);
        EXPECT_EQ(read.Token, c.token);
        EXPECT_EQ(read.Value, c.value);
        // For a None line the value is only known to be empty, so where it points is left
        // unchecked.
        if (read.Keyword != TKeyword::None)  // the value is the end of the line itself
            EXPECT_EQ(read.Value.data() + read.Value.size(), line.data() + line.size());
    }
}

// The name is found by skipping leading blanks and stopping at the next one, so " LEV trailing"
// gives "LEV". Case is kept: "tbv" is not turned into "TBV".
TEST(LogLine, FormatNameIsTheValuesFirstWord) {
    EXPECT_EQ(logs::FormatName("TBV"), "TBV");
    EXPECT_EQ(logs::FormatName(" LEV trailing"), "LEV");
    EXPECT_EQ(logs::FormatName("tbv"), "tbv");
    EXPECT_EQ(logs::FormatName(""), "");
    EXPECT_EQ(logs::FormatName("\t "), "");
    // A name of any length comes back whole; the caller applies the limit.
    const std::string longName(logs::kMaxToken + 1, 'X');
    // One character over kMaxToken is the shortest length at which cutting off at the limit would
    // show.
    EXPECT_EQ(logs::FormatName(longName).size(), logs::kMaxToken + 1);
    EXPECT_EQ(logs::ClassifyLine(longName).Token.size(), logs::kMaxToken + 1);
}

TEST(TargetLine, PathsAndFrameKindsOfEveryForm) {
    // Every row goes through all three target readers. They work independently on the same text,
    // so one line can give a sensible path to one reader and a useless one to another.
    struct Case {
        const char* line;
        const char* path;       // as the package and font inserters read it
        const char* framePath;  // as the frame inserter reads it
        TFrameLine kind;
    };
    // TargetPath drops nine characters unseen: "#Target: " is exactly nine, while "#Target B" is
    // nine as well, which leaves "MP:C:..." of a frame line. FrameTargetPath starts after the
    // first colon and keeps a blank that follows it, hence " NULL"; without a colon it is empty.
    // The kind needs one blank between "#Target" and BMP or CPL, so the row with two blanks is
    // Neither although its path is still read.
    const Case cases[] = {
        {"#Target: C:\\work\\WAV\\a.WAV", "C:\\work\\WAV\\a.WAV", " C:\\work\\WAV\\a.WAV", TFrameLine::Neither},
        {"#Target: C:\\work\\MENUFONT.bmp", "C:\\work\\MENUFONT.bmp", " C:\\work\\MENUFONT.bmp", TFrameLine::Neither},
        {"#Target BMP:C:\\work\\h.tbb\\Frame_0.bmp", "MP:C:\\work\\h.tbb\\Frame_0.bmp", "C:\\work\\h.tbb\\Frame_0.bmp",
         TFrameLine::Bmp},
        {"#Target CPL:/w/f.tbb/Frame_1.bmp", "PL:/w/f.tbb/Frame_1.bmp", "/w/f.tbb/Frame_1.bmp", TFrameLine::Cpl},
        {"#Target BMP: NULL", "MP: NULL", " NULL", TFrameLine::Bmp},
        {"#Target CPL: NULL", "PL: NULL", " NULL", TFrameLine::Cpl},
        // The first 9 characters are not compared; the path is after the first colon.
        {"#Xxxxxxx:path", "path", "path", TFrameLine::Neither},
        {"#Target:", "", "", TFrameLine::Neither},
        {"#Target: ", "", " ", TFrameLine::Neither},
        {"no colon at all", "at all", "", TFrameLine::Neither},
        {"", "", "", TFrameLine::Neither},
        // CPL wins wherever it occurs; BMP only without it; case matters.
        {"#Target BMP:x #Target CPL:y", "MP:x #Target CPL:y", "x #Target CPL:y", TFrameLine::Cpl},
        {"  #Target BMP:x", " BMP:x", "x", TFrameLine::Bmp},
        {"#target bmp:x", "mp:x", "x", TFrameLine::Neither},
        {"#Target  BMP:x", "BMP:x", "x", TFrameLine::Neither},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(logs::TargetPath(c.line), c.path);
        EXPECT_EQ(logs::FrameTargetPath(c.line), c.framePath);
        EXPECT_EQ(logs::FrameLineKind(c.line), c.kind);
    }
}

// The offset and length are read as hexadecimal of any digit count, each closed by a blank or, for
// the length, the end of the line.
TEST(TxhLine, ReadsOffsetAndLengthStrictly) {
    struct Case {
        const char* line;
        bool ok;
        std::uint32_t offset, length;
        const char* why;
    };
    // The limit is on the value and not on the digits: sixteen digits worth 0x12 pass, while
    // 100000000 is 2 to the power of 32, one more than FFFFFFFF. Columns in the reasons count from
    // 1, so the minus sign of "txh -1 2", at index 4, is column 5. In "txh 0x10 2" the offset ends
    // after the 0, and the x is then refused as a missing blank.
    const Case cases[] = {
        {"txh 00000010 0004 text", true, 0x10, 4, ""},
        {"txh 0000abCD 00ff", true, 0xABCD, 0xFF, ""},
        {"txh 0000000000000012 00000003 x", true, 0x12, 3, ""},
        {"txh FFFFFFFF FFFFFFFF", true, 0xFFFFFFFF, 0xFFFFFFFF, ""},
        {"txh  \t1 2\tx", true, 1, 2, ""},
        {"txh 1 2", true, 1, 2, ""},
        {"txh 100000000 1", false, 0, 0, "the offset 100000000 does not fit in 32 bits"},
        {"txh 1 0000100000000 x", false, 0, 0, "the length 0000100000000 does not fit in 32 bits"},
        {" txh 1 2", false, 0, 0, "the line does not start with \"txh\""},
        {"TXH 1 2", false, 0, 0, "the line does not start with \"txh\""},
        {"", false, 0, 0, "the line does not start with \"txh\""},
        {"txh", false, 0, 0, "no blank after \"txh\""},
        {"txh1 2", false, 0, 0, "no blank after \"txh\""},
        {"txh -1 2", false, 0, 0, "no hexadecimal offset at column 5"},
        {"txh 0x10 2", false, 0, 0, "no blank after the offset"},
        {"txh 10", false, 0, 0, "no length after the offset"},
        {"txh 10 ", false, 0, 0, "no hexadecimal length at column 8"},
        {"txh 00000010 0004Hi", false, 0, 0, "no blank after the length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string why;
        const auto range = logs::ParseTxhRange(c.line, &why);
        // A failed check must end the test here, since the lines below read through the optional.
        // The reason is printed in case a good line was refused.
        ASSERT_EQ(range.has_value(), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(range->Offset, c.offset);
            EXPECT_EQ(range->Length, c.length);
        } else {
            // Refused rows are compared by reason alone; their zero offset and length are
            // placeholders.
            EXPECT_EQ(why, c.why);
        }
    }
    EXPECT_FALSE(logs::ParseTxhRange("txh", nullptr).has_value());  // no reason wanted
}

TEST(TxhLine, RunMembershipAndTextFromColumn19) {
    // This head is 4 + 8 + 1 + 4 + 1 = 18 characters, so whatever is appended starts at column 19.
    const std::string head = "txh 00000000 0001 ";
    // Blanks at the end are cut and those inside or in front stay. A tab at the end is kept, as
    // the next check shows.
    EXPECT_EQ(logs::TxhText(head + "Hello  world  "), "Hello  world");
    EXPECT_EQ(logs::TxhText(head + "\ttab\t"), "\ttab\t");
    EXPECT_EQ(logs::TxhText(head + "  lead"), "  lead");
    EXPECT_EQ(logs::TxhText(head + "    "), "");
    EXPECT_EQ(logs::TxhText(head), "");
    EXPECT_EQ(logs::TxhText("txh 00000000 0001"), "");
    // The text is taken by position and not by parsing the fields: "txh 0 1 " is only 8
    // characters, so the 10 letters a to j are lost and the text begins at k.
    EXPECT_EQ(logs::TxhText("txh 0 1 abcdefghijklmnop"), "klmnop");

    // Membership is far looser than ParseTxhRange: the four characters "txh ", blank included, may
    // stand anywhere. A line can therefore belong to a run and still be refused when its range is
    // read.
    EXPECT_TRUE(logs::IsTxhLine("txh 1 2"));
    EXPECT_TRUE(logs::IsTxhLine("  see txh here"));
    EXPECT_TRUE(logs::IsTxhLine("#Format: txh "));  // "txh " anywhere
    EXPECT_FALSE(logs::IsTxhLine("txh"));
    EXPECT_FALSE(logs::IsTxhLine("TXH 1 2"));
    EXPECT_FALSE(logs::IsTxhLine("txh\t1 2"));
}

TEST(ProjectList, ReadsOneLogPerLineEmptyLinesIncluded) {
    const test::TempDir dir;
    const std::string path = dir / "p.lst";
    // CRLF and LF endings are mixed and the last line has none: the CR must not stay in a path,
    // and the unterminated line must still count.
    test::WriteText(path, "C:\\work\\result.log\r\n\r\nrel.log\nlast.log");
    EXPECT_EQ(logs::ReadProjectList(path),
              (std::vector<std::string>{"C:\\work\\result.log", "", "rel.log", "last.log"}));
    const Error e = test::ThrownError([&] { logs::ReadProjectList(dir / "missing.lst"); });
    EXPECT_EQ(e.Kind(), TErrorKind::Open);
}

}  // namespace
}  // namespace sorvane

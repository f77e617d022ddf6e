// Level-file text patching: the txh line form, patching through the log
// interpreter, the checks made before a level file is touched, the
// command-line tool, and a rewrite that survives being killed at any moment.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/interpreter.h"
#include "app/session.h"
#include "formats/lev.h"
#include "platform/error.h"
#include "support/cli_process.h"
#include "support/handler_calls.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/thrown.h"

extern char** environ;

namespace sorvane {
namespace {

using test::Bytes;
using test::RunCli;
using test::SpawnCli;
using test::TempDir;
using test::WaitStatus;

// ---- the txh line form ----

TEST(TxhLine, ReadsOffsetAndLengthStrictly) {
    struct Case {
        const char* line;
        bool ok;
        std::uint32_t offset, length;
        const char* why;
    };
    // Columns in the messages count from 1. In "txh 10 " the offset fills columns 5 and 6 and the
    // blank column 7, so the missing length is reported at column 8. Width is judged by value, not
    // by digit count: 16 digits with leading zeros pass, while 100000000 is one past the largest
    // 32-bit number and is refused.
    const Case cases[] = {
        {"txh 00000010 0004 text", true, 0x10, 4, ""},
        {"txh 0000abCD 00ff", true, 0xABCD, 0xFF, ""},
        {"txh 0000000000000012 00000003 x", true, 0x12, 3, ""},  // leading zeros beyond 8 digits
        {"txh FFFFFFFF FFFFFFFF", true, 0xFFFFFFFF, 0xFFFFFFFF, ""},
        {"txh  \t1 2\tx", true, 1, 2, ""},  // any run of blanks and tabs between
        {"txh 1 2", true, 1, 2, ""},
        {"txh 100000000 1", false, 0, 0, "the offset 100000000 does not fit in 32 bits"},
        {"txh 1 0000100000000 x", false, 0, 0, "the length 0000100000000 does not fit in 32 bits"},
        {" txh 1 2", false, 0, 0, "the line does not start with \"txh\""},
        {"TXH 1 2", false, 0, 0, "the line does not start with \"txh\""},
        {"tx", false, 0, 0, "the line does not start with \"txh\""},
        {"txh", false, 0, 0, "no blank after \"txh\""},
        {"txh1 2", false, 0, 0, "no blank after \"txh\""},
        {"txh -1 2", false, 0, 0, "no hexadecimal offset at column 5"},
        {"txh +1 2", false, 0, 0, "no hexadecimal offset at column 5"},
        {"txh 0x10 2", false, 0, 0, "no blank after the offset"},
        {"txh 10G 2", false, 0, 0, "no blank after the offset"},
        {"txh 10", false, 0, 0, "no length after the offset"},
        {"txh 10 ", false, 0, 0, "no hexadecimal length at column 8"},
        {"txh 10 -2", false, 0, 0, "no hexadecimal length at column 8"},
        {"txh 00000010 0004Hi", false, 0, 0, "no blank after the length"},
        {"txh 00000010 0004:x", false, 0, 0, "no blank after the length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string why;
        const auto range = lev::ParseTxhRange(c.line, &why);
        // An ASSERT, because the branch below dereferences range; an EXPECT would go on and read
        // an empty optional.
        ASSERT_EQ(range.has_value(), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(range->Offset, c.offset);
            EXPECT_EQ(range->Length, c.length);
        } else {
            EXPECT_EQ(why, c.why);
        }
    }
}

// TxhText cuts at a fixed column and does not look at how wide the numbers are. In "txh 0 1
// abcdefghijklmnop" the head takes 8 characters, so the ten letters a to j fall before column 19
// and the text is "klmnop". An insertion refuses such lines; see the kTxhForm cases further down.
TEST(TxhLine, TextStartsAtColumn19AndLosesOnlyTrailingBlanks) {
    const std::string head = "txh 00000000 0001 ";
    EXPECT_EQ(lev::TxhText(head + "Hello  world  "), "Hello  world");
    // Only the blank character is trimmed at the end; a trailing tab is part of the text and goes
    // into the level.
    EXPECT_EQ(lev::TxhText(head + "\ttab\t"), "\ttab\t");
    EXPECT_EQ(lev::TxhText(head + "  lead"), "  lead");
    EXPECT_EQ(lev::TxhText(head + "    "), "");
    EXPECT_EQ(lev::TxhText(head), "");
    // 17 characters, one short of the text column: the result is empty rather than an out-of-range
    // substring.
    EXPECT_EQ(lev::TxhText("txh 00000000 0001"), "");
    // Numbers of other widths do not move the text.
    EXPECT_EQ(lev::TxhText("txh 0 1 abcdefghijklmnop"), "klmnop");

    // IsTxhLine is looser than ParseTxhRange: it also accepts "txh" plus a blank further inside
    // the line. An indented or prefixed line therefore still counts as part of a run and is
    // refused with a message, instead of ending the run unnoticed.
    EXPECT_TRUE(lev::IsTxhLine("txh 1 2"));
    EXPECT_TRUE(lev::IsTxhLine("  see txh here"));
    EXPECT_FALSE(lev::IsTxhLine("txh"));
    EXPECT_FALSE(lev::IsTxhLine("TXH 1 2"));
    EXPECT_FALSE(lev::IsTxhLine("txh\t1 2"));
}

// ---- patching through the interpreter ----

const std::string kLevel = "0123456789ABCDEFGHIJ";  // 0x14 bytes

// Log lines in the case tables hold {A} and {B} because the paths exist only once a LevelRig has
// made its folder; this puts them in.
std::string Fill(std::string s, const std::string& a, const std::string& b) {
    for (auto [key, value] : {std::pair<const char*, const std::string&>{"{A}", a}, {"{B}", b}}) {
        // The search goes on behind the inserted value, so a path that itself held the key would
        // not be replaced over and over. The 3 in the replace below is the length of "{A}" and
        // "{B}".
        for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
            s.replace(at, 3, value);
    }
    return s;
}

// The inode number tells a replaced file from an untouched one even when the bytes are equal,
// since a new file renamed over the old name brings its own inode. The result is 0 when stat
// fails.
ino_t Inode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

// Two level files and a log in a scratch folder, and a session to run it.
struct LevelRig {
    // Declared first, since the paths below are built from it and members are initialised in the
    // order of declaration; it is also destroyed last, after the session.
    TempDir dir;
    test::SessionRig rig;
    const std::string a = dir / "a.lev";
    const std::string b = dir / "b.lev";
    const std::string log = dir / "edit.log";

    LevelRig() {
        // Both files start with the same content, so a patch that lands in the wrong one shows up
        // as a difference from kLevel.
        test::WriteText(a, kLevel);
        test::WriteText(b, kLevel);
        rig.session.Context.Options.WorkDir = dir.Path();
    }
    void WriteLog(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += Fill(line, a, b) + "\r\n";
        test::WriteText(log, text);
    }
    void Run(const std::vector<std::string>& lines) {
        WriteLog(lines);
        ProcessLog(rig.session, log);
    }
};

TEST(InsertLEV, EdgeCasesThroughTheInterpreter) {
    struct Case {
        const char* name;
        std::vector<std::string> log;
        std::string a, b;
    };
    const std::string F = "#Format: LEV", S = "#Source: {A}";
    const Case cases[] = {
        // Nothing after "#Source:": the file is not touched at all.
        {"log ends after source", {F, S}, kLevel, kLevel},
        // An empty run leaves the file as it is; the line is interpreted next.
        {"format line after source", {F, S, F, "#Source: {B}", "txh 00000000 0001 X"},
         kLevel, "X123456789ABCDEFGHIJ"},
        {"source line after source", {F, S, "#Source: {B}", "txh 00000002 0001 x"},
         kLevel, "01x3456789ABCDEFGHIJ"},
        // After a run, the line that ended it is interpreted, not passed over.
        {"source line after a run", {F, S, "txh 00000000 0001 a", "#Source: {B}", "txh 00000001 0001 b"},
         "a123456789ABCDEFGHIJ", "0b23456789ABCDEFGHIJ"},
        {"plain line ends the run", {F, S, "txh 00000000 0001 a", "note: done", "txh 00000001 0001 b"},
         "a123456789ABCDEFGHIJ", kLevel},
        {"txh line last, longer text", {F, S, "txh 00000002 0003 abcdef"}, "01abcdef56789ABCDEFGHIJ", kLevel},
        {"shorter text", {F, S, "txh 00000002 0005 ab"}, "01ab789ABCDEFGHIJ", kLevel},
        {"length 0 inserts", {F, S, "txh 00000005 0000 xy"}, "01234xy56789ABCDEFGHIJ", kLevel},
        {"empty text, 17 characters", {F, S, "txh 00000005 0003"}, "0123489ABCDEFGHIJ", kLevel},
        {"empty text, 18 characters", {F, S, "txh 00000005 0003 "}, "0123489ABCDEFGHIJ", kLevel},
        {"empty text, blanks only", {F, S, "txh 00000005 0003      "}, "0123489ABCDEFGHIJ", kLevel},
        {"touching ranges", {F, S, "txh 00000002 0002 ab", "txh 00000004 0003 cd"}, "01abcd789ABCDEFGHIJ", kLevel},
        {"offset 0", {F, S, "txh 00000000 0002 Z"}, "Z23456789ABCDEFGHIJ", kLevel},
        {"range reaches the end", {F, S, "txh 00000012 0002 end"}, "0123456789ABCDEFGHend", kLevel},
        {"insert at the end", {F, S, "txh 00000014 0000 !"}, "0123456789ABCDEFGHIJ!", kLevel},
        {"whole file", {F, S, "txh 00000000 0014 new"}, "new", kLevel},
        {"whole file removed", {F, S, "txh 00000000 0014"}, "", kLevel},
        {"inner and trailing blanks", {F, S, "txh 00000002 0002 a b  c   "}, "01a b  c456789ABCDEFGHIJ", kLevel},
        {"tabs and leading blanks kept", {F, S, "txh 00000002 0002   \ta\t"}, "01  \ta\t456789ABCDEFGHIJ", kLevel},
        {"lower case, insertions at one place",
         {F, S, "txh 0000000a 0001 x", "txh 0000000b 0000 y", "txh 0000000B 0000 z"},
         "0123456789xyzBCDEFGHIJ", kLevel},
        {"bytes above 127 written as they are", {F, S, "txh 00000001 0001 \xE9\xFF\x80"},
         "0\xE9\xFF\x80" "23456789ABCDEFGHIJ", kLevel},
        // Texts that give back the bytes the file holds leave it alone, also
        // when lengths shift on the way; told from texts that differ only
        // once the shift is made up, in a text or in the bytes copied after.
        {"same texts in place", {F, S, "txh 00000002 0002 23", "txh 00000013 0001 J"}, kLevel, kLevel},
        {"shifted texts, same bytes", {F, S, "txh 00000000 0001 01", "txh 00000001 0001"}, kLevel, kLevel},
        {"shifted texts, a text differs", {F, S, "txh 00000000 0001 0a", "txh 00000001 0001"},
         "0a23456789ABCDEFGHIJ", kLevel},
        {"shifted texts, copied bytes differ", {F, S, "txh 00000000 0001 01", "txh 00000003 0001"},
         "0112456789ABCDEFGHIJ", kLevel},
        {"a text that only repeats bytes", {F, S, "txh 00000000 0001 01"}, "01123456789ABCDEFGHIJ", kLevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelRig r;
        const ino_t inodeA = Inode(r.a), inodeB = Inode(r.b);
        r.Run(c.log);
        EXPECT_EQ(test::ReadText(r.a), c.a);
        EXPECT_EQ(test::ReadText(r.b), c.b);
        // A file whose content stays is left alone, not written back.
        if (c.a == kLevel) EXPECT_EQ(Inode(r.a), inodeA);
        if (c.b == kLevel) EXPECT_EQ(Inode(r.b), inodeB);
        EXPECT_EQ(test::ListFiles(r.dir.Path()), (std::vector<std::string>{"a.lev", "b.lev", "edit.log"}));

        EXPECT_FALSE(r.rig.session.Context.SourceStream);
    }
}

// The bar stands at the index of the next line over the index of the last line of the log. With 6
// lines the last index is 5, so after line index 2 it is 3 / 5 = 60. With 4 lines it is already 3
// / 3 = 100 after index 2, and the last txh line has no step of its own.
TEST(InsertLEV, ProgressFollowsTheWholeLog) {
    struct Case {
        const char* name;
        std::vector<std::string> log;
        std::vector<int> progress;
        int pumps;
    };
    const std::string F = "#Format: LEV", S = "#Source: {A}";
    const Case cases[] = {
        // 6 lines: the run ends at line index 5, so the bar goes 60, 80, 100;
        // then the interpreter adds one per line it meets.
        {"run inside the log",
         {F, S, "txh 00000000 0001 a", "txh 00000002 0001 b", "txh 00000004 0001 c", "#Format: LEV"},
         {1, 0, 0, 60, 80, 100, 101, 102},
         3 + 4},
        // The last line of the log sets no position and pumps no more.
        {"run to the end", {F, S, "txh 00000000 0001 a", "txh 00000002 0001 b"}, {1, 0, 0, 100, 101}, 2 + 2},
        // Nothing patched: the bar stays at 0 until the interpreter moves it.
        {"empty run", {F, S, F}, {1, 0, 0, 1, 2}, 3 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelRig r;
        r.Run(c.log);
        EXPECT_EQ(r.rig.surface.progressSeen, c.progress);
        EXPECT_EQ(r.rig.surface.ProgressMax(), 100);
        EXPECT_EQ(r.rig.surface.pumps, c.pumps);
        EXPECT_TRUE(r.rig.surface.results.empty());
        EXPECT_EQ(r.rig.surface.Extracted(), "Extracted: 0");
    }
}

// Called as the interpreter calls it, to see the result and the status text.
TEST(InsertLEV, ReturnsTheLineAfterTheRunAndNamesThePathInTheStatus) {
    LevelRig r;
    TSession& s = r.rig.session;
    InsertLines(s).SetText("txh 00000000 0001 a\ntxh 00000001 0001 b\n#Format: LEV\n");
    s.Context.SourceStream = std::make_unique<TFileStream>(r.a, TFileStream::Mode::ReadWriteExclusive);
    EXPECT_EQ(CallInsert(s, InsertLEV, "/elsewhere/shown.lev", 0), 2);
    EXPECT_EQ(r.rig.surface.CurrentMessage(), "Processing shown.lev...");
    s.Context.SourceStream.reset();
    EXPECT_EQ(test::ReadText(r.a), "ab23456789ABCDEFGHIJ");

    // A log of one txh line: no division by the zero span.
    InsertLines(s).SetText("txh 00000000 0002 X");
    s.Context.SourceStream = std::make_unique<TFileStream>(r.b, TFileStream::Mode::ReadWriteExclusive);
    EXPECT_EQ(CallInsert(s, InsertLEV, r.b, 0), 1);
    s.Context.SourceStream.reset();
    EXPECT_EQ(test::ReadText(r.b), "X23456789ABCDEFGHIJ");

    // first at the end of the log: nothing is read, shown or written.
    const auto messages = r.rig.surface.messages.size();
    s.Context.SourceStream = std::make_unique<TFileStream>(r.b, TFileStream::Mode::ReadWriteExclusive);
    EXPECT_EQ(CallInsert(s, InsertLEV, r.b, 1), 1);
    s.Context.SourceStream.reset();
    EXPECT_EQ(r.rig.surface.messages.size(), messages);
    EXPECT_EQ(test::ReadText(r.b), "X23456789ABCDEFGHIJ");
}

// Every text that cannot be converted is named in the one error, the first
// hundred in full and the rest counted, and the file is left as it was.
TEST(InsertLEV, NamesAHundredTextsThatCannotBeConvertedAndCountsTheRest) {
    LevelRig r;
    TSession& s = r.rig.session;
    s.Context.Options.TextsAreUtf8 = true;
    InsertLines(s).Clear();
    for (int i = 0; i < 150; ++i) InsertLines(s).Add("txh 00000000 0000 \xFF");
    s.Context.SourceStream = std::make_unique<TFileStream>(r.a, TFileStream::Mode::ReadWriteExclusive);
    const Error e = test::ThrownError([&] { CallInsert(s, InsertLEV, r.a, 0); });
    s.Context.SourceStream.reset();
    const std::string text = e.what();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100) << text;
    EXPECT_NE(text.find("a.lev: log line 1: byte 0xFF at text position 1 is not UTF-8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\na.lev: log line 100: byte 0xFF"), std::string::npos) << text;
    EXPECT_EQ(text.find("log line 101:"), std::string::npos) << text;
    EXPECT_NE(text.find("\n... and 50 more lines whose texts cannot be converted"), std::string::npos) << text;
    EXPECT_EQ(test::ReadText(r.a), kLevel);
}

// The old file stays readable through SourceStream after the new one took
// its place, and the new file keeps the old one's permissions.
TEST(InsertLEV, ReplacesTheFileInOneStepKeepingItsMode) {
    LevelRig r;
    ASSERT_EQ(::chmod(r.a.c_str(), 0640), 0);
    TSession& s = r.rig.session;
    InsertLines(s).SetText("txh 00000000 0001 new");
    s.Context.SourceStream = std::make_unique<TFileStream>(r.a, TFileStream::Mode::ReadWriteExclusive);
    CallInsert(s, InsertLEV, r.a, 0);
    std::string old(kLevel.size(), '\0');
    s.Context.SourceStream->Seek(0);
    s.Context.SourceStream->Read(old.data(), old.size());
    EXPECT_EQ(old, kLevel);
    s.Context.SourceStream.reset();
    EXPECT_EQ(test::ReadText(r.a), "new123456789ABCDEFGHIJ");
    struct stat st {};
    ASSERT_EQ(::stat(r.a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(InsertLEV, ManyEditsOverALargeFile) {
    LevelRig r;
    const test::LevelEdit edit = test::MakeLevelEdit(3 << 20, 3000, 7);
    test::WriteFile(r.a, edit.before);
    std::vector<std::string> log = {"#Format: LEV", "#Source: {A}"};
    log.insert(log.end(), edit.lines.begin(), edit.lines.end());
    r.Run(log);
    EXPECT_TRUE(test::ReadFile(r.a) == edit.after);
}

// ---- checks made before the level file is touched ----

TEST(InsertLEV, RejectsABadRunAndLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::string> run;  // the lines after "#Source:", from log line 3
        std::string message;
    };
    const std::string longLine = "txh 00000013 0002 " + std::string(100, 'x');
    const std::string kTxhForm =
        "the two numbers must have 12 hexadecimal digits in all, with one blank between them, so that the text "
        "begins at column 19 (as in \"txh 00000010 0004 text\")";
    // The cases with kTxhForm are about form, not value. In "txh 0 1" with 11 blanks and "Q", the
    // Q does stand at column 19 (7 + 11 = 18 characters before it), and "txh 0000001  0001 x" has
    // its text there too. Both are refused, because the digits themselves must fill the 12 places.
    const Case cases[] = {
        {"indented", {"  txh 00000000 0001 x"},
         "a.lev: log line 3 (\"  txh 00000000 0001 x\"): not \"txh\" followed by a hexadecimal offset and length: "
         "the line does not start with \"txh\""},
        {"text before the word", {"see txh 00000000 0001 x"},
         "a.lev: log line 3 (\"see txh 00000000 0001 x\"): not \"txh\" followed by a hexadecimal offset and length: "
         "the line does not start with \"txh\""},
        {"no blank after the word", {"txhtxh 00000000 0001 x"},
         "a.lev: log line 3 (\"txhtxh 00000000 0001 x\"): not \"txh\" followed by a hexadecimal offset and length: "
         "no blank after \"txh\""},
        {"no number", {"txh zz 0001 x"},
         "a.lev: log line 3 (\"txh zz 0001 x\"): not \"txh\" followed by a hexadecimal offset and length: "
         "no hexadecimal offset at column 5"},
        {"hexadecimal prefix", {"txh 0x000010 0001 x"},
         "a.lev: log line 3 (\"txh 0x000010 0001 x\"): not \"txh\" followed by a hexadecimal offset and length: "
         "no blank after the offset"},
        {"offset wider than 32 bits", {"txh 100000000 001 x"},
         "a.lev: log line 3 (\"txh 100000000 001 x\"): not \"txh\" followed by a hexadecimal offset and length: "
         "the offset 100000000 does not fit in 32 bits"},
        {"no length", {"txh 00000010"},
         "a.lev: log line 3 (\"txh 00000010\"): not \"txh\" followed by a hexadecimal offset and length: "
         "no length after the offset"},
        {"length runs into the text", {"txh 00000010 0004Hi"},
         "a.lev: log line 3 (\"txh 00000010 0004Hi\"): not \"txh\" followed by a hexadecimal offset and length: "
         "no blank after the length"},
        {"offsets descend", {"txh 00000005 0001 a", "txh 00000002 0001 b"},
         "a.lev: log line 4 (\"txh 00000002 0001 b\"): offsets must ascend, but offset 0x2 comes after offset 0x5 "
         "of log line 3"},
        {"ranges overlap", {"txh 00000002 0004 a", "txh 00000005 0001 b"},
         "a.lev: log line 4 (\"txh 00000005 0001 b\"): the range at 0x5 overlaps the range of log line 3, which "
         "ends at 0x6"},
        {"same offset after a non-empty range", {"txh 00000002 0001 a", "txh 00000002 0000 b"},
         "a.lev: log line 4 (\"txh 00000002 0000 b\"): the range at 0x2 overlaps the range of log line 3, which "
         "ends at 0x3"},
        {"range past the end", {"txh 00000012 0003 a"},
         "a.lev: log line 3 (\"txh 00000012 0003 a\"): the range of 0x3 bytes at 0x12 ends at 0x15, past the end "
         "of the file (0x14 bytes)"},
        {"empty range past the end", {"txh 00000015 0000 a"},
         "a.lev: log line 3 (\"txh 00000015 0000 a\"): the range of 0x0 bytes at 0x15 ends at 0x15, past the end "
         "of the file (0x14 bytes)"},
        // Offset + Length overflows 32 bits; the sum must not wrap into range.
        {"sum wraps 32 bits", {"txh FFFFFFFF 0002 a"},
         "a.lev: log line 3 (\"txh FFFFFFFF 0002 a\"): the range of 0x2 bytes at 0xFFFFFFFF ends at "
         "0x100000001, past the end of the file (0x14 bytes)"},
        // Numbers of other widths would put the text elsewhere than column 19.
        {"numbers of fewer digits", {"txh 40 17 no padding"},
         "a.lev: log line 3 (\"txh 40 17 no padding\"): " + kTxhForm},
        {"numbers of more digits", {"txh 0000000000000012 00000003 x"},
         "a.lev: log line 3 (\"txh 0000000000000012 00000003 x\"): " + kTxhForm},
        {"two blanks between the numbers", {"txh 0000001  0001 x"},
         "a.lev: log line 3 (\"txh 0000001  0001 x\"): " + kTxhForm},
        {"blanks left where digits were", {"txh 0 1" + std::string(11, ' ') + "Q"},
         "a.lev: log line 3 (\"txh 0 1           Q\"): " + kTxhForm},
        // Good lines first: the bad one still stops the run before any write.
        {"bad line after good ones",
         {"txh 00000000 0001 a", "txh 00000002 0001 b", "txh 00000004 0001 c", " txh 00000006 0001 d"},
         "a.lev: log line 6 (\" txh 00000006 0001 d\"): not \"txh\" followed by a hexadecimal offset and length: "
         "the line does not start with \"txh\""},
        {"long line shown cut", {longLine},
         ("a.lev: log line 3 (\"" + longLine.substr(0, 80) +
          "...\"): the range of 0x2 bytes at 0x13 ends at 0x15, past the end of the file (0x14 bytes)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelRig r;
        const ino_t inode = Inode(r.a);
        std::vector<std::string> log = {"#Format: LEV", "#Source: {A}"};
        log.insert(log.end(), c.run.begin(), c.run.end());
        // A valid block after the bad run, there to show whether the error ends the whole log or
        // only its own block.
        log.push_back("#Source: {B}");
        log.push_back("txh 00000000 0001 b");
        try {
            r.Run(log);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.Text(), c.message);
        }
        EXPECT_EQ(test::ReadText(r.a), kLevel);
        // The same inode means that the file was not even replaced by an equal copy: the whole run
        // is checked before a new file takes its place.
        EXPECT_EQ(Inode(r.a), inode);
        // The run ended: the next block was not reached.
        EXPECT_EQ(test::ReadText(r.b), kLevel);
        EXPECT_EQ(test::ListFiles(r.dir.Path()), (std::vector<std::string>{"a.lev", "b.lev", "edit.log"}));
        EXPECT_FALSE(r.rig.session.Context.SourceStream);
    }
}

// ---- a level block and a package block in one log ----

TEST(InsertLEV, LevelBlockThenPackageBlock) {
    // The two kinds of block write to different places: the level file is patched where it lies,
    // while the rebuilt package goes into the work folder under its own name and is read from
    // there at the end.
    LevelRig r;
    const std::string work = r.dir / "work";
    // Only the WAV folder is made. The target under PCX therefore does not exist, and that entry
    // keeps the bytes it has in the package.
    std::filesystem::create_directories(work + "/WAV");
    r.rig.session.Context.Options.WorkDir = work;
    const Bytes oldSound = test::Pattern(100, 1), newSound = test::Pattern(37, 2), title = test::Pattern(50, 3);
    test::WriteFile(r.dir / "intro.tbv", test::MakeTbv({{"SOUND1.WAV", oldSound, 5}, {"TITLE.PCX", title, 6}}));
    test::WriteFile(work + "/WAV/intro_SOUND1.WAV", newSound);
    r.Run({"#Format: LEV", "#Source: {A}", "txh 00000000 0001 a",  //
           "#Format: TBV", "#Source: " + (r.dir / "intro.tbv"), "#Target: " + work + "/WAV/intro_SOUND1.WAV",
           "#Target: " + work + "/PCX/intro_TITLE.PCX"});
    EXPECT_EQ(test::ReadText(r.a), "a123456789ABCDEFGHIJ");
    EXPECT_EQ(test::ReadFile(work + "/intro.tbv"),
              test::MakeTbv({{"SOUND1.WAV", newSound, 5}, {"TITLE.PCX", title, 6}}));
}

// ---- the command-line tool ----

// The "#Source:" path is taken relative to the working directory.
TEST(InsertLEVCli, PatchesARelativeSourceAndReportsErrors) {
    TempDir dir, scratch;
    test::WriteText(dir / "a.lev", kLevel);
    test::WriteText(dir / "ok.log", "#Format: LEV\r\n#Source: a.lev\r\ntxh 00000002 0001 two\r\n");
    ASSERT_EQ(RunCli({"insert", "--workdir", dir.Path(), dir / "ok.log"}), 0);
    EXPECT_EQ(test::ReadText(dir / "a.lev"), "01two3456789ABCDEFGHIJ");

    // The file now has 20 - 1 + 3 = 22 bytes, 0x16, so offset 0x30 lies past its end.
    test::WriteText(dir / "bad.log", "#Format: LEV\r\n#Source: a.lev\r\ntxh 00000030 0001 x\r\n");
    ASSERT_EQ(RunCli({"insert", "--workdir", dir.Path(), dir / "bad.log"}, scratch / "err.txt"), 1);
    EXPECT_NE(test::ReadText(scratch / "err.txt")
                  .find("a.lev: log line 3 (\"txh 00000030 0001 x\"): the range of 0x1 bytes at 0x30"),
              std::string::npos)
        << test::ReadText(scratch / "err.txt");
    EXPECT_EQ(test::ReadText(dir / "a.lev"), "01two3456789ABCDEFGHIJ");
    EXPECT_EQ(test::ListFiles(dir.Path()), (std::vector<std::string>{"a.lev", "bad.log", "ok.log"}));
}

// The sample in examples/ works as its comment says; each of its texts lands
// where its line puts it.
TEST(InsertLEVCli, ExampleLogPatchesTheSampleLevel) {
    TempDir dir;
    const std::string examples = std::string(SORVANE_SOURCE_DIR) + "/examples/";
    const Bytes before = test::ReadFile(examples + "sample.lev");
    // The insertion patches in place, so the sample and its log are copied and the ones in the
    // source tree stay as they are.
    test::WriteFile(dir / "sample.lev", before);
    test::WriteFile(dir / "sample_lev.log", test::ReadFile(examples + "sample_lev.log"));
    ASSERT_EQ(RunCli({"insert", "--workdir", dir.Path(), dir / "sample_lev.log"}), 0);

    TStringList log;
    log.LoadFromFile(examples + "sample_lev.log");
    // The expected file is built here from the log by plain column arithmetic, without
    // ParseTxhRange or TxhText, so an error in those cannot hide itself.
    Bytes expected;
    // copied is the offset in before up to which the old bytes are dealt with, either taken over
    // or replaced.
    std::size_t copied = 0, edits = 0;
    for (const auto& line : log.Lines()) {
        if (line.rfind("txh ", 0) != 0) continue;
        const std::size_t offset = std::stoul(line.substr(4, 8), nullptr, 16);
        const std::size_t length = std::stoul(line.substr(13, 4), nullptr, 16);
        // A line of 18 characters or fewer has no text, so its range is simply removed. Trailing
        // blanks are dropped below, as TxhText does.
        std::string text = line.size() > 18 ? line.substr(18) : "";
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // The copy below needs ascending ranges without overlap: with copied past offset, its pair
        // of iterators would be reversed.
        ASSERT_LE(copied, offset);
        expected.insert(expected.end(), before.begin() + static_cast<std::ptrdiff_t>(copied),
                        before.begin() + static_cast<std::ptrdiff_t>(offset));
        expected.insert(expected.end(), text.begin(), text.end());
        copied = offset + length;
        ++edits;
    }
    expected.insert(expected.end(), before.begin() + static_cast<std::ptrdiff_t>(copied), before.end());
    // Guards against a sample log without txh lines, for which the comparison would hold even if
    // nothing was patched.
    EXPECT_GE(edits, 3u);
    EXPECT_EQ(test::ReadFile(dir / "sample.lev"), expected);
}

// ---- killed at any moment ----

// Whole-file reads and writes in one call each: the kill test moves a few MiB
// per round, which byte-wise stream iterators make slow in sanitizer builds.
Bytes ReadWhole(const std::string& path) {
    // Opened at the end, so that tellg gives the file size; the seek to 0 must then come before
    // the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("test: cannot read " + path);
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void WriteWhole(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("test: cannot write " + path);
}

// sorvane-cli patches a level file of several MiB with thousands of lines and
// is killed at random moments; the file is always wholly old or wholly new.
TEST(InsertLEVCli, KilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    TempDir dir;
    const std::string level = dir / "big.lev", log = dir / "edit.log";
    const test::LevelEdit edit = test::MakeLevelEdit(4 << 20, 10000, 11);
    std::string text = "#Format: LEV\r\n#Source: " + level + "\r\n";
    for (const auto& line : edit.lines) text += line + "\r\n";
    test::WriteText(log, text);
    const std::vector<std::string> args = {"insert", "--workdir", dir.Path(), log};
    const std::vector<std::string> expectedFiles = {"big.lev", "edit.log"};

    // Uninterrupted runs give the new file and the typical run time.
    std::chrono::steady_clock::duration typical{};
    for (int i = 0; i < 3; ++i) {
        WriteWhole(level, edit.before);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(RunCli(args), 0);
        // The longest of the three runs, so that the random delays reach to the end of a run and
        // not just to its middle.
        typical = std::max(typical, std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(ReadWhole(level) == edit.after);
    }
    const auto typicalUs = std::chrono::duration_cast<std::chrono::microseconds>(typical).count();

    // The seed is fixed, but the upper bound comes from the measured run time, so the moments of
    // the kills still vary from one test run to the next.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<long long> delay(0, typicalUs);
    int killed = 0, finished = 0, sawOld = 0, sawNew = 0, hiddenLeft = 0;
    for (int round = 0; round < 40; ++round) {
        WriteWhole(level, edit.before);
        const pid_t pid = SpawnCli(args);
        // kill with pid 0 would signal the test's own process group, and with -1 every process it
        // may signal, so a failed spawn must stop here.
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        // The wait collects the child before the level file is read, so no writer is still at work
        // on it. Until then the pid stays reserved even if the tool has already finished, and the
        // kill above cannot hit another process.
        const int status = WaitStatus(pid);
        (WIFSIGNALED(status) ? killed : finished)++;

        const Bytes now = ReadWhole(level);
        // The size alone would not do: a file written over in part could have the right length, so
        // all bytes are compared with both states.
        const bool isOld = now == edit.before, isNew = now == edit.after;
        ASSERT_TRUE(isOld || isNew) << "round " << round << ": " << now.size() << " bytes, neither old nor new";
        (isOld ? sawOld : sawNew)++;

        // A nameless temporary file leaves nothing; only a kill between
        // naming the finished file and renaming it can leave a hidden one.
        for (const auto& name : test::ListFiles(dir.Path())) {
            if (name == "big.lev" || name == "edit.log") continue;
            // A leftover may only be a hidden file named after the level file; another name fails
            // the test.
            ASSERT_EQ(name.rfind(".big.lev.", 0), 0u) << "left behind: " << name;
            ++hiddenLeft;
            // Removed so that leftovers do not add up, and the listing at the end shows exactly
            // the level file and the log.
            std::filesystem::remove(dir / name);
        }
    }
    std::cout << "[ kill test ] typical run " << typicalUs << " us; " << killed << " killed, " << finished
              << " finished; old " << sawOld << ", new " << sawNew << "; hidden temporaries left " << hiddenLeft
              << "\n";
    // If no round was cut off, the delays were too long to test anything.
    EXPECT_GT(killed, 0);
    EXPECT_EQ(test::ListFiles(dir.Path()), expectedFiles);
}

}  // namespace
}  // namespace sorvane

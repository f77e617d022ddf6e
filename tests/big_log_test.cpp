// Logs far bigger than the memory a check or an insert may take: a level
// block of millions of txh lines is read forward, so the command line checks
// and inserts it in a child limited to a fixed address space, with the same
// bytes, line numbers and messages as for a small log.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/lev_record.h"
#include "platform/stream.h"
#include "support/fixtures.h"
#include "support/skip.h"

namespace sorvane {
namespace {

using test::TempDir;

using test::kUnderAddressSanitizer;

// The address space the command line gets: what it needs to start and run
// with its fixed buffers, far less than the logs below take when held whole
// (the 2,000,000-line one takes over 250 MiB that way).
constexpr rlim_t kLimit = rlim_t{128} << 20;
constexpr int kTexts = 2'000'000;

// The command line under test; SORVANE_TEST_CLI points these tests at
// another build (one from before logs were read forward fails them).
const char* Cli() {
    const char* other = std::getenv("SORVANE_TEST_CLI");
    return other && *other ? other : SORVANE_CLI;
}

struct TRun {
    int code = -1;
    std::string out;  // standard output and error, one after the other
};

// Runs the command line with its address space limited (none: limit 0).
TRun RunLimited(const std::vector<std::string>& args, const TempDir& dir, rlim_t limit = kLimit) {
    const std::string outPath = dir / "cli.out", errPath = dir / "cli.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (limit != 0) {
            rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_AS, &rl);
        }
        std::vector<std::string> all = {Cli()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(Cli(), argv.data());
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadText(outPath) + test::ReadText(errPath)};
}

std::string Text(int i) { return "T" + std::to_string(i); }

// A level file of `count` texts, each 8 digits after a zero byte, and the
// same file with the texts that `text` gives in their place.
struct TLevelFiles {
    std::string Old, New;
};

TLevelFiles MakeLevel(int count, std::string (*text)(int)) {
    TLevelFiles files;
    files.Old.reserve(static_cast<std::size_t>(count) * 9 + 1);
    char digits[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%08d", i);
        files.Old += '\0';
        files.Old += digits;
        files.New += '\0';
        files.New += text(i);
    }
    return files;
}

// The log of one level block that puts text(i) in place of text i, and
// then the lines of `tail`.
void WriteLog(const std::string& path, const std::string& level, int count, std::string (*text)(int),
              const std::string& tail = {}) {
    std::ofstream log(path, std::ios::binary);
    log << "#Format: LEV\r\n#Source: " << level << "\r\n";
    char head[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(head, sizeof head, "txh %08X 0008 ", static_cast<unsigned>(i) * 9 + 1);
        log << head << text(i) << "\r\n";
    }
    log << tail;
}

// What an extraction leaves beside its log for the level file: the record
// of every range and the copy of the file as extracted.
void WriteRecord(const std::string& workDir, const std::string& name, const std::string& level, int count) {
    test::WriteText(workDir + "/" + lev::PristineName(name), level);
    TMemoryStream bytes(std::vector<std::uint8_t>(level.begin(), level.end()));
    const lev::TFileMark mark = lev::MarkOf(bytes);
    std::ofstream record(workDir + "/" + lev::RecordName(name), std::ios::binary);
    record << lev::kRecordMagic << "\n";
    for (int i = 0; i < count; ++i) record << lev::RangeLine(static_cast<std::uint64_t>(i) * 9 + 1, 8);
    record << "file " << mark.Size << " " << mark.Sha256 << "\nlines " << std::string(64, '0') << "\n";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class BigLog : public ::testing::Test {
protected:
    void SetUp() override {
        if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
    }
};

// A log written by hand (no record): the offsets are those of the file as it
// stands. The old code held the whole log and its patches and ran out of
// the address space here.
TEST_F(BigLog, AHandWrittenLevelBlockIsCheckedAndInsertedInBoundedMemory) {
    TempDir dir;
    const std::string level = dir / "big.lev", log = dir / "edit.log";
    const TLevelFiles files = MakeLevel(kTexts, Text);
    test::WriteText(level, files.Old);
    WriteLog(log, level, kTexts, Text);

    const TRun checked = RunLimited({"check", "--workdir", dir.Path(), log}, dir);
    EXPECT_EQ(checked.code, 0) << checked.out;
    EXPECT_TRUE(Has(checked.out, "Check complete: the replay would succeed.")) << checked.out;
    // The note names the first ranges and counts the rest.
    EXPECT_TRUE(Has(checked.out, "2000000 ranges: 0x1 8->2, 0xA 8->2, 0x13 8->2, 0x1C 8->2, 0x25 8->2, 0x2E 8->2, "
                                 "0x37 8->2, 0x40 8->2, 0x49 8->2, 0x52 8->2, and 1999990 more; 18000000 -> "))
        << checked.out.substr(0, 2000);
    EXPECT_EQ(test::ReadText(level), files.Old);

    const TRun inserted = RunLimited({"insert", "--workdir", dir.Path(), log}, dir);
    EXPECT_EQ(inserted.code, 0) << inserted.out;
    EXPECT_TRUE(test::ReadText(level) == files.New) << "the inserted level file differs";
}

std::string Fixed(int i) { return i + 1 == kTexts ? std::string("last one") : Text(i); }
std::string Corrected(int i) { return i + 1 == kTexts ? std::string("Last One") : Text(i); }

// As extracted: the record of two million ranges is read beside the log,
// not held; a second round with one text corrected goes into the file as
// extracted again and gives the bytes one insert of the final log gives.
TEST_F(BigLog, AnExtractedLevelBlockGoesBackTwiceInBoundedMemory) {
    TempDir dir;
    const std::string level = dir / "big.lev", log = dir / "result.log";
    const TLevelFiles first = MakeLevel(kTexts, Fixed);
    test::WriteText(level, first.Old);
    WriteRecord(dir.Path(), "big.lev", first.Old, kTexts);
    WriteLog(log, level, kTexts, Fixed);

    const TRun looked = RunLimited({"check", "--workdir", dir.Path(), log}, dir);
    EXPECT_TRUE(Has(looked.out, "(into the file as extracted)")) << looked.out.substr(0, 2000);
    const TRun one = RunLimited({"insert", "--workdir", dir.Path(), log}, dir);
    ASSERT_EQ(one.code, 0) << one.out;
    EXPECT_TRUE(test::ReadText(level) == first.New) << "the first insert differs";

    WriteLog(log, level, kTexts, Corrected);
    const TRun checked = RunLimited({"check", "--workdir", dir.Path(), log}, dir);
    EXPECT_EQ(checked.code, 0) << checked.out;
    const TRun two = RunLimited({"insert", "--workdir", dir.Path(), log}, dir);
    ASSERT_EQ(two.code, 0) << two.out;
    EXPECT_TRUE(test::ReadText(level) == MakeLevel(kTexts, Corrected).New) << "the second insert differs";
    // The record keeps every range and now knows both files insertion wrote.
    const std::string record = test::ReadText(dir / "big.lev.sorvane");
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), kTexts + 5);
    EXPECT_TRUE(Has(record, "\nr 112A878 8\nfile 18000000 ")) << record.substr(record.size() - 400);
}

// The line numbers of messages about the last lines of a big log are those
// of the lines, and nothing is changed.
TEST_F(BigLog, MessagesAtTheFarEndNameTheirLines) {
    TempDir dir;
    const std::string level = dir / "big.lev", log = dir / "edit.log";
    const TLevelFiles files = MakeLevel(kTexts, Text);
    test::WriteText(level, files.Old);
    struct TCase {
        const char* name;
        std::string tail;
        std::vector<std::string> options;
        std::string said;
    };
    const std::vector<TCase> cases = {
        {"overlapping range", "txh 00000002 0001 x\r\n", {},
         "big.lev: log line " + std::to_string(kTexts + 3) +
             " (\"txh 00000002 0001 x\"): offsets must ascend, but offset 0x2 comes after offset 0x112A878 of log "
             "line " + std::to_string(kTexts + 2)},
        {"text that is no UTF-8", "txh 0112A880 0000 \xFF\r\n", {"--text-encoding", "utf-8"},
         "edit.log line " + std::to_string(kTexts + 3) + ": byte 0xFF at text position 1 is not UTF-8"},
        {"format name in lower case", "#format: lev\r\n#Format: lev\r\n", {},
         "edit.log line " + std::to_string(kTexts + 4) + ": unknown format 'lev'; format names are upper case: LEV"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLog(log, level, kTexts, Text, c.tail);
        for (const char* command : {"check", "insert"}) {
            std::vector<std::string> args = {command, "--workdir", dir.Path()};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(log);
            const TRun run = RunLimited(args, dir);
            EXPECT_TRUE(Has(run.out, c.said)) << command << ": " << run.out.substr(0, 3000);
        }
        if (std::string(c.name) != "format name in lower case") EXPECT_TRUE(test::ReadText(level) == files.Old);
    }
}

std::string NoUtf8(int) { return "\xFF"; }

// Every text that cannot be converted is named, up to a hundred; the rest
// are counted: by the texts' check before a run, and by the level inserter
// in its one error.
TEST_F(BigLog, TextsThatCannotBeConvertedAreNamedUpToAHundred) {
    TempDir dir;
    const std::string level = dir / "big.lev", log = dir / "edit.log";
    const TLevelFiles files = MakeLevel(1000, Text);
    test::WriteText(level, files.Old);
    WriteLog(log, level, 1000, NoUtf8);
    for (const char* command : {"check", "insert"}) {
        SCOPED_TRACE(command);
        const TRun run = RunLimited({command, "--workdir", dir.Path(), "--text-encoding", "utf-8", log}, dir);
        EXPECT_NE(run.code, 0);
        EXPECT_TRUE(Has(run.out, "edit.log line 3: byte 0xFF at text position 1 is not UTF-8")) << run.out;
        EXPECT_TRUE(Has(run.out, "edit.log line 102: byte 0xFF")) << run.out;
        EXPECT_FALSE(Has(run.out, "edit.log line 103: byte 0xFF")) << run.out;
        EXPECT_TRUE(Has(run.out, "... and 900 more lines of edit.log whose texts cannot be converted")) << run.out;
    }
    EXPECT_EQ(test::ReadText(level), files.Old);
}

// Up to 20 ranges the note lists each one; past that the first ten and a count.
TEST(LevelNote, ListsEveryRangeOfASmallBlockAndCountsTheRestOfABigOne) {
    for (const int count : {20, 21}) {
        SCOPED_TRACE(count);
        TempDir dir;
        const std::string level = dir / "l.lev", log = dir / "edit.log";
        test::WriteText(level, MakeLevel(count, Text).Old);
        WriteLog(log, level, count, Text);
        const TRun run = RunLimited({"check", "--workdir", dir.Path(), log}, dir, 0);
        EXPECT_EQ(run.code, 0) << run.out;
        const std::string tenth = "0x52 8->2, ";
        if (count == 20)
            EXPECT_TRUE(Has(run.out, tenth + "0x5B 8->3, 0x64 8->3, 0x6D 8->3, 0x76 8->3, 0x7F 8->3, 0x88 8->3, "
                                             "0x91 8->3, 0x9A 8->3, 0xA3 8->3, 0xAC 8->3; 180 -> "))
                << run.out;
        else
            EXPECT_TRUE(Has(run.out, "21 ranges: 0x1 8->2, 0xA 8->2, 0x13 8->2, 0x1C 8->2, 0x25 8->2, 0x2E 8->2, "
                                     "0x37 8->2, 0x40 8->2, 0x49 8->2, " + tenth + "and 11 more; 189 -> "))
                << run.out;
    }
}

}  // namespace
}  // namespace sorvane

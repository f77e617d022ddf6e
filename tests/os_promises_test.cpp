// The promises of the operating-system layer that hold the same on Linux and
// Windows (replacement while read, long and non-ASCII paths, a killed rebuild
// leaving the old or the new file), and the ones only Windows has (share
// modes of other programs, reparse points, Ctrl+Break), built and run on both
// systems; a test that cannot hold on one skips with the reason.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/os.h"
#include "platform/path.h"
#include "platform/stream.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace sorvane {
namespace {

using test::Bytes;

#ifdef _WIN32
// On Windows wchar_t holds one UTF-16 unit, so the units are copied one to one, surrogate pairs
// included.
std::wstring Wide(const std::string& p) {
    const std::u16string u = path::ToUtf16(p);
    return std::wstring(u.begin(), u.end());
}
#endif

// Replaces target with bytes through the one-step replacement.
bool Replace(const std::string& target, const Bytes& bytes, std::string* why) {
    // The new bytes go to a temporary file beside the target and take its name only at the commit.
    // Until then the target is untouched, and every failure after the creation discards the
    // temporary file.
    os::TempFile temp;
    if (!os::CreateTempBeside(target, &temp, why)) return false;
    // A short write counts as a failure too, because committing it would put a truncated file in
    // place. The reason is not filled in on this path.
    if (os::WriteAt(temp.handle, bytes.data(), bytes.size(), 0) != static_cast<std::int64_t>(bytes.size())) {
        os::DiscardTemp(temp);
        return false;
    }
    if (os::CommitTemp(temp, target, os::ReplaceKind::InPlace, why)) return true;
    os::DiscardTemp(temp);
    return false;
}

TEST(OsPromises, ReplacementTakesThePlaceOfAFileOurReaderHolds) {
    test::TempDir dir;
    const std::string target = dir / "a.tbb";
    test::WriteFile(target, Bytes(1000, 1));
    // Opened before the replacement and kept open through it; the first read comes only
    // afterwards.
    TFileStream reader(target, TFileStream::Mode::Read);
    std::string why;
    const bool replaced = Replace(target, Bytes(10, 2), &why);
#ifdef _WIN32
    // Only this one reason leads to a skip. A failure for any other cause goes on to the assertion
    // below and is reported.
    if (!replaced && why.find("another program holds the file") != std::string::npos)
        GTEST_SKIP() << "this system cannot rename over an open file (Wine; Windows 10 1809 and later on NTFS can): "
                     << why;
#endif
    ASSERT_TRUE(replaced) << why;
    // The reader goes on with the old bytes; the name has the new ones.
    Bytes old(1000);
    reader.Read(old.data(), old.size());
    EXPECT_EQ(old, Bytes(1000, 1));
    EXPECT_EQ(test::ReadFile(target), Bytes(10, 2));
    EXPECT_EQ(test::VisibleEntries(dir.Path()), std::vector<std::string>{"a.tbb"});
    std::vector<std::string> all;
    // The folder is listed directly as well, so that a temporary file left behind shows even if
    // VisibleEntries passes over it.
    ASSERT_TRUE(os::ListFolder(dir.Path(), &all));
    EXPECT_EQ(all, std::vector<std::string>{"a.tbb"});
}

TEST(OsPromises, AFileAnotherProgramHoldsIsNotReplacedAndNothingIsLeft) {
#ifndef _WIN32
    GTEST_SKIP() << "POSIX has no share modes: a rename over a file another program holds always succeeds";
#else
    test::TempDir dir;
    const std::string target = dir / "a.lev";
    test::WriteFile(target, Bytes(100, 1));
    // As an editor that opens without sharing deletion does.
    HANDLE held = ::CreateFileW(Wide(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string why;
    // The outcome is kept in why while the handle is closed, so the file can be read again by the
    // checks that follow.
    EXPECT_FALSE(Replace(target, Bytes(10, 2), &why));
    ::CloseHandle(held);
    EXPECT_NE(why.find("another program holds the file"), std::string::npos) << why;
    EXPECT_EQ(test::ReadFile(target), Bytes(100, 1));
    std::vector<std::string> all;
    ASSERT_TRUE(os::ListFolder(dir.Path(), &all));
    EXPECT_EQ(all, std::vector<std::string>{"a.lev"});
    // Our own exclusive opening shuts the other program out in turn.
    TFileStream mine(target, TFileStream::Mode::ReadWriteExclusive);
    // This opening shares both reading and writing, so it does not itself conflict with the access
    // our stream has; only the exclusive mode of that stream can refuse it.
    HANDLE other = ::CreateFileW(Wide(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    // The expectation above does not end the test, so a handle that was opened after all still has
    // to be closed.
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
#endif
}

TEST(OsPromises, SymbolicLinksAndJunctionsAreLinks) {
#ifndef _WIN32
    GTEST_SKIP() << "links on POSIX are tested by output_links_test and earlier_work_test";
#else
    test::TempDir dir;
    ASSERT_TRUE(fs::CreateDir(dir / "real"));
    const std::string link = dir / "TXT";
    // The extra flag lets an account without the privilege create links when developer mode is on;
    // otherwise the call fails and the test is skipped.
    if (!::CreateSymbolicLinkW(Wide(link).c_str(), Wide(dir / "real").c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "this system makes no symbolic link here (error " << ::GetLastError()
                     << "; Windows without developer mode)";
    const DWORD attributes = ::GetFileAttributesW(Wide(link).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "the link made is no reparse point the system shows (Wine makes Unix links)";
    // The link leads to a real folder, yet each call must stop at the link itself: it is
    // classified as a link, refused as an output folder, not opened and not listed.
    EXPECT_EQ(os::KindAt(link), os::EntryKind::Link);
    EXPECT_THROW(fs::MakeOutputFolder(link), Error);
    EXPECT_EQ(os::OpenFolder(link), os::kInvalidHandle);
    std::vector<std::string> names;
    EXPECT_FALSE(os::ListFolder(link, &names));
    // An output at a file link replaces the link; the file it led to stays.
    test::WriteFile(dir / "real" + fs::kSep + "x.bin", Bytes(5, 5));
    const std::string fileLink = dir / "out.bin";
    ASSERT_TRUE(::CreateSymbolicLinkW(Wide(fileLink).c_str(), Wide(dir / "real" + fs::kSep + "x.bin").c_str(),
                                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
    {
        // The inner block ends the stream's life before the checks, so they see the finished file.
        TFileStream out(fileLink, TFileStream::Mode::Create);
        out.Write("new", 3);
    }
    // Had the write followed the link, these five bytes would now be "new".
    EXPECT_EQ(test::ReadFile(dir / "real" + fs::kSep + "x.bin"), Bytes(5, 5));
    EXPECT_EQ(os::KindAt(fileLink), os::EntryKind::File);
#endif
}

// Paths longer than Windows' old 260-character limit, and names outside
// ASCII, reach the file system as given.
TEST(OsPromises, LongAndNonAsciiWorkingFolders) {
    test::TempDir game, base;
    // The name holds the single byte C2, which is not UTF-8. On disk it appears as C3 82, the
    // UTF-8 form of the character U+00C2, and the rebuild must turn it back into one byte.
    test::WriteFile(game / "p.tbv", test::MakeTbv({{"CH\xC2TEAU.TXT", {1, 2}}, {"A.TXT", {3}}}));
    // The literal is split after A9 because the e that follows is a hexadecimal digit and would be
    // read as part of the escape.
    std::string work = base / "Donn\xC3\xA9" "es \xE2\x82\xAC";
    while (work.size() < 300) work += fs::kSep + std::string(40, 'd');
    ASSERT_EQ(test::RunCli({"extract", "--workdir", work, game / "p.tbv"}), 0);
    std::vector<std::string> names;
    ASSERT_TRUE(os::ListFolder(work + fs::kSep + "TXT", &names));
    // ListFolder promises no order here, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"p_A.TXT", "p_CH\xC3\x82TEAU.TXT"}));
    std::vector<std::string> top;
    ASSERT_TRUE(os::ListFolder(base.Path(), &top));
    // One entry with its exact name shows that the accented letter and the euro sign arrived
    // unchanged and that no second folder was made under another spelling.
    EXPECT_EQ(top, std::vector<std::string>{"Donn\xC3\xA9" "es \xE2\x82\xAC"});
    // And back: the rebuilt package is the original.
    ASSERT_EQ(test::RunCli({"insert", "--workdir", work, work + fs::kSep + "result.log"}), 0);
    TFileStream rebuilt(work + fs::kSep + "p.tbv", TFileStream::Mode::Read);
    Bytes bytes(rebuilt.Size());
    rebuilt.Read(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, test::ReadFile(game / "p.tbv"));
}

TEST(OsPromises, KilledRebuildLeavesTheOldOrTheNewPackage) {
    test::TempDir game, base;
    const std::string source = game / "big.tbv";
    const std::string work = base / "work";
    std::vector<test::TbvMember> members;
    // Forty members of about 64 KB make some 2.6 MB, so a rebuild takes long enough for a kill to
    // land inside it.
    for (std::uint32_t i = 0; i < 40; ++i) members.push_back({"M" + std::to_string(i) + ".DAT", test::Pattern(65536 + i, i), i});
    const Bytes original = test::MakeTbv(members);
    test::WriteFile(source, original);
    ASSERT_EQ(test::RunCli({"extract", "--workdir", work, source}), 0);
    // One member is edited so that the rebuild really produces a new package and not a copy of the
    // source.
    test::WriteFile(work + fs::kSep + "DAT" + fs::kSep + "big_M7.DAT", test::Pattern(100000, 77));
    const std::vector<std::string> insert = {"insert", "--workdir", work, work + fs::kSep + "result.log"};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(test::RunCli(insert), 0);
    // The length of one complete run sets the range of the random delays, so kills fall between
    // its start and about its end on fast and slow machines alike.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const std::string out = work + fs::kSep + "big.tbv";
    const Bytes rebuilt = test::ReadFile(out);
    const Bytes older = test::Pattern(4321, 5);
    // Taken after a complete rebuild. The same listing after every kill means that no visible
    // leftover was added.
    const auto entries = test::VisibleEntries(work);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<long> delay(0, took.count());
    for (int round = 0; round < 6; ++round) {
        // The old content is put back each round, since an earlier round may have finished its
        // replacement.
        test::WriteFile(out, older);
        const test::ChildId child = test::SpawnCli(insert);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        test::KillChild(child);
        // The child must have ended before the file is read, or it could still be changing it.
        test::WaitStatus(child);
        const Bytes now = test::ReadFile(out);
        // A file of mixed or partial content matches neither and ends the test, giving the round
        // and its size.
        ASSERT_TRUE(now == older || now == rebuilt) << "round " << round << ": " << now.size() << " bytes";
        EXPECT_EQ(test::VisibleEntries(work), entries) << "round " << round;
    }
}

TEST(OsPromises, CtrlCStopsTheRunLikeStop) {
#ifndef _WIN32
    GTEST_SKIP() << "Ctrl+C on POSIX is tested by cli_interrupt_test";
#else
    test::TempDir game, work, scratch;
    // Few frames: Wine makes files in one folder in quadratic time.
    const std::string a = test::WriteSmallFrames(game / "a.tbb", 3), b = test::WriteSmallFrames(game / "b.tbb", 3000);
    const test::ChildId child =
        test::SpawnCliInConsole({"extract", "--workdir", work.Path(), a, b}, scratch / "err", scratch / "out");
    ASSERT_GT(child, 0);
    // The sixth frame of b.tbb shows that a.tbb is done and that the second item, with its 3000
    // frames, is still under way.
    const std::string fifth = work / "b.tbb" + fs::kSep + "Frame_5.bmp";
    // Polling stops after 60 seconds, so a child that fails early cannot hang the test; the
    // assertion after the loop then reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::Exists(fifth) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::Exists(fifth));
    std::string why;
    // If the interrupt cannot be sent, the child is killed and waited for first, so that it does
    // not go on writing into folders the test is about to drop.
    if (!test::InterruptChild(child, &why)) {
        test::KillChild(child);
        test::WaitStatus(child);
        GTEST_SKIP() << why;
    }
    const int code = test::ExitCode(child);
    const std::string out = test::ReadText(scratch / "out");
    // 130 is 128 plus 2, the number of SIGINT, as shells report a run ended by Ctrl+C.
    EXPECT_EQ(code, 130) << out << test::ReadText(scratch / "err");
    const std::string log = test::ReadText(work / "result.log");
    // The unfinished item must not appear in the log, while the finished one is counted in the
    // closing line as 1 of 2.
    EXPECT_EQ(log.find("b.tbb"), std::string::npos) << log;
    EXPECT_NE(out.find("Stopped: 1 of 2 items done."), std::string::npos) << out;
#endif
}

}  // namespace
}  // namespace sorvane

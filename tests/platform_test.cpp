// Byte streams, text storage and the one-step file replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/textfile.h"
#include "support/skip.h"
#include "support/fixtures.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TempDir;

// The fault the platform layer's test hooks act out; nullptr for none.
void SetTestFault(const char* fault) {
#ifdef _WIN32
    _putenv_s("SORVANE_TEST_FAULT", fault ? fault : "");
#else
    if (fault) ::setenv("SORVANE_TEST_FAULT", fault, 1);
    else ::unsetenv("SORVANE_TEST_FAULT");
#endif
}

TEST(FileStream, ReadPastEndNamesFileOffsetAndSize) {
    TempDir dir;
    test::WriteFile(dir / "a.bin", Bytes(10, 7));
    TFileStream f(dir / "a.bin", TFileStream::Mode::Read);
    f.Seek(8);
    char buf[4];
    const Error e = test::ThrownError([&] { f.Read(buf, 4); });
    EXPECT_EQ(e.Text(), "Stream read error");
    EXPECT_NE(e.Detail().find("a.bin"), std::string::npos);
    EXPECT_NE(e.Detail().find("4 bytes wanted at offset 8"), std::string::npos) << e.Detail();
    EXPECT_NE(e.Detail().find("holds 10"), std::string::npos) << e.Detail();
    EXPECT_EQ(f.Position(), 8u);
}

TEST(FileStream, OpenAndCreateFailuresUsePlatformTexts) {
    TempDir dir;
    try {
        TFileStream f(dir / "missing", TFileStream::Mode::Read);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Cannot open file " + (dir / "missing"));
    }
    try {
        TFileStream f(dir / "no/such/dir/x", TFileStream::Mode::Create);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Cannot create file " + (dir / "no/such/dir/x"));
    }
}

TEST(FileStream, FolderIsNoFileToOpen) {
    TempDir dir;
    try {
        TFileStream f(dir.Path(), TFileStream::Mode::Read);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Cannot open file " + dir.Path());
        EXPECT_EQ(e.Detail(), "it is a folder");
    }
}

// A file read once (a member file of a rebuild): whatever its size against
// the first read, it reads back whole with its exact size, whether its first
// bytes were read at the opening or not; nothing there gives nullptr; a
// folder or FIFO is refused as by the plain opening, without waiting.
TEST(FileStream, FileReadOnceReadsBackWholeAtEverySize) {
    TempDir dir;
    for (const std::size_t size : {0u, 1u, 4096u, 65535u, 65536u, 65537u, 300000u}) {
        const Bytes bytes = test::Pattern(size, static_cast<std::uint32_t>(size));
        test::WriteFile(dir / "m.dat", bytes);
        for (const bool readFirst : {true, false}) {
            const auto f = TFileStream::OpenToReadOnce(dir / "m.dat", readFirst);
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(f->Size(), size) << size << " " << readFirst;
            TMemoryStream copy;
            copy.CopyFrom(*f, size);
            EXPECT_EQ(copy.Bytes(), bytes) << size << " " << readFirst;
            std::uint8_t more;
            EXPECT_EQ(f->ReadSome(&more, 1), 0u);
        }
    }
    EXPECT_EQ(TFileStream::OpenToReadOnce(dir / "none.dat", true), nullptr);
    const Error folder = test::ThrownError([&] { TFileStream::OpenToReadOnce(dir.Path(), true); });
    EXPECT_EQ(folder.Text(), "Cannot open file " + dir.Path());
    EXPECT_EQ(folder.Detail(), "it is a folder");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "fifo.dat").c_str(), 0644), 0);
    for (const bool readFirst : {true, false}) {
        const Error fifo = test::ThrownError([&] { TFileStream::OpenToReadOnce(dir / "fifo.dat", readFirst); });
        EXPECT_EQ(fifo.Detail(), "it is a FIFO, not a regular file");
    }
#endif
}

#ifndef _WIN32
// Reading a member file leaves its access time as it was (which would
// otherwise be written back to disk for every member file of a rebuild).
TEST(FileStream, FileReadOnceLeavesItsAccessTime) {
    TempDir dir;
    const std::string path = dir / "m.dat";
    test::WriteFile(path, test::Pattern(100, 1));
    // An access time before the modification time: a plain read updates it
    // even where times are only kept relatively.
    auto setOld = [&] {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const timespec times[2] = {{st.st_mtim.tv_sec - 100, 0}, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    auto accessTime = [&] {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_atim.tv_sec;
    };
    setOld();
    const auto before = accessTime();
    {
        TFileStream plain(path, TFileStream::Mode::Read);
        std::uint8_t b[100];
        plain.Read(b, sizeof b);
    }
    if (accessTime() == before) GTEST_SKIP() << "this file system keeps no access times";
    setOld();
    {
        const auto once = TFileStream::OpenToReadOnce(path, true);
        ASSERT_NE(once, nullptr);
        std::uint8_t b[100];
        once->Read(b, sizeof b);
    }
    EXPECT_EQ(accessTime(), before);
}
#endif

TEST(FileStream, ExclusiveOpeningShutsOutEveryOtherOpening) {
    TempDir dir;
    test::WriteFile(dir / "s.tbv", Bytes{1, 2, 3});
    TFileStream held(dir / "s.tbv", TFileStream::Mode::ReadWriteExclusive);
    EXPECT_THROW(TFileStream(dir / "s.tbv", TFileStream::Mode::ReadWriteExclusive), Error);
    EXPECT_THROW(TFileStream(dir / "s.tbv", TFileStream::Mode::Read), Error);
    EXPECT_THROW(TFileStream(dir / "s.tbv", TFileStream::Mode::CreateGuarded), Error);
    // The guarded creation left the held file alone.
    EXPECT_EQ(held.Size(), 3u);
    held.Close();
    EXPECT_EQ(test::ReadFile(dir / "s.tbv"), (Bytes{1, 2, 3}));
    TFileStream again(dir / "s.tbv", TFileStream::Mode::ReadWriteExclusive);
}

#ifndef _WIN32
// In a child process: a write past a file size limit, whose error is printed.
[[noreturn]] void WritePastSizeLimit(const std::string& path) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1000;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        TFileStream f(path, TFileStream::Mode::Create);
        const Bytes bytes(300000, 7);
        f.Write(bytes.data(), bytes.size());
        f.Close();
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(0);
    }
    std::_Exit(1);
}

// A write the system refuses says why (here a file size limit; a full disk
// says "No space left on device" the same way).
TEST(FileStreamDeathTest, WriteErrorCarriesTheSystemsReason) {
    TempDir dir;
    EXPECT_EXIT(WritePastSizeLimit(dir / "big"), ::testing::ExitedWithCode(0),
                "Stream write error .*big: 300000 bytes at offset 0: File too large");
}
#endif

TEST(FileStream, MixedSmallAndLargeWritesReadBackAndCopyExactCounts) {
    TempDir dir;
    const Bytes big = test::Pattern(300000, 3);
    {
        TFileStream f(dir / "out", TFileStream::Mode::Create);
        f.WriteU32(0x11223344);
        f.Write(big.data(), big.size());
        f.Seek(2);
        f.WriteU16(0xBEEF);
        f.Close();
    }
    TFileStream f(dir / "out", TFileStream::Mode::Read);
    ASSERT_EQ(f.Size(), 4 + big.size());
    EXPECT_EQ(f.ReadU32(), 0xBEEF3344u);

    TMemoryStream m;
    m.CopyFrom(f, 0);
    EXPECT_EQ(m.Size(), 0u);
    m.CopyFrom(f, big.size());
    EXPECT_EQ(m.Bytes(), big);
    f.Seek(10);
    EXPECT_THROW(m.CopyFrom(f, big.size()), Error);  // one byte more than is there
}

TEST(FileStream, SetSizeCutsAndExtends) {
    TempDir dir;
    test::WriteFile(dir / "f", Bytes{1, 2, 3, 4, 5});
    {
        TFileStream f(dir / "f", TFileStream::Mode::ReadWriteExclusive);
        f.SetSize(2);
        f.Seek(f.Size());
        f.WriteU8(9);
        f.SetSize(5);
    }
    EXPECT_EQ(test::ReadFile(dir / "f"), (Bytes{1, 2, 9, 0, 0}));
}

TEST(ReplacementFile, TargetKeepsOldBytesUntilCommitAndNothingIsLeftBehind) {
    TempDir dir;
    test::WriteFile(dir / "font.tbf", Bytes{1, 1, 1});
    {
        TReplacementFile r(dir / "font.tbf");
        r.Stream().Write(std::string("new bytes"));
        EXPECT_EQ(test::ReadFile(dir / "font.tbf"), (Bytes{1, 1, 1}));
        // destroyed uncommitted, as on an error
    }
    EXPECT_EQ(test::ListFiles(dir.Path()), std::vector<std::string>{"font.tbf"});
    EXPECT_EQ(test::ReadFile(dir / "font.tbf"), (Bytes{1, 1, 1}));
    {
        TReplacementFile r(dir / "font.tbf");
        r.Stream().Write(std::string("new"));
        r.Commit();
    }
    EXPECT_EQ(test::ReadText(dir / "font.tbf"), "new");
    EXPECT_EQ(test::ListFiles(dir.Path()), std::vector<std::string>{"font.tbf"});
}

// A replacement hands its bytes to the disk in steps while it is written;
// small and large writes across those steps, and a rewrite of bytes before
// the last step, all arrive.
TEST(ReplacementFile, LongFileWrittenInStepsArrivesWhole) {
    TempDir dir;
    test::WriteFile(dir / "big.tbv", Bytes{1});
    const Bytes block = test::Pattern(3 << 20, 4);
    Bytes expected;
    {
        TReplacementFile r(dir / "big.tbv");
        TStream& out = r.Stream();
        for (int k = 0; k < 8; ++k) {
            out.Write(block.data(), block.size());
            expected.insert(expected.end(), block.begin(), block.end());
            for (int i = 0; i < 1000; ++i) {
                out.WriteU8(static_cast<std::uint8_t>(i));
                expected.push_back(static_cast<std::uint8_t>(i));
            }
        }
        out.Seek(41);
        out.WriteU32(0xA1B2C3D4);
        expected[41] = 0xD4, expected[42] = 0xC3, expected[43] = 0xB2, expected[44] = 0xA1;
        r.Commit();
    }
    EXPECT_EQ(test::ReadFile(dir / "big.tbv"), expected);
    EXPECT_EQ(test::ListFiles(dir.Path()), std::vector<std::string>{"big.tbv"});
}

// Past 64 MiB a replacement is also made durable on a second thread while it
// grows. The new bytes arrive whole; a replacement dropped while that flush
// may still run leaves nothing; a flush that fails fails the commit, since the
// system reports a lost write only once, and the old file stays.
TEST(ReplacementFile, BackgroundFlushOfALongFileJoinsTheCommit) {
    enum class End { Commit, Drop, FlushFails };
    for (const End end : {End::Commit, End::Drop, End::FlushFails}) {
        SCOPED_TRACE(static_cast<int>(end));
        TempDir dir;
        test::WriteFile(dir / "big.tbv", Bytes{1});
        const Bytes block = test::Pattern(5 << 20, 9);
        if (end == End::FlushFails) SetTestFault("flush-fails");
        std::string failure;
        {
            TReplacementFile r(dir / "big.tbv");
            for (int k = 0; k < 15; ++k) r.Stream().Write(block.data(), block.size());
            r.Stream().Write(std::string("tail"));
            try {
                if (end != End::Drop) r.Commit();
            } catch (const Error& e) {
                failure = e.Text() + ": " + e.Detail();
            }
        }
        SetTestFault(nullptr);
        EXPECT_EQ(test::ListFiles(dir.Path()), std::vector<std::string>{"big.tbv"});
        const Bytes now = test::ReadFile(dir / "big.tbv");
        if (end == End::Commit) {
            EXPECT_EQ(failure, "");
            ASSERT_EQ(now.size(), 15 * block.size() + 4);
            EXPECT_TRUE(std::equal(block.begin(), block.end(), now.begin() + 14 * block.size()));
            EXPECT_EQ(std::string(now.end() - 4, now.end()), "tail");
        } else {
            EXPECT_EQ(now, Bytes{1});
        }
        if (end == End::FlushFails) {
            EXPECT_EQ(failure.rfind("Cannot create file " + (dir / "big.tbv"), 0), 0u) << failure;
            EXPECT_NE(failure.find("Input/output error"), std::string::npos) << failure;
        }
    }
}

TEST(ReplacementFile, LinkedFileIsReplacedWhereItLiesAndTheLinkStays) {
    SORVANE_SKIP_ON_WINDOWS("plants symbolic links with std::filesystem, which Wine cannot make");
    TempDir dir;
    fs::CreateDir(dir / "real");
    test::WriteFile(dir / "real/level.lev", Bytes{1});
    std::filesystem::create_symlink("real/level.lev", dir / "link.lev");
    {
        TReplacementFile r(dir / "link.lev");
        r.Stream().Write(std::string("new"));
        r.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.lev"));
    EXPECT_EQ(test::ReadText(dir / "real/level.lev"), "new");
    EXPECT_EQ(test::ListFiles(dir / "real"), std::vector<std::string>{"level.lev"});
}

struct TextCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextStorage : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextStorage, SplitsLinesAsStored) {
    TempDir dir;
    test::WriteText(dir / "t.log", GetParam().text);
    TStringList list;
    list.LoadFromFile(dir / "t.log");
    EXPECT_EQ(list.Lines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextStorage,
    ::testing::Values(TextCase{"crlf", "a\r\nb\r\n", {"a", "b"}},
                      TextCase{"no_final_end", "a\r\nb", {"a", "b"}},
                      TextCase{"lone_lf", "a\nb\n", {"a", "b"}},
                      TextCase{"lone_cr", "a\rb\r", {"a", "b"}},
                      TextCase{"mixed", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
                      TextCase{"empty_middle", "a\r\n\r\nb\r\n", {"a", "", "b"}},
                      TextCase{"cr_cr_lf", "a\r\r\nb", {"a", "", "b"}},
                      TextCase{"zero_byte", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
                      TextCase{"empty", "", {}},
                      TextCase{"only_end", "\r\n", {""}},
                      TextCase{"high_bytes", "\xC4\xE9\r\n", {"\xC4\xE9"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextStorage, SavesEveryLineWithCrLfAndEmptyListAsEmptyFile) {
    TempDir dir;
    TStringList list;
    list.SaveToFile(dir / "empty.lst");
    EXPECT_EQ(test::ReadText(dir / "empty.lst"), "");
    list.Add("C:\\work\\result.log");
    list.Add("");
    list.Add("x y");
    list.SaveToFile(dir / "p.lst");
    EXPECT_EQ(test::ReadText(dir / "p.lst"), "C:\\work\\result.log\r\n\r\nx y\r\n");
    TStringList back;
    back.LoadFromFile(dir / "p.lst");
    EXPECT_EQ(back.Lines(), list.Lines());
}

TEST(TextStorage, IndexOutsideListUsesPlatformText) {
    TStringList list;
    list.Add("one");
    try {
        list.Get(1);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "List index out of bounds (1)");
    }
    EXPECT_THROW(list.Get(-1), Error);
}

TEST(Paths, FileNameAndFolderParts) {
    EXPECT_EQ(fs::FileNamePart("/a/b/c.tbv"), "c.tbv");
    EXPECT_EQ(fs::FileNamePart("c.tbv"), "c.tbv");
    EXPECT_EQ(fs::FileNamePart("/a/b/"), "");
    EXPECT_EQ(fs::FolderPart("/a/b/c.tbv"), "/a/b/");
    EXPECT_EQ(fs::FolderPart("c.tbv"), "");
}

}  // namespace
}  // namespace sorvane

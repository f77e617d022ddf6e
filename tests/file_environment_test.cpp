// The files around a run: special files, full disks, other file systems,
// ownership, hard links, an unusable working directory, leftovers of a kill,
// and paths with ".." after a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/textfile.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/tbb_gen.h"
#include "support/tbf_gen.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

namespace stdfs = std::filesystem;
using test::Bytes;
using test::TempDir;

// A small tmpfs, unmounted at the end; skips the test where mounting is not allowed.
class Tmpfs {
public:
    // The mount point must exist before mount() is called, so the folder is made first. The size
    // ends up in the option string, for example "size=64k". A failed mount throws nothing: it only
    // leaves mounted_ false, and the folder stays an ordinary one, so a test must ask Mounted()
    // before relying on the size limit or on a second file system.
    Tmpfs(const std::string& at, const char* size) : at_(at) {
        stdfs::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~Tmpfs() {
        // MNT_DETACH takes the mount out of the tree at once even if something still has a file
        // open on it. The tests declare their Tmpfs after the TempDir it sits in, so it is
        // destroyed first and the folder is no longer a mount point when the TempDir goes.
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

// Builds the smallest level log: format, source and one text line, each ended by CR LF. With the
// text line "txh 00000000 0001 J" and a source holding "hello", the tests below expect "Jello".
std::string LevLog(const std::string& level, const std::string& txh) {
    return "#Format: LEV\r\n#Source: " + level + "\r\n" + txh + "\r\n";
}

// ---- 5: nothing but regular files is opened, and nothing waits on a FIFO ----

TEST(SpecialFiles, FifosAreRefusedWithoutHanging) {
    TempDir dir;
    const std::string work = dir / "work", err = dir / "err.txt";
    // Nothing opens the other end of these FIFOs, so a plain blocking open would wait forever.
    // That is why the runs go through RunCliWithin with a limit and not through RunCli.
    ASSERT_EQ(::mkfifo((dir / "anim.tbb").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / "edit.log").c_str(), 0644), 0);
    EXPECT_EQ(test::RunCliWithin({"extract", "--workdir", work, dir / "anim.tbb"}, 20, err), 1);
    EXPECT_NE(test::ReadText(err).find("Cannot open file " + (dir / "anim.tbb")), std::string::npos) << test::ReadText(err);
    EXPECT_NE(test::ReadText(err).find("FIFO"), std::string::npos) << test::ReadText(err);
    // Here the FIFO is the log given on the command line, so the insertion must refuse it before
    // it has read a single line.
    EXPECT_EQ(test::RunCliWithin({"insert", "--workdir", work, dir / "edit.log"}, 20, err), 1);
    EXPECT_NE(test::ReadText(err).find("Cannot open file " + (dir / "edit.log")), std::string::npos);

    // A FIFO named by a log's source line.
    test::WriteText(dir / "lev.log", LevLog(dir / "anim.tbb", "txh 00000000 0001 x"));
    // This log is a regular file and opens normally; only the source it names is a FIFO. The
    // message must therefore name anim.tbb and not lev.log.
    EXPECT_EQ(test::RunCliWithin({"insert", "--workdir", work, dir / "lev.log"}, 20, err), 1);
    EXPECT_NE(test::ReadText(err).find("Cannot open file " + (dir / "anim.tbb")), std::string::npos);
}

TEST(SpecialFiles, FifoAtAnOutputNameIsRefused) {
    TempDir dir;
    const std::string work = dir / "work", err = dir / "err.txt";
    test::WriteFile(dir / "pack.tbv", test::MakeTbv({{"a.txt", {'a'}, 0}}));
    stdfs::create_directories(work + "/TXT");
    // Both names are blocked because a taken pack_a.txt makes the extraction turn to
    // REP0_pack_a.txt. With a FIFO at the first name alone the member could still be written under
    // the second, so the error is expected to name the REP0_ file.
    ASSERT_EQ(::mkfifo((work + "/TXT/pack_a.txt").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((work + "/TXT/REP0_pack_a.txt").c_str(), 0644), 0);
    EXPECT_EQ(test::RunCliWithin({"extract", "--workdir", work, dir / "pack.tbv"}, 20, err), 1);
    EXPECT_NE(test::ReadText(err).find("Cannot create file " + work + "/TXT/REP0_pack_a.txt"), std::string::npos)
        << test::ReadText(err);

    // With the blocked folder gone the member itself can be written, which leaves result.log as
    // the one output that fails.
    stdfs::remove_all(work + "/TXT");
    ASSERT_EQ(::mkfifo((work + "/result.log").c_str(), 0644), 0);
    EXPECT_EQ(test::RunCliWithin({"extract", "--workdir", work, dir / "pack.tbv"}, 20, err), 1);
    EXPECT_NE(test::ReadText(err).find("Cannot create file " + work + "/result.log"), std::string::npos)
        << test::ReadText(err);
}

// ---- 4: a working directory that cannot be made or entered ----

TEST(WorkDir, OneThatCannotBeMadeEndsTheRunBeforeAnythingIsRead) {
    TempDir dir;
    test::WriteText(dir / "file", "x");
    const std::string err = dir / "err.txt";
    // A project list naming a relative log that exists in the shell's folder
    // only; it must not be reached.
    test::WriteText(dir / "p.lst", "result.log\r\n");
    // Two different failures: "file/sub" cannot be created because its parent is a regular file,
    // and "file" exists already but is no folder. Both must give the same message.
    for (const std::string& bad : {dir / "file/sub", dir / "file"}) {
        EXPECT_EQ(test::RunCliWithin({"insert", "--workdir", bad, dir / "p.lst"}, 20, err), 1) << bad;
        EXPECT_NE(test::ReadText(err).find("Cannot use the working directory " + bad), std::string::npos)
            << test::ReadText(err);
    }

    // The session refuses too, before the palette question and any item.
    test::SessionRig rig;
    // The job names a package that does not exist. If the session went on to its items before
    // checking the directory, the error would be about absent.tbv and the text comparison below
    // would fail.
    rig.session.FileKind = jkTBV;
    rig.session.JobList = {dir / "absent.tbv"};
    rig.dialogs.directory = dir / "file/sub";
    // The current directory belongs to the whole process, so a refused run that left it changed
    // would also affect the tests that run after this one.
    const std::string cwd = fs::CurrentDir();
    const Error e = test::ThrownError([&] { rig.session.Run(); });
    EXPECT_EQ(e.Text(), "Cannot use the working directory " + (dir / "file/sub"));
    EXPECT_EQ(fs::CurrentDir(), cwd);
    EXPECT_TRUE(rig.dialogs.shown.empty());
}

// Runs the command-line tool as the unprivileged user 65534 (the test runs
// as root in CI, and root may write any folder); as the user itself when
// the test already runs unprivileged. -2 when the identity cannot be taken.
int RunCliUnprivileged(const std::vector<std::string>& args, const std::string& err) {
    // The identity is changed in a forked child because a process that has given up root this way
    // cannot take it back; the test process has to stay as it was. A failed fork also returns -2,
    // so the caller skips.
    const pid_t pid = ::fork();
    if (pid < 0) return -2;
    if (pid == 0) {
        // The error file is opened before the change of user, since user 65534 may not be allowed
        // to create it in the test's folder. An open descriptor stays usable after the change and
        // across execv.
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(122);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1);
        // The order matters: once setuid has given up root, the process no longer has the right to
        // change its groups or group id. Groups and gid therefore go first and the uid last.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(123);
        // The list is filled completely before any pointer into it is taken, because a vector that
        // grows may move its strings and leave argv dangling. The closing null pointer is required
        // by execv.
        std::vector<std::string> all = {SORVANE_CLI};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(SORVANE_CLI, argv.data());
        ::_exit(124);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1. Of the child's own codes only 123 is turned into -2; 122
    // (no error file) and 124 (execv failed) are returned as they are, so a caller expecting 1
    // fails on them instead of skipping.
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 123 ? -2 : WEXITSTATUS(status);
}

// A working folder the run may not write into: every kind says why with the
// system's reason, not that some file is missing, and writes nothing.
TEST(WorkDir, OneThatMayNotBeWrittenIsReportedWithTheSystemsReason) {
    TempDir dir;
    // Readable and enterable by anyone; the working folder writable by its
    // owner (root) alone.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string game = dir / "game", work = dir / "work", err = dir / "err.txt";
    stdfs::create_directories(game);
    stdfs::create_directories(work);
    // Mode 0555 takes the write bit from the owner too, so the folder is also closed to an
    // unprivileged user who runs the test and owns it. The check that follows covers a user who
    // can write there regardless of the mode; root needs no such check because the child gives up
    // that identity.
    ASSERT_EQ(::chmod(work.c_str(), 0555), 0);
    if (::geteuid() != 0 && ::access(work.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write a 0555 folder";
    test::WriteFile(game + "/pack.tbv", test::MakeTbv({{"a.txt", {'a'}, 0}}));
    test::WriteFile(game + "/f.tbf", test::MakeTbf(test::UniformFont("F", 9, 8)));
    test::WriteFile(game + "/p.act", test::MakeAct(test::TestActPalette()));
    test::WriteText(game + "/a.lev", std::string(100, 'x') + " Hello traveller " + std::string(100, '\0'));
    test::WriteSmallFrames(game + "/anim.tbb", 3);
    // A log whose package is rebuilt into the working folder.
    test::WriteText(dir / "pack.log", "#Format: TBV\r\n#Source: " + game + "/pack.tbv\r\n#Target: none\r\n");
    // The sources are the user's own (a package is opened for writing too).
    for (const std::string& f : {game + "/pack.tbv", game + "/f.tbf", game + "/p.act", game + "/a.lev",
                                 game + "/anim.tbb", dir / "pack.log"}) {
        ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
        if (::geteuid() == 0) ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(game.c_str(), 0755), 0);

    // One run for each path that writes output: package members, frames, font sheet, level text
    // and a rebuilt package. The input file comes last in each row because the trace below uses
    // args.back() to name the run.
    const std::vector<std::vector<std::string>> runs = {
        {"extract", "--workdir", work, game + "/pack.tbv"},
        {"extract", "--workdir", work, game + "/anim.tbb"},
        {"extract", "--workdir", work, "--palette", game + "/p.act", game + "/f.tbf"},
        {"extract", "--workdir", work, game + "/a.lev"},
        {"insert", "--workdir", work, dir / "pack.log"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args.back());
        const int code = RunCliUnprivileged(args, err);
        if (code == -2) GTEST_SKIP() << "cannot run as user 65534 (no right to change the user)";
        const std::string text = test::ReadText(err);
        EXPECT_EQ(code, 1) << text;
        EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
        EXPECT_EQ(text.find("No such file or directory"), std::string::npos) << text;
        // An empty folder rules out half-made output as well, such as a subfolder created before
        // the refusal.
        EXPECT_TRUE(stdfs::is_empty(work));
    }
}

// ---- 7, 8: read-only sources, owner and group, hard links ----

class InPlaceLevel : public ::testing::Test {
protected:
    // dir has to be declared before the strings: members are initialised in the order of
    // declaration, and the paths are built from it.
    TempDir dir;
    std::string level = dir / "a.lev", log = dir / "edit.log", err = dir / "err.txt";
    Bytes before = Bytes{'h', 'e', 'l', 'l', 'o'};
    void SetUp() override {
        test::WriteFile(level, before);
        test::WriteText(log, LevLog(level, "txh 00000000 0001 J"));
    }
    // Each call is a complete run of the tool with the same log, so a test can change the file's
    // state between two calls and compare the results.
    int Insert() { return test::RunCliWithin({"insert", "--workdir", dir / "work", log}, 20, err); }
};

// Root passes the permission check of open() even on a 0444 file, so the refusal has to come from
// looking at the mode bits. The second run, after nothing but the mode was changed, shows that the
// mode was the only reason.
TEST_F(InPlaceLevel, ASourceNoOneMayWriteIsRefusedEvenForTheSuperuser) {
    ASSERT_EQ(::chmod(level.c_str(), 0444), 0);
    EXPECT_EQ(Insert(), 1);
    EXPECT_NE(test::ReadText(err).find("Cannot open file " + level), std::string::npos) << test::ReadText(err);
    EXPECT_EQ(test::ReadFile(level), before);
    ASSERT_EQ(::chmod(level.c_str(), 0644), 0);
    EXPECT_EQ(Insert(), 0) << test::ReadText(err);
    EXPECT_EQ(test::ReadText(level), "Jello");
}

TEST_F(InPlaceLevel, OwnerGroupAndModeAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    // Owner and group get different numbers so that a mix-up of the two would show. Neither is the
    // id of the running user, so a new copy has these ids only if they were set on purpose.
    ASSERT_EQ(::chown(level.c_str(), 1234, 4321), 0);
    ASSERT_EQ(::chmod(level.c_str(), 0640), 0);
    EXPECT_EQ(Insert(), 0) << test::ReadText(err);
    struct stat st {};
    ASSERT_EQ(::stat(level.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
    // st_mode also holds the file type; the mask leaves the permission bits together with setuid,
    // setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::ReadText(level), "Jello");
}

// Renaming a new copy over a.lev would change that name alone, and second.lev would go on showing
// the old contents. The file is therefore refused, and the exact listing at the end proves that no
// temporary copy stays behind.
TEST_F(InPlaceLevel, AFileWithOtherHardLinksIsRefusedUnchanged) {
    ASSERT_EQ(::link(level.c_str(), (dir / "second.lev").c_str()), 0);
    EXPECT_EQ(Insert(), 1);
    EXPECT_NE(test::ReadText(err).find("hard links"), std::string::npos) << test::ReadText(err);
    EXPECT_EQ(test::ReadFile(level), before);
    EXPECT_EQ(test::ReadFile(dir / "second.lev"), before);
    EXPECT_EQ(test::ListFiles(dir.Path()), (std::vector<std::string>{"a.lev", "edit.log", "err.txt", "second.lev"}));
}

// ---- 9: a kill between naming the new file and renaming it ----

TEST_F(InPlaceLevel, LeftoverOfAKillBeforeTheRenameIsRemovedByTheNextRun) {
    // Two decoys the clean-up must spare: the first belongs to a.lev but has a different middle
    // part from the tool's own temporary names, the second has another file's name in front.
    test::WriteText(dir / ".a.lev.notours.tmp", "keep");
    test::WriteText(dir / ".b.lev.abcdefghij.tmp", "keep");
    ::setenv("SORVANE_TEST_FAULT", "kill-before-rename", 1);
    // The result is kept in a variable so that the fault can be unset before any check; the second
    // Insert() would otherwise inherit it and be killed too.
    const int code = Insert();
    ::unsetenv("SORVANE_TEST_FAULT");
    EXPECT_EQ(code, -1);  // killed by the fault
    EXPECT_EQ(test::ReadFile(level), before);
    int leftovers = 0;
    for (const auto& name : test::ListFiles(dir.Path()))
        if (name.rfind(".a.lev.", 0) == 0 && name != ".a.lev.notours.tmp") ++leftovers;
    // Exactly one leftover must exist here, or the clean-up checked after the next run would have
    // had nothing to remove.
    EXPECT_EQ(leftovers, 1);

    EXPECT_EQ(Insert(), 0) << test::ReadText(err);
    EXPECT_EQ(test::ReadText(level), "Jello");
    EXPECT_EQ(test::ListFiles(dir.Path()), (std::vector<std::string>{".a.lev.notours.tmp", ".b.lev.abcdefghij.tmp",
                                                                    "a.lev", "edit.log", "err.txt"}));
}

// A kill of the run itself while it puts the new file in place: the step
// under way is finished all the same, so the file is new and no temporary is
// left, with no next run needed.
TEST_F(InPlaceLevel, AKillWhileTheNewFileIsPutInPlaceLeavesTheNewFileAndNoTemporary) {
#ifndef __linux__
    GTEST_SKIP() << "waiting for an orphaned process needs a child subreaper (Linux)";
#else
    // Orphans of the run come to this process, so that all can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ::setenv("SORVANE_TEST_FAULT", "pause-before-rename", 1);
    const pid_t pid = test::SpawnCli({"insert", "--workdir", dir / "work", log}, err);
    ::unsetenv("SORVANE_TEST_FAULT");
    ASSERT_GT(pid, 0);
    // The hidden name appears once the new file is finished and about to be renamed.
    const auto named = [&] {
        for (const auto& name : test::ListFiles(dir.Path()))
            if (name.rfind(".a.lev.", 0) == 0) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!named() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool sawName = named();
    ::kill(pid, SIGKILL);
    const int status = test::WaitStatus(pid);
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(sawName) << test::ReadText(err);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(test::ReadText(level), "Jello");
    EXPECT_EQ(test::ListFiles(dir.Path()), (std::vector<std::string>{"a.lev", "edit.log", "err.txt"}));
#endif
}

TEST_F(InPlaceLevel, ARenameTheSystemRefusesIsReportedWithItsTextAndLeavesNothing) {
    // A file mounted over the level: it can be read and linked beside, but
    // nothing can be renamed over a mount point.
    test::WriteFile(dir / "other", before);
    if (::mount((dir / "other").c_str(), level.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "mounting a file over another needs root";
    const int code = Insert();
    ::umount2(level.c_str(), MNT_DETACH);
    EXPECT_EQ(code, 1);
    const std::string text = test::ReadText(err);
    EXPECT_NE(text.find(level), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(EBUSY)), std::string::npos) << text;
    EXPECT_EQ(test::ReadFile(level), before);
    EXPECT_EQ(test::ReadFile(dir / "other"), before);
    EXPECT_EQ(test::ListFiles(dir.Path()), (std::vector<std::string>{"a.lev", "edit.log", "err.txt", "other"}));
}

// ---- 6: a link to another file system ----

TEST(OtherFileSystem, ALinkedSourceIsRewrittenBesideTheRealFile) {
    TempDir dir;
    // This makes dir/mnt a file system of its own. A rename cannot cross file systems, so the new
    // copy must be written beside the real file and not beside the link.
    Tmpfs other(dir / "mnt", "1m");
    if (!other.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    test::WriteText(dir / "mnt/a.lev", "hello");
    stdfs::create_symlink(dir / "mnt/a.lev", dir / "a.lev");
    test::WriteText(dir / "edit.log", LevLog(dir / "a.lev", "txh 00000000 0001 J"));
    const std::string err = dir / "err.txt";
    EXPECT_EQ(test::RunCliWithin({"insert", "--workdir", dir / "work", dir / "edit.log"}, 20, err), 0)
        << test::ReadText(err);
    // A rename onto the link's own name would have put a regular file in its place and left the
    // real file unchanged.
    EXPECT_TRUE(stdfs::is_symlink(dir / "a.lev"));
    EXPECT_EQ(test::ReadText(dir / "mnt/a.lev"), "Jello");
    EXPECT_EQ(test::ListFiles(dir / "mnt"), std::vector<std::string>{"a.lev"});
}

// ---- 11: a full disk ----

TEST(FullDisk, AMemberThatCannotBeWrittenIsRemoved) {
    TempDir dir;
    Tmpfs small(dir / "work", "64k");
    if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    // The small member comes first and fits; the second, 300000 bytes, cannot fit into 64k. The
    // failure must remove only the member being written and leave the finished one.
    test::WriteFile(dir / "pack.tbv",
                    test::MakeTbv({{"a.txt", {'a'}, 0}, {"big.dat", test::Pattern(300000, 1), 0}}));
    const std::string err = dir / "err.txt";
    EXPECT_EQ(test::RunCliWithin({"extract", "--workdir", dir / "work", dir / "pack.tbv"}, 20, err), 1);
    EXPECT_NE(test::ReadText(err).find("Stream write error"), std::string::npos) << test::ReadText(err);
    EXPECT_TRUE(stdfs::exists(dir / "work/TXT/pack_a.txt"));
    EXPECT_FALSE(stdfs::exists(dir / "work/DAT/pack_big.dat"));
}

TEST(FullDisk, AFailedSaveOfTheResultLogKeepsTheOldOne) {
    TempDir dir;
    Tmpfs small(dir / "work", "64k");
    if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string log = dir / "work/result.log";
    test::WriteText(log, "#Format: TBV\r\n");
    TStringList lines;
    // Each line has at least 48 characters, so 20000 of them come to more than 960000 bytes, far
    // beyond the 64k available, and the save is certain to fail part way.
    for (int i = 0; i < 20000; ++i) lines.Add("#Target: a long line that fills the small disk " + std::to_string(i));
    EXPECT_THROW(lines.SaveReplacing(log), Error);
    EXPECT_EQ(test::ReadText(log), "#Format: TBV\r\n");
    // The old log alone remains: the partly written replacement has to be deleted, not just left
    // unused.
    EXPECT_EQ(test::ListFiles(dir / "work"), std::vector<std::string>{"result.log"});
}

// ---- 12: ".." after a link ----

TEST(CliPaths, DotDotAfterALinkIsLeftToTheFileSystem) {
    TempDir dir;
    stdfs::create_directories(dir / "real/sub");
    // For the file system, link/.. is the parent of the link's target, so the given path means
    // real/pack.tbv. Shortening the text instead would give dir/pack.tbv, the decoy, and the
    // member name in the output tells which one was opened.
    stdfs::create_symlink(dir / "real/sub", dir / "link");
    test::WriteFile(dir / "real/pack.tbv", test::MakeTbv({{"real.txt", {'r'}, 0}}));
    test::WriteFile(dir / "pack.tbv", test::MakeTbv({{"decoy.txt", {'d'}, 0}}));
    const std::string given = dir / "link/../pack.tbv";
    EXPECT_EQ(fs::Absolute(given), given);
    // Only parts that cannot change the meaning are dropped: "." and doubled or trailing slashes.
    EXPECT_EQ(fs::Absolute(dir.Path() + "/./x//y/"), dir / "x/y");
    const std::string err = dir / "err.txt";
    ASSERT_EQ(test::RunCliWithin({"extract", "--workdir", dir / "work", given}, 20, err), 0) << test::ReadText(err);
    EXPECT_TRUE(stdfs::exists(dir / "work/TXT/pack_real.txt"));
    EXPECT_FALSE(stdfs::exists(dir / "work/TXT/pack_decoy.txt"));
    // The log must hold the path as it was given, so that an insertion from it reaches the same
    // package.
    EXPECT_NE(test::ReadText(dir / "work/result.log").find("#Source: " + given + "\r\n"), std::string::npos);
}

// ---- 13: an empty package shorter than an empty directory's offset ----

TEST(ShortEmptyPackage, ExtractsNothingAndRebuildsToItself) {
    TempDir dir;
    // The filler value is there to be compared: the rebuilt package has to bring back all eleven
    // bytes before the count unchanged.
    Bytes small(13, 0x5A);
    small[11] = 0;
    small[12] = 0;  // member count 0
    test::WriteFile(dir / "e.tbv", small);
    const std::string err = dir / "err.txt";
    ASSERT_EQ(test::RunCliWithin({"extract", "--workdir", dir / "work", dir / "e.tbv"}, 20, err), 0)
        << test::ReadText(err);
    // The rebuild works from the log the extraction just wrote, so the two runs depend on this
    // order.
    ASSERT_EQ(test::RunCliWithin({"insert", "--workdir", dir / "work", dir / "work/result.log"}, 20, err), 0)
        << test::ReadText(err);
    EXPECT_EQ(test::ReadFile(dir / "work/e.tbv"), small);
}

}  // namespace
}  // namespace sorvane

// Files rewritten through a new copy keep the old file's extended attributes
// (user.*) and its access list (ACL); an attribute that cannot be set on the
// new copy refuses the rewrite with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/bmp.h"
#include "imaging/image.h"
#include "platform/os.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"
#include "support/tbf_gen.h"

namespace sorvane {
namespace {

namespace stdfs = std::filesystem;
using test::Bytes;
using test::TempDir;

constexpr const char* kAcl = "system.posix_acl_access";

// The value of an attribute, or "<none: reason>" when it has none.
std::string Attribute(const std::string& path, const char* name) {
    char value[4096];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    if (n < 0) return std::string("<none: ") + std::strerror(errno) + ">";
    return std::string(value, static_cast<std::size_t>(n));
}

// Why the file system of dir cannot hold a user attribute and an ACL entry;
// empty when it can.
std::string WhyNoAttributes(const std::string& dir) {
    const std::string probe = dir + "/probe";
    test::WriteText(probe, "x");
    std::string why;
    if (::setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0)
        why = std::string("user extended attributes: ") + std::strerror(errno);
    else if (std::system(("setfacl -m u:65534:r '" + probe + "' 2>/dev/null").c_str()) != 0)
        why = "setfacl failed (no ACL support, or acl not installed)";
    stdfs::remove(probe);
    return why;
}

void GiveAttributes(const std::string& path) {
    ASSERT_EQ(::setxattr(path.c_str(), "user.sorvane.note", "kept", 4, 0), 0) << std::strerror(errno);
    ASSERT_EQ(std::system(("setfacl -m u:65534:r,g:65534:rw '" + path + "'").c_str()), 0);
    ASSERT_EQ(Attribute(path, "user.sorvane.note"), "kept");
}

ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One kind of file a run rewrites: `prepare` makes it and whatever the
// insertion needs in dir and returns the rewritten file's path and the log
// to insert.
struct RewriteCase {
    const char* name;
    std::function<void(const std::string& dir, std::string* file, std::string* log)> prepare;
};

std::vector<RewriteCase> RewriteCases() {
    return {
        {"level file",
         [](const std::string& dir, std::string* file, std::string* log) {
             *file = dir + "/a.lev";
             test::WriteText(*file, "hello");
             *log = dir + "/edit.log";
             test::WriteText(*log, "#Format: LEV\r\n#Source: " + *file + "\r\ntxh 00000000 0001 J\r\n");
         }},
        {"frame bitmap",
         [](const std::string& dir, std::string* file, std::string* log) {
             *file = dir + "/anim.tbb";
             test::TbbFile f;
             f.code = 8;
             f.palette = test::MakeTbbPalette(256);
             for (std::uint32_t i = 0; i < 3; ++i) f.frames.push_back(test::TbbFrame{8, 6, 0, test::FrameRows(8, 6, 8, i)});
             test::WriteFile(*file, test::MakeTbb(f));
             ASSERT_EQ(test::RunCli({"extract", "--workdir", dir + "/work", *file}), 0);
             const std::string frame = dir + "/work/anim.tbb/Frame_1.bmp";
             TImage image = LoadBmp(frame);
             image.Row(0)[0] ^= 1;
             SaveBmp(image, frame);
             *log = dir + "/work/result.log";
         }},
        {"font",
         [](const std::string& dir, std::string* file, std::string* log) {
             *file = dir + "/menu.tbf";
             test::WriteFile(*file, test::MakeTbf(test::UniformFont("Menu", 7, 6)));
             test::WriteFile(dir + "/font.act", test::MakeAct(test::TestActPalette()));
             ASSERT_EQ(test::RunCli({"extract", "--workdir", dir + "/work", "--palette", dir + "/font.act", *file}), 0);
             // Without its record the sheet is read again by its ink and
             // the font rewritten.
             ASSERT_TRUE(stdfs::remove(dir + "/work/Menu.bmp.sorvane"));
             *log = dir + "/work/result.log";
         }},
        {"package rebuild",
         [](const std::string& dir, std::string* file, std::string* log) {
             test::WriteFile(dir + "/pack.tbv", test::MakeTbv({{"a.txt", {'a', 'b'}, 0}, {"b.dat", {1, 2, 3}, 0}}));
             ASSERT_EQ(test::RunCli({"extract", "--workdir", dir + "/work", dir + "/pack.tbv"}), 0);
             *log = dir + "/pack.log";
             stdfs::copy_file(dir + "/work/result.log", *log);
             // The first insertion makes the package; the second rebuilds it.
             ASSERT_EQ(test::RunCli({"insert", "--workdir", dir + "/work", *log}), 0);
             *file = dir + "/work/pack.tbv";
             ASSERT_TRUE(stdfs::exists(*file));
         }},
    };
}

TEST(ExtendedAttributes, AreKeptWhenAFileIsRewritten) {
    for (const RewriteCase& c : RewriteCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string why = WhyNoAttributes(dir.Path());
        if (!why.empty()) GTEST_SKIP() << "the file system of " << dir.Path() << " lacks them: " << why;
        std::string file, log;
        c.prepare(dir.Path(), &file, &log);
        if (HasFatalFailure()) return;
        GiveAttributes(file);
        const std::string acl = Attribute(file, kAcl);
        const ino_t before = Inode(file);
        const std::string err = dir / "err.txt";
        ASSERT_EQ(test::RunCli({"insert", "--workdir", dir / "work", log}, err), 0) << test::ReadText(err);
        EXPECT_NE(Inode(file), before) << "not rewritten through a new copy";
        EXPECT_EQ(Attribute(file, "user.sorvane.note"), "kept");
        EXPECT_EQ(Attribute(file, kAcl), acl);
        ASSERT_EQ(std::system(("getfacl -cpn '" + file + "' > '" + (dir / "acl.txt") + "' 2>/dev/null").c_str()), 0);
        EXPECT_NE(test::ReadText(dir / "acl.txt").find("user:65534:r--"), std::string::npos)
            << test::ReadText(dir / "acl.txt");
    }
}

// A user attribute can be read from a regular file but set on no device:
// the copy stops at it and names it with the system's reason.
TEST(ExtendedAttributes, OneThatCannotBeSetIsNamedWithTheReason) {
    TempDir dir;
    const std::string why = WhyNoAttributes(dir.Path());
    if (!why.empty()) GTEST_SKIP() << "the file system of " << dir.Path() << " lacks them: " << why;
    const std::string file = dir / "a.lev";
    test::WriteText(file, "hello");
    ASSERT_EQ(::setxattr(file.c_str(), "user.sorvane.note", "kept", 4, 0), 0);
    const int device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(device, 0);
    std::string reason;
    EXPECT_FALSE(os::CopyExtendedAttributes(file, device, &reason));
    ::close(device);
    EXPECT_NE(reason.find("its extended attribute user.sorvane.note cannot be kept: "), std::string::npos) << reason;

    // Nothing to copy: no file at the name, or a file without attributes.
    const int fd = ::open((dir / "b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(os::CopyExtendedAttributes(dir / "absent", fd, &reason));
    test::WriteText(dir / "plain", "x");
    EXPECT_TRUE(os::CopyExtendedAttributes(dir / "plain", fd, &reason));
    ::close(fd);
}

}  // namespace
}  // namespace sorvane

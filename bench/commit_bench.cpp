// Cost of one commit of a rewritten file: the library's commit, whose link
// and rename run in a child process that outlives a kill of the run, beside
// the same steps made directly in this process (how commits were made
// before). Each commit rewrites a 4 KiB file over the same target.
// bench/commit.sh runs it in a folder of each file system it is given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os.h"

namespace {

using namespace sorvane;

const std::vector<char> kContent(4096, 'x');

bool Fail(const char* what, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", what, why.c_str());
    std::exit(1);
}

void Fill(os::TempFile& temp) {
    if (::pwrite(static_cast<int>(temp.handle), kContent.data(), kContent.size(), 0) !=
        static_cast<ssize_t>(kContent.size()))
        Fail("write", "short write");
}

// The library's commit.
void ChildCommit(const std::string& target) {
    os::TempFile temp;
    std::string why;
    if (!os::CreateTempBeside(target, &temp, &why)) Fail("create", why);
    Fill(temp);
    if (!os::CommitTemp(temp, target, os::ReplaceKind::InPlace, &why)) Fail("commit", why);
}

// The same system calls, the link and the rename made here.
void DirectCommit(const std::string& target, const std::string& dir, int n) {
    os::TempFile temp;
    std::string why;
    if (!os::CreateTempBeside(target, &temp, &why)) Fail("create", why);
    Fill(temp);
    const int fd = static_cast<int>(temp.handle);
    struct stat old {};
    ::stat(target.c_str(), &old);
    ::fchmod(fd, old.st_mode & 07777);
    ::fsync(fd);
    const std::string name = dir + "/.target." + std::to_string(n) + "abcdefghij.tmp";
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (!temp.name.empty()) {
        if (::rename(temp.name.c_str(), target.c_str()) != 0) Fail("rename", "failed");
    } else {
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) Fail("link", "failed");
        if (::rename(name.c_str(), target.c_str()) != 0) Fail("rename", "failed");
    }
    ::close(fd);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dfd);
    ::close(dfd);
}

}  // namespace

// usage: commit_bench DIR [ROUNDS] [COMMITS]
// Prints one line per timed run: "SIDE MICROSECONDS_PER_COMMIT". Each round
// runs both sides, the order reversed every other round.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const int commits = argc > 3 ? std::atoi(argv[3]) : 500;
    const std::string target = dir + "/target";
    ChildCommit(target);
    const char* const names[] = {"direct", "child"};
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const int side = r % 2 == 0 ? k : 1 - k;
            ::sync();
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < commits; ++i) side == 0 ? DirectCommit(target, dir, i) : ChildCommit(target);
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            std::printf("%s %.3f\n", names[side], took.count() / commits);
            std::fflush(stdout);
        }
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || st.st_size != static_cast<off_t>(kContent.size())) Fail("check", "target");
    return 0;
}

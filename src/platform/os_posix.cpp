// POSIX implementation of the operating-system layer. The only file of the core
// that calls the system directly.
#include "platform/os.h"
#include "platform/terminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::os {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

int Fd(Handle h) { return static_cast<int>(h); }

std::string DirOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix() {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 10; ++i) s += digits[rng() % 36];
    return s;
}

}  // namespace

Handle Open(const std::string& path, OpenMode mode, std::string* why, std::uint64_t* size) {
    int fd = -1;
    switch (mode) {
    case OpenMode::Read:
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // An exclusive opening elsewhere shuts readers out too.
        if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            if (why) *why = err == EWOULDBLOCK ? "the file is in use" : ErrnoText(err);
            return kInvalidHandle;
        }
        break;
    case OpenMode::ReadWriteExclusive:
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            if (why) *why = err == EWOULDBLOCK ? "the file is in use" : ErrnoText(err);
            return kInvalidHandle;
        }
        break;
    case OpenMode::Create:
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        break;
    case OpenMode::CreateGuarded:
        // Lock before cutting, so a file held open elsewhere is never emptied.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                int err = errno;
                ::close(fd);
                if (why) *why = err == EWOULDBLOCK ? "the file is in use" : ErrnoText(err);
                return kInvalidHandle;
            }
            if (::ftruncate(fd, 0) != 0) {
                int err = errno;
                ::close(fd);
                if (why) *why = ErrnoText(err);
                return kInvalidHandle;
            }
        }
        break;
    }
    if (fd < 0) {
        if (why) *why = ErrnoText(errno);
        return kInvalidHandle;
    }
    if (mode == OpenMode::Read || mode == OpenMode::ReadWriteExclusive) {
        // A folder opens for reading here; it is no file to read.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            const int err = errno;
            const bool folder = S_ISDIR(st.st_mode);
            ::close(fd);
            if (why) *why = folder ? "it is a folder" : "its size cannot be read: " + ErrnoText(err);
            return kInvalidHandle;
        }
        if (size) *size = static_cast<std::uint64_t>(st.st_size);
    }
    return fd;
}

void Close(Handle h) {
    if (h != kInvalidHandle) ::close(Fd(h));
}

std::int64_t ReadAt(Handle h, void* buf, std::size_t n, std::uint64_t offset) {
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(Fd(h), p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t WriteAt(Handle h, const void* buf, std::size_t n, std::uint64_t offset) {
    auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(Fd(h), p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(done);
}

bool Truncate(Handle h, std::uint64_t size) {
    return ::ftruncate(Fd(h), static_cast<off_t>(size)) == 0;
}

void StartWriteBack(Handle h, std::uint64_t offset, std::uint64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(Fd(h), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)h, (void)offset, (void)length;
#endif
}

bool SameFile(Handle h, const std::string& path) {
    struct stat a {}, b {};
    if (::fstat(Fd(h), &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool CreateTempBeside(const std::string& target, TempFile* out, std::string* why) {
    const std::string dir = DirOf(target);
#ifdef O_TMPFILE
    // A nameless file vanishes by itself if the process dies before the commit.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        out->handle = fd;
        out->name.clear();
        return true;
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = dir + "/." + BaseOf(target) + "." + RandomSuffix() + ".tmp";
        int f = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (f >= 0) {
            out->handle = f;
            out->name = name;
            return true;
        }
        if (errno != EEXIST) {
            if (why) *why = ErrnoText(errno);
            return false;
        }
    }
    if (why) *why = "no unique temporary name found";
    return false;
}

bool CommitTemp(TempFile& temp, const std::string& target, std::string* why) {
    int fd = Fd(temp.handle);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        // A new file gets what creating it directly would give, not the
        // temporary file's owner-only mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (::fsync(fd) != 0) {
        if (why) *why = ErrnoText(errno);
        return false;
    }
    if (temp.name.empty()) {
        // Give the nameless file a hidden unique name; the rename below is the
        // one step that swaps old for new.
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100 && temp.name.empty(); ++attempt) {
            std::string name = DirOf(target) + "/." + BaseOf(target) + "." + RandomSuffix() + ".tmp";
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp.name = name;
            } else if (errno != EEXIST) {
                if (why) *why = ErrnoText(errno);
                return false;
            }
        }
        if (temp.name.empty()) {
            if (why) *why = "no unique temporary name found";
            return false;
        }
    }
    if (::rename(temp.name.c_str(), target.c_str()) != 0) {
        if (why) *why = ErrnoText(errno);
        return false;
    }
    temp.name.clear();
    ::close(fd);
    temp.handle = kInvalidHandle;
    int dfd = ::open(DirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

void DiscardTemp(TempFile& temp) {
    if (temp.handle != kInvalidHandle) ::close(Fd(temp.handle));
    temp.handle = kInvalidHandle;
    if (!temp.name.empty()) ::unlink(temp.name.c_str());
    temp.name.clear();
}

}  // namespace sorvane::os

namespace sorvane {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace sorvane

// POSIX implementation of the operating-system layer. The only file of the core
// that calls the system directly.
#include "platform/os.h"
#include "platform/terminal.h"
#include "platform/text_format.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <functional>
#include <random>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

namespace {

// Why a file that exists is not one to open.
std::string NotRegularText(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// Fails the opening: closes fd and says why.
Handle Refuse(int fd, std::string* why, std::string text) {
    if (fd >= 0) ::close(fd);
    if (why) *why = std::move(text);
    return kInvalidHandle;
}

bool Lock(int fd, int op, std::string* why) {
    if (::flock(fd, op | LOCK_NB) == 0) return true;
    const int err = errno;
    if (why) *why = err == EWOULDBLOCK ? "the file is in use" : ErrnoText(err);
    return false;
}

// Files are opened without blocking, so that a FIFO or device is refused
// before anyone waits on it. The flag then stays set: only regular files are
// kept open, and on those it changes nothing (reads and writes still wait for
// the disk), so clearing it would cost two calls per file for nothing.
Handle OpenExisting(const std::string& path, bool write, std::string* why, std::uint64_t* size) {
    const int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Refuse(-1, why, ErrnoText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Refuse(fd, why, "its size cannot be read: " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) return Refuse(fd, why, NotRegularText(st.st_mode));
    // The superuser may write anything; a file that no one may write is
    // still not one to rewrite.
    if (write && (st.st_mode & 0222) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Refuse(fd, why, std::string("it is read-only for everyone (mode ") + mode + ")");
    }
    // An exclusive opening elsewhere shuts readers out too.
    if (!Lock(fd, write ? LOCK_EX : LOCK_SH, why)) {
        ::close(fd);
        return kInvalidHandle;
    }
    if (size) *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// An output file is always a new file: made with O_EXCL, so nothing that lies
// at the name is ever opened or written through (not a link, and not a hard
// link or a file someone holds open: such an old file keeps its bytes). What
// lies there is removed by name first; a folder, FIFO or device is refused.
// A new file needs no truncate and no fstat: the exclusive open says both.
// dir is a held-open folder the name is taken in, or AT_FDCWD.
Handle OpenOutputAt(int dir, const std::string& name, bool guarded, std::string* why) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return Refuse(-1, why, ErrnoText(errno));
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed meanwhile: try again
            return Refuse(-1, why, ErrnoText(errno));
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return Refuse(-1, why, NotRegularText(st.st_mode));
        // A guarded output leaves a file alone that is open for writing elsewhere.
        if (guarded && S_ISREG(st.st_mode)) {
            const int old = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (old >= 0) {
                const bool free = Lock(old, LOCK_EX, why);
                ::close(old);
                if (!free) return kInvalidHandle;
            }
        }
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
            return Refuse(-1, why, "the file there cannot be replaced: " + ErrnoText(errno));
    }
    return Refuse(-1, why, "something keeps coming back at that name");
}

Handle OpenOutput(const std::string& path, bool guarded, std::string* why) {
    return OpenOutputAt(AT_FDCWD, path, guarded, why);
}

}  // namespace

Handle Open(const std::string& path, OpenMode mode, std::string* why, std::uint64_t* size) {
    switch (mode) {
    case OpenMode::Read: return OpenExisting(path, false, why, size);
    case OpenMode::ReadWriteExclusive: return OpenExisting(path, true, why, size);
    case OpenMode::Create: return OpenOutput(path, false, why);
    case OpenMode::CreateGuarded: return OpenOutput(path, true, why);
    }
    return kInvalidHandle;
}

namespace {

// Set once the system refused O_NOATIME (the file is someone else's): the
// files of one working folder mostly have one owner, so it is not asked again.
std::atomic<bool> noAtimeRefused{false};

}  // namespace

Handle OpenToReadOnce(const std::string& path, void* first, std::size_t firstSize, std::size_t* got,
                      std::uint64_t* size, std::string* why) {
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    if (!noAtimeRefused.load(std::memory_order_relaxed)) {
        fd = ::open(path.c_str(), flags | O_NOATIME);
        if (fd < 0 && errno == EPERM) noAtimeRefused.store(true, std::memory_order_relaxed);
    }
    if (fd < 0 && (errno == EPERM || noAtimeRefused.load(std::memory_order_relaxed)))
        fd = ::open(path.c_str(), flags);
    if (fd < 0) return Refuse(-1, why, ErrnoText(errno));
    const ssize_t n = firstSize > 0 ? ::pread(fd, first, firstSize, 0) : 0;
    // Read short of what was asked, and not nothing: a regular file ended
    // there. (A FIFO or terminal fails a read at an offset; a folder fails
    // any read; a device is only made by the superuser.) Anything else is
    // looked at.
    if (n > 0 && static_cast<std::size_t>(n) < firstSize) {
        *got = static_cast<std::size_t>(n);
        *size = static_cast<std::uint64_t>(n);
        return fd;
    }
    const int readErr = n < 0 ? errno : 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Refuse(fd, why, "its size cannot be read: " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) return Refuse(fd, why, NotRegularText(st.st_mode));
    if (n < 0) return Refuse(fd, why, ErrnoText(readErr));
    *got = static_cast<std::size_t>(n);
    *size = std::max(static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(n));
    return fd;
}

Handle CreateNew(const std::string& path, bool* taken, std::string* why) {
    *taken = false;
    // O_EXCL with O_CREAT fails on anything at the path, links included, so
    // one call both tests the name and makes the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    const int err = errno;
    if (err == EEXIST) {
        *taken = true;
        return kInvalidHandle;
    }
    return Refuse(-1, why, ErrnoText(err));
}

Handle OpenFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? fd : kInvalidHandle;
}

Handle CreateNewIn(Handle folder, const std::string& name, bool* taken, std::string* why) {
    *taken = false;
    const int fd = ::openat(Fd(folder), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    const int err = errno;
    if (err == EEXIST) {
        *taken = true;
        return kInvalidHandle;
    }
    return Refuse(-1, why, ErrnoText(err));
}

Handle CreateOutputIn(Handle folder, const std::string& name, std::string* why) {
    return OpenOutputAt(Fd(folder), name, false, why);
}

Handle OpenFolderIn(Handle folder, const std::string& name) {
    const int fd = ::openat(Fd(folder), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? fd : kInvalidHandle;
}

bool RemoveFileIn(Handle folder, const std::string& name) { return ::unlinkat(Fd(folder), name.c_str(), 0) == 0; }

bool ListFolder(const std::string& path, std::vector<std::string>* names) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    ::closedir(dir);
    return true;
}

bool RenameEntry(const std::string& from, const std::string& to, std::string* why) {
    return RenameEntryIn(AT_FDCWD, from, to, why);
}

bool RenameEntryIn(Handle folder, const std::string& from, const std::string& to, std::string* why) {
    if (::renameat(Fd(folder), from.c_str(), Fd(folder), to.c_str()) == 0) return true;
    if (why) *why = ErrnoText(errno);
    return false;
}

EntryKind KindAt(const std::string& path) { return KindAtIn(AT_FDCWD, path); }

EntryKind KindAtIn(Handle folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(Fd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EntryKind::Missing : EntryKind::Unknown;
    if (S_ISLNK(st.st_mode)) return EntryKind::Link;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    return EntryKind::Other;
}

bool MakeFolder(const std::string& path, std::string* why) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (why) *why = ErrnoText(errno);
    return false;
}

bool ChangeDir(const std::string& path, std::string* why) {
    if (::chdir(path.c_str()) == 0) return true;
    if (why) *why = ErrnoText(errno);
    return false;
}

bool CanEnter(const std::string& path, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (why) *why = ErrnoText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (why) *why = "it is not a folder";
        return false;
    }
    if (::access(path.c_str(), X_OK) != 0) {
        if (why) *why = ErrnoText(errno);
        return false;
    }
    return true;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

Handle Duplicate(Handle h) {
    const int fd = ::fcntl(Fd(h), F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? kInvalidHandle : fd;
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

std::int64_t WriteTwoAt(Handle h, const void* a, std::size_t an, const void* b, std::size_t bn, std::uint64_t offset) {
    iovec parts[2] = {{const_cast<void*>(a), an}, {const_cast<void*>(b), bn}};
    ssize_t r;
    do r = ::pwritev(Fd(h), parts, 2, static_cast<off_t>(offset));
    while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    auto done = static_cast<std::size_t>(r);
    // A short write: the rest goes plainly.
    if (done < an) {
        if (WriteAt(h, static_cast<const char*>(a) + done, an - done, offset + done) < 0) return -1;
        done = an;
    }
    if (done < an + bn) {
        const std::size_t inB = done - an;
        if (WriteAt(h, static_cast<const char*>(b) + inB, bn - inB, offset + done) < 0) return -1;
    }
    return static_cast<std::int64_t>(an + bn);
}

std::string LastErrorText() { return ErrnoText(errno); }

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

bool FlushData(Handle h, std::string* why) {
    // Test hook: a disk that reports a lost write to a flush.
    const char* fault = std::getenv("SORVANE_TEST_FAULT");
    if (fault && std::strcmp(fault, "flush-fails") == 0) {
        if (why) *why = ErrnoText(EIO);
        return false;
    }
    int r;
    do r = ::fdatasync(Fd(h));
    while (r != 0 && errno == EINTR);
    if (r == 0) return true;
    if (why) *why = ErrnoText(errno);
    return false;
}

bool SameFile(Handle h, const std::string& path) {
    struct stat a {}, b {};
    if (::fstat(Fd(h), &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

constexpr std::size_t kSuffixLength = 10;

// ".NAME.<10 of 0-9a-z>.tmp": the only names this code gives its temporaries.
bool IsOurTempOf(const std::string& entry, const std::string& base) {
    const std::string head = "." + base + ".";
    const std::string tail = ".tmp";
    if (entry.size() != head.size() + kSuffixLength + tail.size()) return false;
    if (entry.compare(0, head.size(), head) != 0) return false;
    if (entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0) return false;
    for (std::size_t i = head.size(); i < head.size() + kSuffixLength; ++i) {
        const char c = entry[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// A commit killed between naming its finished file and renaming it over the
// target (the committing child killed too, see RunCommitCall), or a run
// killed while it writes a named temporary, leaves the hidden name behind;
// the next rewrite of that target removes it. Only regular files of exactly
// our pattern are touched.
void RemoveLeftovers(int at, const std::string& dir, const std::string& base) {
    const int listed = ::openat(at, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* d = ::fdopendir(listed);
    if (!d) {
        ::close(listed);
        return;
    }
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!IsOurTempOf(name, base)) continue;
        struct stat st {};
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dfd, name.c_str(), 0);
    }
    ::closedir(d);
}

std::string TempNameFor(const std::string& target) {
    return DirOf(target) + "/." + BaseOf(target) + "." + RandomSuffix() + ".tmp";
}

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Owner, group and mode of the file being replaced go to its new copy.
// Owner before mode: a change of owner clears set-id bits. target is looked
// up from the folder `at` (AT_FDCWD or a held-open folder).
bool TakeOverAttributes(int fd, int at, const std::string& target, ReplaceKind kind, std::string* why) {
    struct stat old {};
    const bool found =
        ::fstatat(at, target.c_str(), &old, kind == ReplaceKind::InPlace ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    if (!found || S_ISLNK(old.st_mode)) {
        // A new file gets what creating it directly would give, not the
        // temporary file's owner-only mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        return true;
    }
    if (!S_ISREG(old.st_mode)) {
        if (why) *why = S_ISDIR(old.st_mode) ? "a folder of that name is in the way" : NotRegularText(old.st_mode);
        return false;
    }
    if (kind == ReplaceKind::InPlace) {
        struct stat now {};
        if (::fstat(fd, &now) != 0) {
            if (why) *why = ErrnoText(errno);
            return false;
        }
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            if (why)
                *why = "its owner and group (" + Num(old.st_uid) + ":" + Num(old.st_gid) +
                       ") cannot be kept: " + ErrnoText(errno);
            return false;
        }
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
        if (why) *why = "its mode " + OctalMode(old.st_mode) + " cannot be kept: " + ErrnoText(errno);
        return false;
    }
    return true;
}

}  // namespace

namespace {
std::atomic<std::uint64_t> tempFilesMade{0};
}  // namespace

std::uint64_t TempFilesMade() { return tempFilesMade.load(); }

namespace {

// The folder a temporary file's names are relative to.
int TempAt(const TempFile& temp) { return temp.folder == kInvalidHandle ? AT_FDCWD : Fd(temp.folder); }

// A new file of a name that `nextName` makes, made exclusively in the folder
// `at` and tried again with another name while the name is taken; its
// handle, or -1 with *why said.
int CreateUnique(int at, const std::function<std::string()>& nextName, std::string* name, std::string* why) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = nextName();
        const int fd = ::openat(at, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            if (why) *why = ErrnoText(errno);
            return -1;
        }
    }
    if (why) *why = "no unique temporary name found";
    return -1;
}

// CreateTempBeside in the folder `at`; target is a path (AT_FDCWD) or a
// plain name in a held-open folder, whose DirOf is then ".".
bool CreateTempAt(int at, const std::string& target, TempFile* out, std::string* why) {
    ++tempFilesMade;
    const std::string dir = DirOf(target);
    RemoveLeftovers(at, dir, BaseOf(target));
#ifdef O_TMPFILE
    // A nameless file vanishes by itself if the process dies before the commit.
    int fd = ::openat(at, dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        out->handle = fd;
        out->name.clear();
        return true;
    }
#endif
    std::string name;
    const int f = CreateUnique(at, [&] { return TempNameFor(target); }, &name, why);
    if (f < 0) return false;
    out->handle = f;
    out->name = name;
    return true;
}

}  // namespace

bool CreateTempBeside(const std::string& target, TempFile* out, std::string* why) {
    out->folder = kInvalidHandle;
    return CreateTempAt(AT_FDCWD, target, out, why);
}

bool CreateTempIn(Handle folder, const std::string& name, TempFile* out, std::string* why) {
    // A handle of its own: the temporary outlives no folder it is named in.
    const int own = ::fcntl(Fd(folder), F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        if (why) *why = ErrnoText(errno);
        return false;
    }
    out->folder = own;
    if (CreateTempAt(own, name, out, why)) return true;
    ::close(own);
    out->folder = kInvalidHandle;
    return false;
}

bool CreateScratch(ScratchFile* out, std::string* why) {
    out->named = false;
#ifdef MFD_CLOEXEC
    const int memory = ::memfd_create("sorvane-scratch", MFD_CLOEXEC);
    if (memory >= 0) {
        out->handle = memory;
        out->path = "/dev/fd/" + std::to_string(memory);
        return true;
    }
#endif
    // Elsewhere a file of a unique name in the temporary folder, removed
    // when discarded.
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    std::string name;
    const int fd = CreateUnique(AT_FDCWD, [&] { return dir + "/.sorvane-scratch." + RandomSuffix(); }, &name, why);
    if (fd < 0) return false;
    out->handle = fd;
    out->path = name;
    out->named = true;
    return true;
}

void DiscardScratch(ScratchFile& scratch) {
    if (scratch.handle != kInvalidHandle) ::close(Fd(scratch.handle));
    if (scratch.named) ::unlink(scratch.path.c_str());
    scratch = {};
}

namespace {

std::atomic<bool>* interruptFlag = nullptr;
std::atomic<int> stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the signal is kept from a signal handler");

// The signals that ask a run to stop: Ctrl+C, a polite kill, a closed terminal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Runs inside the signal: only lock-free stores. SA_RESETHAND has already
// given the signal back its default action.
extern "C" void OnInterruptSignal(int sig) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, sig);
    if (interruptFlag) interruptFlag->store(true);
}

}  // namespace

void StopOnInterrupt(std::atomic<bool>* flag) {
    interruptFlag = flag;
    if (!flag) {
        for (int sig : kStopSignals) ::signal(sig, SIG_DFL);
        return;
    }
    stopSignal.store(0);
    // A reader of our output that goes away (a pipe into head) must not end
    // the run unseen: writes there then fail and the run goes on.
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a read or write under way goes on rather than failing.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int sig : kStopSignals) ::sigaction(sig, &action, nullptr);
}

int StopSignalNumber() { return stopSignal.load(); }

bool CanCreateBeside(const std::string& target, std::string* why) {
    const std::string dir = DirOf(target);
    if (::access(dir.c_str(), W_OK | X_OK) == 0) return true;
    if (why) *why = ErrnoText(errno);
    return false;
}

namespace {

// The two calls that put a finished file in place, and what they gave, in
// memory the committing child shares with us.
enum TCommitStep : int { kStepUnknown = -1, kStepDone = 0, kStepLink = 1, kStepRename = 2 };
enum TCommitFault : int { kNoFault, kKillBeforeRename, kPauseBeforeRename };

struct TCommitCall {
    const char* linkFrom = nullptr;  // "/proc/self/fd/N" while the file has no name
    int at = AT_FDCWD;
    const char* name = nullptr;
    const char* target = nullptr;
    pid_t parent = 0;
    TCommitFault fault = kNoFault;
    TCommitStep step = kStepUnknown;  // set by the calls
    int err = 0;
};

// Test hooks, read before the child starts: a kill of the run and of the
// committer between naming and renaming (what a kill of the whole group
// still leaves: the hidden name, removed by the next run); and a pause
// there, in which a test kills the run alone.
TCommitFault CommitFault() {
    const char* fault = std::getenv("SORVANE_TEST_FAULT");
    if (!fault) return kNoFault;
    if (std::strcmp(fault, "kill-before-rename") == 0) return kKillBeforeRename;
    if (std::strcmp(fault, "pause-before-rename") == 0) return kPauseBeforeRename;
    return kNoFault;
}

// Runs in the committing child: system calls only (no allocation, no locks;
// its signals are blocked), results written to the shared call. Left
// uninstrumented: it runs on a stack of its own.
#if defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
int CommitCalls(void* arg) {
    auto* call = static_cast<TCommitCall*>(arg);
    if (call->linkFrom && ::linkat(AT_FDCWD, call->linkFrom, call->at, call->name, AT_SYMLINK_FOLLOW) != 0) {
        call->err = errno;
        call->step = kStepLink;
        return 1;
    }
    if (call->fault == kKillBeforeRename) {
        ::kill(call->parent, SIGKILL);
        ::kill(::getpid(), SIGKILL);
    } else if (call->fault == kPauseBeforeRename) {
        const timespec second{1, 0};
        ::nanosleep(&second, nullptr);
    }
    if (::renameat(call->at, call->name, call->at, call->target) != 0) {
        call->err = errno;
        call->step = kStepRename;
        return 1;
    }
    call->step = kStepDone;
    return 0;
}

// A kill of the run between the link and the rename would leave the hidden
// name. So both calls run in a child that shares our memory and our table of
// descriptors (CLONE_VM | CLONE_FILES | CLONE_VFORK): this thread waits for
// it, but a SIGKILL of the run leaves the child to finish both, the table
// and so the file's and folder's descriptors held open by the child until it
// ends. (Sharing the table rather than copying it halved the cost.) All
// signals are blocked in it, so that a Ctrl+C to the process group cannot
// end it between them. Where no child can be made, the calls run here.
void RunCommitCall(TCommitCall& call) {
    call.step = kStepUnknown;
    call.err = 0;
    // A thread sanitizer loses track of this process's locks after a child
    // that shares its memory: such a build commits here.
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
    alignas(64) char stack[16 * 1024];
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    // The child is made on this thread's CPU, which is free while we wait:
    // it starts at once instead of waiting for room on another CPU (on a
    // loaded machine that halved the cost and cut its long tail; a fifth
    // less when idle).
    cpu_set_t before, here;
    const int cpu = ::sched_getcpu();
    bool pinned = false;
    if (cpu >= 0 && cpu < CPU_SETSIZE && ::sched_getaffinity(0, sizeof before, &before) == 0) {
        CPU_ZERO(&here);
        CPU_SET(cpu, &here);
        pinned = ::sched_setaffinity(0, sizeof here, &here) == 0;
    }
    const pid_t pid = ::clone(CommitCalls, stack + sizeof stack, CLONE_VM | CLONE_FILES | CLONE_VFORK | SIGCHLD,
                              &call);
    if (pinned) ::sched_setaffinity(0, sizeof before, &before);
    // The child has ended when clone returns; this only reaps it. Its
    // results are in `call` whatever waitpid says (a SIGCHLD set to be
    // ignored reaps it first).
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid > 0) return;
#endif
    CommitCalls(&call);
}

}  // namespace

bool CommitTemp(TempFile& temp, const std::string& target, ReplaceKind kind, std::string* why) {
    int fd = Fd(temp.handle);
    const int at = TempAt(temp);
    if (!TakeOverAttributes(fd, at, target, kind, why)) return false;
    if (::fsync(fd) != 0) {
        if (why) *why = ErrnoText(errno);
        return false;
    }
    TCommitCall call;
    call.at = at;
    call.target = target.c_str();
    call.parent = ::getpid();
    call.fault = CommitFault();
    std::string proc, name;
    if (temp.name.empty()) {
        // The nameless file gets a hidden unique name, then the rename swaps
        // old for new (a link cannot replace a name).
        proc = "/proc/self/fd/" + Num(fd);
        call.linkFrom = proc.c_str();
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = TempNameFor(target);
            call.name = name.c_str();
            RunCommitCall(call);
            if (call.step != kStepLink || call.err != EEXIST) break;
        }
    } else {
        call.name = temp.name.c_str();
        RunCommitCall(call);
    }
    if (call.step == kStepLink) {
        if (why) *why = call.err == EEXIST ? "no unique temporary name found" : ErrnoText(call.err);
        return false;
    }
    if (call.step != kStepDone) {
        // The name may exist: the discard removes it.
        if (temp.name.empty()) temp.name = name;
        if (why)
            *why = call.step == kStepRename ? ErrnoText(call.err)
                                            : "the process that puts the new file in place was ended by a signal";
        return false;
    }
    temp.name.clear();
    ::close(fd);
    temp.handle = kInvalidHandle;
    int dfd = ::openat(at, DirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    if (temp.folder != kInvalidHandle) ::close(Fd(temp.folder));
    temp.folder = kInvalidHandle;
    return true;
}

void DiscardTemp(TempFile& temp) {
    if (temp.handle != kInvalidHandle) ::close(Fd(temp.handle));
    temp.handle = kInvalidHandle;
    if (!temp.name.empty()) ::unlinkat(TempAt(temp), temp.name.c_str(), 0);
    temp.name.clear();
    if (temp.folder != kInvalidHandle) ::close(Fd(temp.folder));
    temp.folder = kInvalidHandle;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

namespace {

// The attributes a rewrite hands on: the user's own and the access list.
// Others (security.*, trusted.*) belong to the system or the superuser.
bool KeptAttribute(const std::string& name) {
    return name.rfind("user.", 0) == 0 || name == "system.posix_acl_access";
}

std::string AttributeWhat(const std::string& name) {
    return name == "system.posix_acl_access" ? "its access list (ACL)" : "its extended attribute " + name;
}

// Reads a list or a value whose size the system tells first; a value that
// grows between the two calls is asked for again. -1 with errno on failure.
template <typename Get>
ssize_t ReadSized(std::vector<char>* out, Get&& get) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = get(nullptr, 0);
        if (n <= 0) return n;
        out->resize(static_cast<std::size_t>(n));
        const ssize_t got = get(out->data(), out->size());
        if (got >= 0 || errno != ERANGE) return got;
    }
    errno = ERANGE;
    return -1;
}

}  // namespace

bool CopyExtendedAttributes(const std::string& from, Handle to, std::string* why) {
    std::vector<char> names;
    const ssize_t listed =
        ReadSized(&names, [&](char* buf, std::size_t n) { return ::llistxattr(from.c_str(), buf, n); });
    if (listed < 0) {
        // No file there (a new output), or a file system without them.
        if (errno == ENOENT || errno == ENOTSUP) return true;
        if (why) *why = "its extended attributes cannot be read: " + ErrnoText(errno);
        return false;
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (!KeptAttribute(name)) continue;
        const ssize_t size = ReadSized(
            &value, [&](char* buf, std::size_t n) { return ::lgetxattr(from.c_str(), name.c_str(), buf, n); });
        if (size < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            if (why) *why = AttributeWhat(name) + " cannot be read: " + ErrnoText(errno);
            return false;
        }
        if (::fsetxattr(Fd(to), name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) {
            if (why) *why = AttributeWhat(name) + " cannot be kept: " + ErrnoText(errno);
            return false;
        }
    }
    return true;
}

}  // namespace sorvane::os

namespace sorvane::os {

bool FreeBytes(const std::string& folder, std::uint64_t* bytes) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return false;
    *bytes = std::uint64_t{st.f_bavail} * st.f_frsize;
    return true;
}

}  // namespace sorvane::os

namespace sorvane {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace sorvane

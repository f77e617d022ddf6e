// Windows implementation of the operating-system layer, with the promises of
// os.h: share modes stand in for flock, a hidden named temporary beside the
// target stands in for a nameless one, and reparse points that redirect a
// name (symbolic links, junctions) count as links; other reparse points
// (cloud placeholders, deduplicated files) are plain files and folders.
#include "platform/os.h"
#include "platform/path.h"
#include "platform/terminal.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace sorvane::os {
namespace {

HANDLE H(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle FromH(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<Handle>(h); }

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// The path for the wide calls. Long paths get the "\\?\" form, which skips
// the system's 260-character limit (and its name rewriting, so it is only
// used on a full path the system has normalised first).
std::wstring W(const std::string& path) {
    const std::u16string u = path::ToUtf16(path);
    std::wstring w(u.begin(), u.end());
    if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\?\\", 0) == 0) return w;
    const DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring full(n, L'\0');
    const DWORD got = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(got);
    if (full.size() >= 2 && IsSlash(full[0]) && IsSlash(full[1])) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string Utf8(const std::wstring& w) { return path::FromUtf16(std::u16string(w.begin(), w.end())); }

// The system's text for an error, without its closing full stop.
std::string ErrorText(DWORD err) {
    switch (err) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "the file is in use";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    default: break;
    }
    wchar_t* buf = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
    if (buf) ::LocalFree(buf);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.' ||
                             text.back() == L' '))
        text.pop_back();
    if (text.empty()) return "system error " + std::to_string(err);
    return Utf8(text);
}

std::string SystemErrorText() { return ErrorText(::GetLastError()); }

Handle Refuse(HANDLE h, std::string* why, std::string text) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (why) *why = std::move(text);
    return kInvalidHandle;
}

// Symbolic links, junctions and every other tag that redirects the name.
bool IsLinkTag(DWORD tag) { return IsReparseTagNameSurrogate(tag) || tag == IO_REPARSE_TAG_SYMLINK; }

struct TEntry {
    bool found = false;
    DWORD attributes = 0;
    DWORD tag = 0;
};

// What lies at the path, without following a link there.
TEntry EntryAt(const std::string& p, DWORD* err = nullptr) {
    TEntry e;
    WIN32_FIND_DATAW data{};
    const std::wstring w = W(p);
    // A pattern never matches a trailing separator or a root; those are folders or nothing.
    const DWORD attrs = ::GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        if (err) *err = ::GetLastError();
        return e;
    }
    e.found = true;
    e.attributes = attrs;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        HANDLE f = ::FindFirstFileExW(w.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        if (f != INVALID_HANDLE_VALUE) {
            e.tag = data.dwReserved0;
            ::FindClose(f);
        } else {
            e.tag = IO_REPARSE_TAG_SYMLINK;  // unreadable: taken for a link, the safe side
        }
    }
    return e;
}

bool IsLinkEntry(const TEntry& e) { return e.found && (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(e.tag); }

// Why an open handle is not a regular file; empty when it is one.
std::string NotRegular(HANDLE h) {
    if (::GetFileType(h) != FILE_TYPE_DISK) return "it is a device, not a regular file";
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return "it cannot be examined: " + SystemErrorText();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder";
    return {};
}

// A name the system keeps for a device in every folder ("NUL", "COM1.txt").
bool IsDeviceName(const std::string& p) {
    std::string name = p.substr(p.find_last_of("\\/:") == std::string::npos ? 0 : p.find_last_of("\\/:") + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" || name == "CONOUT$")
        return true;
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '0' &&
           name[3] <= '9';
}

// Readers share with readers, and allow the file to be renamed over (so a
// replacement can take its place while it is read); writers are shut out.
constexpr DWORD kShareReaders = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Handle OpenExisting(const std::string& p, bool write, std::string* why, std::uint64_t* size) {
    if (IsDeviceName(p)) return Refuse(INVALID_HANDLE_VALUE, why, "it is a device, not a regular file");
    const std::wstring w = W(p);
    if (write) {
        const DWORD attrs = ::GetFileAttributesW(w.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
            (attrs & FILE_ATTRIBUTE_READONLY))
            return Refuse(INVALID_HANDLE_VALUE, why, "it is read-only (its read-only attribute is set)");
    }
    // Exclusive: no other opening succeeds; a rename over it (our own commit) still does.
    HANDLE h = ::CreateFileW(w.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                             write ? FILE_SHARE_DELETE : kShareReaders, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        const DWORD attrs = ::GetFileAttributesW(w.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
            return Refuse(INVALID_HANDLE_VALUE, why, "it is a folder");
        return Refuse(INVALID_HANDLE_VALUE, why, ErrorText(err));
    }
    const std::string notRegular = NotRegular(h);
    if (!notRegular.empty()) return Refuse(h, why, notRegular);
    if (size) {
        LARGE_INTEGER s{};
        if (!::GetFileSizeEx(h, &s)) return Refuse(h, why, "its size cannot be read: " + SystemErrorText());
        *size = static_cast<std::uint64_t>(s.QuadPart);
    }
    return FromH(h);
}

bool RemoveLink(const std::string& p, const TEntry& e) {
    const std::wstring w = W(p);
    return (e.attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(w.c_str()) != 0
                                                     : ::DeleteFileW(w.c_str()) != 0;
}

// An output file: never opened through a link. A link at the path is removed
// (its target untouched) and a new file is made in its place.
Handle OpenOutput(const std::string& p, bool guarded, std::string* why) {
    if (IsDeviceName(p)) return Refuse(INVALID_HANDLE_VALUE, why, "it is a device name, not a file name");
    const std::wstring w = W(p);
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const TEntry e = EntryAt(p);
        if (IsLinkEntry(e)) {
            if (!RemoveLink(p, e))
                return Refuse(INVALID_HANDLE_VALUE, why, "a link lies there and cannot be removed: " + SystemErrorText());
            continue;
        }
        // Guarded: no sharing, so a file open elsewhere is never emptied.
        h = ::CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, guarded ? 0 : kShareAll, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) break;
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(tag.ReparseTag)) {
            // A link made between the look and the opening: remove it and try again.
            ::CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
            continue;
        }
        break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        const TEntry e = EntryAt(p);
        if (e.found && (e.attributes & FILE_ATTRIBUTE_DIRECTORY)) return Refuse(h, why, "it is a folder");
        if (IsLinkEntry(e)) return Refuse(h, why, "a link lies there and keeps coming back");
        return Refuse(h, why, ErrorText(err));
    }
    const std::string notRegular = NotRegular(h);
    if (!notRegular.empty()) return Refuse(h, why, notRegular);
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return Refuse(h, why, SystemErrorText());
    return FromH(h);
}

Handle CreateNewAt(const std::string& p, bool* taken, std::string* why) {
    *taken = false;
    if (IsDeviceName(p)) return Refuse(INVALID_HANDLE_VALUE, why, "it is a device name, not a file name");
    // CREATE_NEW fails on anything at the name, links included, so one call
    // both tests the name and makes the file.
    HANDLE h = ::CreateFileW(W(p).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) return FromH(h);
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS || EntryAt(p).found) {
        *taken = true;
        return kInvalidHandle;
    }
    return Refuse(INVALID_HANDLE_VALUE, why, ErrorText(err));
}

// Folders held open, by handle. Windows makes files by path, so the folder's
// path is kept with it: while the handle is open (shared for reading and
// writing, not for deletion) the folder can be neither renamed nor removed,
// so no link can take the place of the path in the meantime.
std::mutex foldersLock;
std::map<Handle, std::string> openFolders;

}  // namespace

Handle Open(const std::string& p, OpenMode mode, std::string* why, std::uint64_t* size) {
    switch (mode) {
    case OpenMode::Read: return OpenExisting(p, false, why, size);
    case OpenMode::ReadWriteExclusive: return OpenExisting(p, true, why, size);
    case OpenMode::Create: return OpenOutput(p, false, why);
    case OpenMode::CreateGuarded: return OpenOutput(p, true, why);
    }
    return kInvalidHandle;
}

// The opening for reading Open gives (its sharing rules stay), then the first bytes.
Handle OpenToReadOnce(const std::string& p, void* first, std::size_t firstSize, std::size_t* got,
                      std::uint64_t* size, std::string* why) {
    const Handle h = OpenExisting(p, false, why, size);
    if (h == kInvalidHandle) return h;
    const std::int64_t n = firstSize > 0 ? ReadAt(h, first, firstSize, 0) : 0;
    if (n < 0) {
        if (why) *why = LastErrorText();
        Close(h);
        return kInvalidHandle;
    }
    *got = static_cast<std::size_t>(n);
    return h;
}

Handle CreateNew(const std::string& p, bool* taken, std::string* why) { return CreateNewAt(p, taken, why); }

Handle OpenFolder(const std::string& p) {
    HANDLE h = ::CreateFileW(W(p).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(tag.ReparseTag))) {
        ::CloseHandle(h);
        return kInvalidHandle;
    }
    const Handle out = FromH(h);
    std::lock_guard<std::mutex> lock(foldersLock);
    openFolders[out] = p;
    return out;
}

Handle CreateNewIn(Handle folder, const std::string& name, bool* taken, std::string* why) {
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(foldersLock);
        const auto found = openFolders.find(folder);
        if (found == openFolders.end()) return Refuse(INVALID_HANDLE_VALUE, why, "the folder is not open");
        dir = found->second;
    }
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return CreateNewAt(dir + name, taken, why);
}

namespace {

// The path of a folder opened with OpenFolder, with a separator at its end;
// false when the handle is no such folder.
bool FolderPathOf(Handle folder, std::string* dir) {
    std::lock_guard<std::mutex> lock(foldersLock);
    const auto found = openFolders.find(folder);
    if (found == openFolders.end()) return false;
    *dir = found->second;
    if (!dir->empty() && dir->back() != '\\' && dir->back() != '/') *dir += '\\';
    return true;
}

}  // namespace

Handle CreateOutputIn(Handle folder, const std::string& name, std::string* why) {
    std::string dir;
    if (!FolderPathOf(folder, &dir)) return Refuse(INVALID_HANDLE_VALUE, why, "the folder is not open");
    return Open(dir + name, OpenMode::Create, why);
}

Handle OpenFolderIn(Handle folder, const std::string& name) {
    std::string dir;
    return FolderPathOf(folder, &dir) ? OpenFolder(dir + name) : kInvalidHandle;
}

bool RemoveFileIn(Handle folder, const std::string& name) {
    std::string dir;
    return FolderPathOf(folder, &dir) && RemoveFile(dir + name);
}

EntryKind KindAtIn(Handle folder, const std::string& name) {
    std::string dir;
    return FolderPathOf(folder, &dir) ? KindAt(dir + name) : EntryKind::Unknown;
}

bool RenameEntryIn(Handle folder, const std::string& from, const std::string& to, std::string* why) {
    std::string dir;
    if (FolderPathOf(folder, &dir)) return RenameEntry(dir + from, dir + to, why);
    if (why) *why = "the folder is not open";
    return false;
}

std::string LastErrorText() { return SystemErrorText(); }

void Close(Handle h) {
    if (h == kInvalidHandle) return;
    {
        std::lock_guard<std::mutex> lock(foldersLock);
        openFolders.erase(h);
    }
    ::CloseHandle(H(h));
}

Handle Duplicate(Handle h) {
    HANDLE out = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), H(h), ::GetCurrentProcess(), &out, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return kInvalidHandle;
    return FromH(out);
}

namespace {

OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

std::int64_t ReadAt(Handle h, void* buf, std::size_t n, std::uint64_t offset) {
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        OVERLAPPED o = At(offset + done);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxChunk));
        if (!::ReadFile(H(h), p + done, want, &got, &o)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t WriteAt(Handle h, const void* buf, std::size_t n, std::uint64_t offset) {
    auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        OVERLAPPED o = At(offset + done);
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxChunk));
        if (!::WriteFile(H(h), p + done, want, &put, &o) || put == 0) return -1;
        done += put;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t WriteTwoAt(Handle h, const void* a, std::size_t an, const void* b, std::size_t bn, std::uint64_t offset) {
    if (WriteAt(h, a, an, offset) < 0) return -1;
    if (WriteAt(h, b, bn, offset + an) < 0) return -1;
    return static_cast<std::int64_t>(an + bn);
}

bool Truncate(Handle h, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(H(h), FileEndOfFileInfo, &end, sizeof end) != 0;
}

void StartWriteBack(Handle, std::uint64_t, std::uint64_t) {
    // Windows has no call that starts writing a range without waiting for it.
}

bool FlushData(Handle h, std::string* why) {
    // Test hook: a disk that reports a lost write to a flush.
    const char* fault = std::getenv("SORVANE_TEST_FAULT");
    if (fault && std::strcmp(fault, "flush-fails") == 0) {
        if (why) *why = "Input/output error";
        return false;
    }
    if (::FlushFileBuffers(H(h))) return true;
    if (why) *why = SystemErrorText();
    return false;
}

namespace {

bool IdOf(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) { return ::GetFileInformationByHandle(h, info) != 0; }

}  // namespace

bool SameFile(Handle h, const std::string& p) {
    HANDLE other = ::CreateFileW(W(p).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool same = IdOf(H(h), &a) && IdOf(other, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    ::CloseHandle(other);
    return same;
}

namespace {

std::atomic<std::atomic<bool>*> interruptFlag{nullptr};
std::atomic<bool> interruptSeen{false};

// Runs on a thread the system starts. The first Ctrl+C (or Ctrl+Break) sets
// the flag; a second one is left to the default handler, which ends the process.
BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    std::atomic<bool>* flag = interruptFlag.load();
    if (!flag || interruptSeen.exchange(true)) return FALSE;
    flag->store(true);
    return TRUE;
}

}  // namespace

void StopOnInterrupt(std::atomic<bool>* flag) {
    interruptFlag.store(flag);
    if (!flag) {
        ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
        return;
    }
    interruptSeen.store(false);
    // A process started without Ctrl+C (a new process group) gets it back.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// Only Ctrl+C and Ctrl+Break stop a run here; their status stays 130.
int StopSignalNumber() { return 0; }

EntryKind KindAt(const std::string& p) {
    DWORD err = 0;
    const TEntry e = EntryAt(p, &err);
    if (!e.found)
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME
                   ? EntryKind::Missing
                   : EntryKind::Unknown;
    if (IsLinkEntry(e)) return EntryKind::Link;
    if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    if (e.attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::File;
}

bool MakeFolder(const std::string& p, std::string* why) {
    if (::CreateDirectoryW(W(p).c_str(), nullptr)) return true;
    if (why) *why = SystemErrorText();
    return false;
}

bool ChangeDir(const std::string& p, std::string* why) {
    if (::SetCurrentDirectoryW(W(p).c_str())) return true;
    if (why) *why = SystemErrorText();
    return false;
}

bool CanEnter(const std::string& p, std::string* why) {
    const DWORD attrs = ::GetFileAttributesW(W(p).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        if (why) *why = SystemErrorText();
        return false;
    }
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        if (why) *why = "it is not a folder";
        return false;
    }
    return true;
}

bool ListFolder(const std::string& p, std::vector<std::string>* names) {
    const TEntry e = EntryAt(p);
    if (!e.found || !(e.attributes & FILE_ATTRIBUTE_DIRECTORY) || IsLinkEntry(e)) return false;
    std::string pattern = p;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW data{};
    HANDLE f = ::FindFirstFileExW(W(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    if (f == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names->push_back(Utf8(name));
    } while (::FindNextFileW(f, &data));
    ::FindClose(f);
    return true;
}

namespace {

// Another program (a virus scanner, an indexer, an editor) may hold a file
// for a moment; a rename over it is tried again for about two seconds.
bool MoveReplacing(const std::string& from, const std::string& to, DWORD extra, std::string* why) {
    const std::wstring a = W(from), b = W(to);
    DWORD err = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | extra)) return true;
        err = ::GetLastError();
        if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (why) {
        *why = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION
                   ? "another program holds the file (" + ErrorText(err) + "); close it and try again"
                   : ErrorText(err);
    }
    return false;
}

// Renames the open file over `to` with POSIX semantics (Windows 10 1809
// and later, on NTFS): the name is swapped even while others hold the old
// file open with delete sharing, as our own readers do. False when the
// system or file system cannot, with *err.
bool RenameOpenFile(HANDLE h, const std::string& to, DWORD* err) {
    std::wstring full = W(to);
    if (full.rfind(L"\\\\?\\", 0) != 0) {
        const DWORD n = ::GetFullPathNameW(full.c_str(), 0, nullptr, nullptr);
        std::wstring buf(n, L'\0');
        buf.resize(::GetFullPathNameW(full.c_str(), n, buf.data(), nullptr));
        full = buf;
    }
    const std::size_t bytes = sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t);
    std::vector<unsigned char> storage(bytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    // Flags share their place with ReplaceIfExists; headers for older
    // systems name only the latter.
    const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    std::memcpy(storage.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, full.data(), full.size() * sizeof(wchar_t));
    // FileRenameInfoEx (22), which headers for older systems leave out.
    const auto renameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    if (::SetFileInformationByHandle(h, renameInfoEx, info, static_cast<DWORD>(bytes))) return true;
    *err = ::GetLastError();
    return false;
}

}  // namespace

bool RenameEntry(const std::string& from, const std::string& to, std::string* why) {
    return MoveReplacing(from, to, 0, why);
}

bool RemoveFile(const std::string& p) {
    const TEntry e = EntryAt(p);
    if (!e.found) return false;
    if (IsLinkEntry(e)) return RemoveLink(p, e);
    return ::DeleteFileW(W(p).c_str()) != 0;
}

namespace {

std::string DirOf(const std::string& p) {
    const auto slash = p.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    if (slash == 0 || (slash == 2 && p[1] == ':')) return p.substr(0, slash + 1);
    return p.substr(0, slash);
}

std::string BaseOf(const std::string& p) {
    const auto slash = p.find_last_of("\\/");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string JoinDir(const std::string& dir, const std::string& name) {
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + name;
    return dir + "\\" + name;
}

constexpr std::size_t kSuffixLength = 10;

std::string RandomSuffix() {
    static std::mutex lock;
    static std::mt19937_64 rng{std::random_device{}() ^ static_cast<std::uint64_t>(::GetCurrentProcessId())};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::lock_guard<std::mutex> hold(lock);
    std::string s;
    for (std::size_t i = 0; i < kSuffixLength; ++i) s += digits[rng() % 36];
    return s;
}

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

// A run killed before its rename leaves the hidden temporary behind; the
// next rewrite of that target removes it. Only plain files of exactly our
// pattern are touched.
void RemoveLeftovers(const std::string& dir, const std::string& base) {
    WIN32_FIND_DATAW data{};
    HANDLE f = ::FindFirstFileExW(W(JoinDir(dir, "." + base + ".*.tmp")).c_str(), FindExInfoBasic, &data,
                                  FindExSearchNameMatch, nullptr, 0);
    if (f == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = Utf8(data.cFileName);
        if (!IsOurTempOf(name, base)) continue;
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        ::DeleteFileW(W(JoinDir(dir, name)).c_str());
    } while (::FindNextFileW(f, &data));
    ::FindClose(f);
}

void FaultPointBeforeRename() {
    const char* fault = std::getenv("SORVANE_TEST_FAULT");
    if (fault && std::strcmp(fault, "kill-before-rename") == 0) ::TerminateProcess(::GetCurrentProcess(), 137);
}

std::atomic<std::uint64_t> tempFilesMade{0};

}  // namespace

std::uint64_t TempFilesMade() { return tempFilesMade.load(); }

namespace {

// A new file of a name that `nextName` makes, made exclusively and tried
// again with another name while the name is taken; INVALID_HANDLE_VALUE
// with *why said when none can be made.
HANDLE CreateUnique(const std::function<std::string()>& nextName, DWORD access, DWORD flags, std::string* name,
                    std::string* why) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = nextName();
        const HANDLE h = ::CreateFileW(W(*name).c_str(), access, kShareAll, nullptr, CREATE_NEW, flags, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD err = ::GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
            if (why) *why = ErrorText(err);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (why) *why = "no unique temporary name found";
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool CreateTempBeside(const std::string& target, TempFile* out, std::string* why) {
    ++tempFilesMade;
    const std::string dir = DirOf(target);
    RemoveLeftovers(dir, BaseOf(target));
    // Windows has no nameless file: a hidden one of a unique name, shared for
    // deletion so that it can be renamed while open.
    std::string name;
    const HANDLE h = CreateUnique([&] { return JoinDir(dir, "." + BaseOf(target) + "." + RandomSuffix() + ".tmp"); },
                                  GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, &name, why);
    if (h == INVALID_HANDLE_VALUE) return false;
    out->handle = FromH(h);
    out->name = name;
    return true;
}

// Windows names files by path only: the temporary is made by the held
// folder's path, and its `folder` (not owned) gives that path to CommitTemp.
bool CreateTempIn(Handle folder, const std::string& name, TempFile* out, std::string* why) {
    std::string dir;
    if (!FolderPathOf(folder, &dir)) {
        if (why) *why = "the folder is not open";
        return false;
    }
    if (!CreateTempBeside(dir + name, out, why)) return false;
    out->folder = folder;
    return true;
}

// Windows has no file in memory that another opener can read by path: a
// hidden one in the temporary folder, removed when discarded.
bool CreateScratch(ScratchFile* out, std::string* why) {
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) {
        if (why) *why = ErrorText(::GetLastError());
        return false;
    }
    const std::string folder = Utf8(std::wstring(dir, n));
    std::string name;
    const HANDLE h = CreateUnique([&] { return folder + ".sorvane-scratch." + RandomSuffix() + ".tmp"; },
                                  GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY,
                                  &name, why);
    if (h == INVALID_HANDLE_VALUE) return false;
    out->handle = FromH(h);
    out->path = name;
    out->named = true;
    return true;
}

void DiscardScratch(ScratchFile& scratch) {
    if (scratch.handle != kInvalidHandle) ::CloseHandle(H(scratch.handle));
    if (scratch.named) ::DeleteFileW(W(scratch.path).c_str());
    scratch = {};
}

// Windows has no write-permission bit to ask: a folder that is there will
// take a file unless its access list says no, which the create then says.
bool CanCreateBeside(const std::string& target, std::string* why) { return CanEnter(DirOf(target), why); }

// NTFS keeps no user attributes of this kind; the new copy takes the
// folder's inherited access list.
bool CopyExtendedAttributes(const std::string&, Handle, std::string*) { return true; }

bool CommitTemp(TempFile& temp, const std::string& name, ReplaceKind kind, std::string* why) {
    HANDLE h = H(temp.handle);
    std::string target = name;
    if (temp.folder != kInvalidHandle) {
        std::string dir;
        if (!FolderPathOf(temp.folder, &dir)) {
            if (why) *why = "the folder is not open";
            return false;
        }
        target = dir + name;
    }
    // What lies at the target: a folder stands in the way; a file in place
    // hands on its attributes (read-only is refused earlier, when opened).
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    const TEntry e = EntryAt(target);
    if (e.found && !IsLinkEntry(e)) {
        if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (why) *why = "a folder of that name is in the way";
            return false;
        }
        if (kind == ReplaceKind::InPlace)
            attributes = e.attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    }
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) {
        if (why) *why = "its attributes cannot be set: " + SystemErrorText();
        return false;
    }
    if (!::FlushFileBuffers(h)) {
        if (why) *why = SystemErrorText();
        return false;
    }
    FaultPointBeforeRename();
    // The rename by handle swaps the name also while a reader holds the old
    // file; where the system has no such rename, MoveFileExW does it unless
    // the old file is open (write-through: on disk when the call returns).
    DWORD err = 0;
    if (RenameOpenFile(h, target, &err)) {
        ::FlushFileBuffers(h);
    } else if (!MoveReplacing(temp.name, target, MOVEFILE_WRITE_THROUGH, why)) {
        return false;
    }
    temp.name.clear();
    ::CloseHandle(h);
    temp.handle = kInvalidHandle;
    return true;
}

void DiscardTemp(TempFile& temp) {
    if (temp.handle != kInvalidHandle) ::CloseHandle(H(temp.handle));
    temp.handle = kInvalidHandle;
    if (!temp.name.empty()) ::DeleteFileW(W(temp.name).c_str());
    temp.name.clear();
}

std::vector<std::string> CommandLineArguments(int, char**) {
    // The narrow argv holds the names in the ANSI code page, which loses
    // characters outside it; the UTF-16 command line has them all.
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

}  // namespace sorvane::os

namespace sorvane {

bool StderrIsTerminal() {
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == INVALID_HANDLE_VALUE || !::GetConsoleMode(err, &mode)) return false;
    // The progress line is drawn with terminal escapes; a console that cannot
    // take them gets no progress line rather than stray characters.
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace sorvane

namespace sorvane::os {

// Not measured on Windows yet: the free-space check is skipped there.
bool FreeBytes(const std::string&, std::uint64_t*) { return false; }

}  // namespace sorvane::os

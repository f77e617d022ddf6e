// The few operating-system calls the core needs, behind one small interface.
// os_posix.cpp implements it for Linux; a Windows build supplies os_win.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvane::os {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

enum class OpenMode {
    Read,                // existing file, reading; shared with other readers
    ReadWriteExclusive,  // existing file, reading and writing; no other opening succeeds
    Create,              // create or replace, writing
    CreateGuarded,       // create or replace, but fail without touching a file that is open elsewhere
};

// Returns kInvalidHandle on failure; *why then says what the system reported.
// An existing file opened for reading (Read, ReadWriteExclusive) reports its
// size in *size; a folder is refused there.
Handle Open(const std::string& path, OpenMode mode, std::string* why, std::uint64_t* size = nullptr);
void Close(Handle h);
// Both return the byte count moved, or -1 on error. They do not move any file pointer.
std::int64_t ReadAt(Handle h, void* buf, std::size_t n, std::uint64_t offset);
std::int64_t WriteAt(Handle h, const void* buf, std::size_t n, std::uint64_t offset);
bool Truncate(Handle h, std::uint64_t size);
// Asks the system to start writing the given range of the file to disk,
// without waiting for it; a hint that may do nothing.
void StartWriteBack(Handle h, std::uint64_t offset, std::uint64_t length);
// True when both handles, or the handle and the path, name one file.
bool SameFile(Handle h, const std::string& path);

// A file that replaces `target` only when committed. Until then it has no name
// (or a hidden unique one where the file system cannot make nameless files).
struct TempFile {
    Handle handle = kInvalidHandle;
    std::string name;  // empty while nameless
};
bool CreateTempBeside(const std::string& target, TempFile* out, std::string* why);
// Flushes the temporary file to disk, gives it the target's permissions and
// renames it over the target in one step. On failure the target is unchanged.
bool CommitTemp(TempFile& temp, const std::string& target, std::string* why);
// Closes and removes an uncommitted temporary file.
void DiscardTemp(TempFile& temp);

}  // namespace sorvane::os

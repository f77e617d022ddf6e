// The few operating-system calls the core needs, behind one small interface.
// os_posix.cpp implements it for Linux, os_win.cpp for Windows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// Only regular files are opened: a FIFO, device or folder is refused without
// waiting on it. An existing file opened for reading (Read,
// ReadWriteExclusive) reports its size in *size; ReadWriteExclusive refuses a
// file that no one may write (no w bit), also for the superuser.
// Create and CreateGuarded make outputs, always as a new file: a file or link
// at the path is removed by name and a new one made in its place, so a link,
// a hard link or a file held open elsewhere never receives the bytes.
Handle Open(const std::string& path, OpenMode mode, std::string* why, std::uint64_t* size = nullptr);
// Opens an existing file that is read once, from its start, and reads its
// first bytes into `first` (up to firstSize; *got says how many) in the same
// go. Cheaper than Open(Read), as a rebuild opens each member file: no lock is
// taken (a run never writes a file in place, so a reader holds the old bytes
// or the new, whole), the access time is left alone where the system lets
// this user (the owner, or the superuser), and a file that ended within
// `first` needs no call for its size: *size is then *got. Only regular files
// are opened, as with Open; kInvalidHandle with *why on failure.
Handle OpenToReadOnce(const std::string& path, void* first, std::size_t firstSize, std::size_t* got,
                      std::uint64_t* size, std::string* why);
// A new output file made in one exclusive step: nothing that lies at the path,
// a file, a folder or a link (even a dangling one), is opened or followed.
// When something lies there, returns kInvalidHandle with *taken set; other
// failures return kInvalidHandle with *why.
Handle CreateNew(const std::string& path, bool* taken, std::string* why);
// A folder held open so that files are made in it by name alone: the system
// walks no path for each (and no link at the folder's path is followed).
// kInvalidHandle when no folder lies there; close with Close.
Handle OpenFolder(const std::string& path);
// CreateNew for a plain name in a folder opened with OpenFolder.
Handle CreateNewIn(Handle folder, const std::string& name, bool* taken, std::string* why);
// Open(Create) for a plain name in a folder opened with OpenFolder: a file or
// link at the name is removed and a new file made; kInvalidHandle with *why.
Handle CreateOutputIn(Handle folder, const std::string& name, std::string* why);
// OpenFolder for a plain name in a held-open folder (a link there is refused).
Handle OpenFolderIn(Handle folder, const std::string& name);
// RemoveFile for a plain name in a held-open folder.
bool RemoveFileIn(Handle folder, const std::string& name);
void Close(Handle h);
// A second handle to the same open file (its own lifetime); kInvalidHandle on failure.
Handle Duplicate(Handle h);
// Both return the byte count moved, or -1 on error. They do not move any file pointer.
std::int64_t ReadAt(Handle h, void* buf, std::size_t n, std::uint64_t offset);
std::int64_t WriteAt(Handle h, const void* buf, std::size_t n, std::uint64_t offset);
// Writes a then b, back to back from offset, in one call where the system
// allows; the byte count written (an + bn) or -1 on error.
std::int64_t WriteTwoAt(Handle h, const void* a, std::size_t an, const void* b, std::size_t bn, std::uint64_t offset);
bool Truncate(Handle h, std::uint64_t size);
// What the system said about the last call of this thread that failed (for
// ReadAt, WriteAt, WriteTwoAt, Truncate), as "No space left on device".
std::string LastErrorText();
// Asks the system to start writing the given range of the file to disk,
// without waiting for it; a hint that may do nothing.
void StartWriteBack(Handle h, std::uint64_t offset, std::uint64_t length);
// Waits until the file's data written so far is on disk (not necessarily its
// times). False on failure, with *why. Safe while another thread writes to h.
bool FlushData(Handle h, std::string* why);
// True when both handles, or the handle and the path, name one file.
bool SameFile(Handle h, const std::string& path);

// Ctrl+C (an interrupt), a termination request and a hang-up each ask for a
// stop instead of ending the process: the first one sets *flag, which the run
// looks at where it can stop cleanly, and gives that signal back its default
// action, so a second one ends the process at once. A broken pipe no longer
// ends the process (the write fails instead). A null flag gives the stop
// signals their default action again.
void StopOnInterrupt(std::atomic<bool>* flag);
// The number of the signal that asked for the stop (as a shell counts it,
// for an exit status of 128 + n); 0 when none did.
int StopSignalNumber();

// What lies at a path, without following a link there.
enum class EntryKind { Missing, File, Folder, Link, Other, Unknown };
EntryKind KindAt(const std::string& path);
// Creates one folder; *why says what the system reported on failure.
bool MakeFolder(const std::string& path, std::string* why);
// Makes path the process's current folder; *why on failure.
bool ChangeDir(const std::string& path, std::string* why);
// True when the folder can be entered (searched) by this process.
bool CanEnter(const std::string& path, std::string* why);
// The names in a folder ("." and ".." left out), read without following a
// link at the path; false when no folder lies there.
bool ListFolder(const std::string& path, std::vector<std::string>* names);
// Renames an entry (a link is renamed, not followed), replacing any file at `to`.
bool RenameEntry(const std::string& from, const std::string& to, std::string* why);
// KindAt and RenameEntry for plain names in a folder held open (OpenFolder).
EntryKind KindAtIn(Handle folder, const std::string& name);
bool RenameEntryIn(Handle folder, const std::string& from, const std::string& to, std::string* why);
// Removes a file (or link) by name; false when nothing was removed.
bool RemoveFile(const std::string& path);

// A file that replaces `target` only when committed. Until then it has no name
// (or a hidden unique one where the file system cannot make nameless files).
struct TempFile {
    Handle handle = kInvalidHandle;
    std::string name;  // empty while nameless
    // Set by CreateTempIn: a handle of its own to the folder the file is
    // made, named and renamed in; name and target are then plain names.
    Handle folder = kInvalidHandle;
};
// How the committed file takes the target's place.
enum class ReplaceKind {
    InPlace,  // target is a real file rewritten in place: keep its mode, owner and group
    Output,   // target is an output name: a link there is replaced, never followed
};
// Also removes, in the target's folder, hidden temporaries of the same target
// that an earlier run left: a kill of the run alone at its commit leaves none
// (the commit finishes without it), but one of the process finishing the
// commit too, or a named temporary where nameless ones cannot be made, does.
bool CreateTempBeside(const std::string& target, TempFile* out, std::string* why);
// CreateTempBeside for the output `name` in a folder held open: every later
// step (naming, renaming over name, removal) is relative to that folder,
// never to its path; CommitTemp then takes `name` as its target.
bool CreateTempIn(Handle folder, const std::string& name, TempFile* out, std::string* why);
// How many temporary files CreateTempBeside has made in this process: a
// check shows through it that it made none.
std::uint64_t TempFilesMade();
// Whether CreateTempBeside could make its file in target's folder (the folder
// can be written and entered); nothing is made. *why says what stands in the way.
bool CanCreateBeside(const std::string& target, std::string* why);
// Flushes the temporary file to disk, gives it the target's permissions (and,
// in place, its owner and group) and renames it over the target in one step.
// On failure the target is unchanged.
bool CommitTemp(TempFile& temp, const std::string& target, ReplaceKind kind, std::string* why);
// Closes and removes an uncommitted temporary file.
void DiscardTemp(TempFile& temp);
// A scratch file for a library that reads files only by path (gettext's):
// in memory where the system allows (Linux: a memfd, read as /dev/fd/N), else
// a hidden file of a unique name in the system's temporary folder, removed by
// DiscardScratch. Never one of a run's outputs. Written with WriteAt and
// Truncate through handle; path opens it for reading.
struct ScratchFile {
    Handle handle = kInvalidHandle;
    std::string path;
    bool named = false;  // a file on disk that DiscardScratch removes
};
bool CreateScratch(ScratchFile* out, std::string* why);
void DiscardScratch(ScratchFile& scratch);
// Gives the file `to` the user extended attributes (user.*) and the access
// list (ACL) of the file at `from` (a link there is not followed), so a
// rewrite keeps them. True when there was nothing to copy (no file, or a file
// system without them); false with *why naming what could not be set.
// Nothing is done on Windows.
bool CopyExtendedAttributes(const std::string& from, Handle to, std::string* why);

// The program's arguments after its name, as path strings: argv on POSIX;
// on Windows read again from the UTF-16 command line, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Bytes an unprivileged writer can still put on the disk holding the folder;
// false when the system cannot tell.
bool FreeBytes(const std::string& folder, std::uint64_t* bytes);

}  // namespace sorvane::os

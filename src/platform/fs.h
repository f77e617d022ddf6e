// File-system helpers on byte-string paths. Paths are the game's single-byte
// strings end to end; only the file system sees them as native paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sorvane::fs {

#ifdef _WIN32
inline constexpr char kSep = '\\';
#else
inline constexpr char kSep = '/';
#endif

// A path string as the system's path, and back (see platform/path.h for
// how Windows reads the bytes).
std::filesystem::path Native(const std::string& path);
std::string FromNative(const std::filesystem::path& path);

// One test that matches files and folders alike (and dangling links).
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
// Creates one folder; the outcome is the caller's to ignore or check.
bool CreateDir(const std::string& path);
std::string CurrentDir();
bool SetCurrentDir(const std::string& path);
bool DeleteFile(const std::string& path);
// Removes a folder that holds nothing (a run's own working folder after it
// failed); a folder with anything in it, or a link, stays. True when removed.
bool RemoveEmptyFolder(const std::string& path);
// Makes a relative path absolute against the current directory, without "."
// components or doubled separators. "folder/.." is dropped when folder is a
// folder and no link: "link/../x" stays as it is, since ".." after a link
// leads to the link's target's parent, not back to where the link lies.
std::string Absolute(const std::string& path);

// Outputs never go through links in the working directory.
// The folder that outputs go into: created when nothing lies there (a failure
// to create it is an error with the system's reason); a link there,
// to a folder or anywhere else, is refused with an error before anything is
// written. A path ending in a separator names the working directory itself,
// which the user chose, and is left alone.
void MakeOutputFolder(const std::string& path);
// The working directory of a run: created with its parents when missing, and
// it must be a folder this process can enter. Errors name the folder and why.
void PrepareWorkDir(const std::string& path);
// For a run that writes nothing (a check): the working directory must
// exist already and be enterable; it is never made.
void CheckWorkDir(const std::string& path);
// Makes the prepared working directory the current directory, or raises.
void EnterWorkDir(const std::string& path);

bool IsSeparator(char c);
// The text after the path's last separator.
std::string FileNamePart(std::string_view path);
// The path up to and including its last separator ("" when there is none).
std::string FolderPart(std::string_view path);
// a + separator + b, as plain concatenation.
inline std::string Join(const std::string& a, const std::string& b) { return a + kSep + b; }

}  // namespace sorvane::fs

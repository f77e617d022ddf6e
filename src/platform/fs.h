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

std::filesystem::path Native(const std::string& path);

// One test that matches files and folders alike (and dangling links).
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
// Creates one folder; the outcome is the caller's to ignore or check.
bool CreateDir(const std::string& path);
// Creates a folder and every missing parent.
bool CreateDirs(const std::string& path);
std::string CurrentDir();
bool SetCurrentDir(const std::string& path);
bool DeleteFile(const std::string& path);
// Makes a relative path absolute against the current directory, lexically.
std::string Absolute(const std::string& path);

bool IsSeparator(char c);
// The text after the path's last separator.
std::string FileNamePart(std::string_view path);
// The path up to and including its last separator ("" when there is none).
std::string FolderPart(std::string_view path);
// a + separator + b, as plain concatenation.
inline std::string Join(const std::string& a, const std::string& b) { return a + kSep + b; }

}  // namespace sorvane::fs

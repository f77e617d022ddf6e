// Packages (.tbv): an 11-byte header, a 16-bit member count, 28 more header
// bytes, a directory of (Tag, RecordOffset) entries, and member records of a
// 24-byte name, a 32-bit size and the data.
#pragma once

#include <cstdint>
#include <string>

namespace sorvane {

class TRunContext;

namespace tbv {
inline constexpr std::uint64_t kCountOffset = 11;
inline constexpr std::uint64_t kDirectoryOffset = 41;
inline constexpr std::uint64_t kEntrySize = 8;
inline constexpr std::size_t kNameSize = 24;

// The member name of a 24-byte name field: up to its first zero byte.
std::string MemberName(const char (&field)[kNameSize]);
// The name made safe to use as one file name: separators, drive colons and
// control characters become '_', so no name can reach outside its folder.
std::string SafeMemberName(const std::string& name);
// The extension folder of a member name: the text after its last dot,
// upper-cased in the game's code page; "" when the name has none.
std::string MemberExtension(const std::string& name);
// The package name up to its first dot; "" when it has none.
std::string BaseName(const std::string& packageName);
}  // namespace tbv

// Writes every member of the package at path into the working directory and
// appends one "#Target: " line per member to the result log.
void ExtractTBV(TRunContext& run, const std::string& path);

// Writes a new package at path from the open source package, each member taken
// from the file its target line names when that exists. Returns first + the
// member count.
int InsertTBV(TRunContext& run, const std::string& path, int first);

}  // namespace sorvane

// Paths as the core holds them, and as the system wants them.
//
// The core keeps every path as a byte string. On Linux those bytes are the
// path itself. On Windows the system's paths are UTF-16, and a path string is
// read as UTF-8, with every byte that is not part of valid UTF-8 read as
// Windows-1252 (the game's code page): a log written by hand in Windows-1252,
// or an older tool's, still names its files. Paths the system hands back
// (current folder, folder listings, the command line) become UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::path {

// True when the path does not depend on the current folder. On Windows that
// is a drive ("C:\", and "C:x", which names a drive's own current folder),
// a root ("\x") or a network or device path ("\\server\share", "\\?\C:\").
bool IsAbsolute(std::string_view path);
// The same test for either system, for tests that cover both on one.
bool IsAbsoluteOnWindows(std::string_view path);
bool IsAbsoluteOnPosix(std::string_view path);

// A path string as UTF-16: UTF-8 where it is valid, Windows-1252 byte by byte
// where it is not.
std::u16string ToUtf16(std::string_view path);
// UTF-16 from the system as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string FromUtf16(std::u16string_view text);

// One Windows-1252 byte's character, as Windows maps it (bytes without a
// character give the C1 control of the same number).
char32_t CodePointOf1252(unsigned char byte);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace sorvane::path

// Names read from game files become file names in the working directory; this
// keeps each of them one plain name inside its folder, the same on Linux and
// on Windows, so a working folder can move between the two.
#pragma once

#include <string>
#include <string_view>

namespace sorvane {

struct TSafeName {
    std::string Name;
    // True when a character or the name's form had to change; a name whose
    // letters were only re-encoded is not changed.
    bool Changed = false;
};

// A game name (Windows-1252 bytes) as a file name, by one rule on every
// system:
// - characters no file name may hold on Windows (separators '/' '\\', the
//   drive colon, * ? " < > |) and control characters become '_';
// - letters above 0x7F are written in UTF-8 (CH\xC2TEAU.TXT, Windows-1252,
//   becomes the UTF-8 name "CHÂTEAU.TXT"), so the name reads the same in
//   every program; bytes Windows-1252 leaves without a letter become '_';
// - a dot or blank at the end becomes '_' (Windows drops them);
// - a name Windows keeps for a device (CON, PRN, AUX, NUL, COM0-COM9,
//   LPT0-LPT9, with any extension) gets '_' in front.
// The caller puts text in front of it or maps leading dots itself where a
// bare "." or ".." could result.
TSafeName MakeSafeFileName(std::string_view name);
// The same into *out (its room reused: no allocation once it is big enough);
// returns whether the name changed.
bool MakeSafeFileName(std::string_view name, std::string* out);
std::string SafeFileName(std::string_view name);

// The part of a result line that says why names changed.
inline constexpr const char* kSafeNameReason =
    "file names cannot hold \\ / : * ? \" < > | or control characters, end in a dot or blank, "
    "or be a device name such as CON or NUL";

}  // namespace sorvane

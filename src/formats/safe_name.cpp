#include "formats/safe_name.h"

#include <array>

#include "platform/path.h"

namespace sorvane {
namespace {

bool IsForbidden(unsigned char u) {
    switch (u) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': return true;
    default: return u < 0x20 || u == 0x7F;
    }
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The stem up to the first dot, blanks at its end dropped, as Windows reads
// it when it looks for device names.
bool IsDeviceName(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = Upper(c);
    static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view d : kFixed)
        if (stem == d) return true;
    if (stem.size() < 4 || !(stem.starts_with("COM") || stem.starts_with("LPT"))) return false;
    const std::string_view number = std::string_view(stem).substr(3);
    // A digit, or the superscripts 1, 2 and 3 (in either encoding).
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3" || number == "\xB9" || number == "\xB2" || number == "\xB3";
}

}  // namespace

TSafeName MakeSafeFileName(std::string_view name) {
    TSafeName out;
    out.Changed = MakeSafeFileName(name, &out.Name);
    return out;
}

bool MakeSafeFileName(std::string_view name, std::string* out) {
    bool changed = false;
    std::string& safe = *out;
    safe.clear();
    safe.reserve(name.size());
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            const bool forbidden = IsForbidden(u);
            changed |= forbidden;
            safe += forbidden ? '_' : c;
            continue;
        }
        const char32_t cp = path::CodePointOf1252(u);
        // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no letter: they stay C1 controls.
        if (cp < 0xA0) {
            changed = true;
            safe += '_';
        } else {
            path::AppendUtf8(safe, cp);
        }
    }
    // Windows drops dots and blanks at the end of a name.
    for (std::size_t i = safe.size(); i > 0 && (safe[i - 1] == '.' || safe[i - 1] == ' '); --i) {
        safe[i - 1] = '_';
        changed = true;
    }
    if (IsDeviceName(safe)) {
        safe.insert(safe.begin(), '_');
        changed = true;
    }
    return changed;
}

std::string SafeFileName(std::string_view name) { return MakeSafeFileName(name).Name; }

}  // namespace sorvane

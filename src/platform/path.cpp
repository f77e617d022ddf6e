/*
 * Tells absolute paths from relative ones and converts path text between bytes and UTF-16. ToUtf16
 * walks the bytes with Utf8At and, where that returns 0, sends a single byte through
 * CodePointOf1252; FromUtf16 joins surrogate pairs and writes through AppendUtf8. Malformed input
 * is replaced rather than reported, so a round trip may change bytes: a lone E9 comes back as C3
 * A9.
 */
#include "platform/path.h"

#include <array>

namespace sorvane::path {
namespace {

// Windows-1252 0x80 to 0x9F; 0 where the code page has no character.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the valid UTF-8 sequence at s[i] and its code point; 0 when
// the bytes there are not one (overlong forms and surrogates included).
std::size_t Utf8At(std::string_view s, std::size_t i, char32_t* cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t min;
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    // The lead byte's top bits give the length; min is the smallest code point that needs that
    // length.
    if ((b0 & 0xE0) == 0xC0) n = 2, min = 0x80, *cp = b0 & 0x1F;
    else if ((b0 & 0xF0) == 0xE0) n = 3, min = 0x800, *cp = b0 & 0x0F;
    else if ((b0 & 0xF8) == 0xF0) n = 4, min = 0x10000, *cp = b0 & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        *cp = (*cp << 6) | (b & 0x3F);
    }
    // C0 AF decodes to 0x2F, below min 0x80, and is refused. On a 0 return *cp may hold a partial
    // value.
    if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
    return n;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600: the top ten bits give D83D, the low ten DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

bool IsAbsoluteOnWindows(std::string_view p) {
    if (!p.empty() && IsSlash(p[0])) return true;
    return p.size() >= 2 && IsLetter(p[0]) && p[1] == ':';
}

bool IsAbsoluteOnPosix(std::string_view p) { return !p.empty() && p[0] == '/'; }

bool IsAbsolute(std::string_view p) {
#ifdef _WIN32
    return IsAbsoluteOnWindows(p);
#else
    return IsAbsoluteOnPosix(p);
#endif
}

char32_t CodePointOf1252(unsigned char b) {
    // A 0 entry falls through to the byte itself: 0x80 gives U+20AC, 0x81 gives U+0081.
    if (b >= 0x80 && b <= 0x9F && kHigh1252[b - 0x80] != 0) return kHigh1252[b - 0x80];
    return b;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t n = Utf8At(s, i, &cp);
        if (n == 0) {
            // Only one byte is consumed, so valid text right after it still decodes: C3 41 gives
            // U+00C3, then "A".
            AppendUtf16(out, CodePointOf1252(static_cast<unsigned char>(s[i])));
            ++i;
        } else {
            AppendUtf16(out, cp);
            i += n;
        }
    }
    return out;
}

std::string FromUtf16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // The bound check comes before s[i + 1] is read; a high surrogate at the end drops to the
        // next branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // Skips the low half, which would otherwise add a U+FFFD of its own.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

}  // namespace sorvane::path

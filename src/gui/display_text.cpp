/*
 * Decodes byte strings for display, as UTF-8 when the whole string is valid and as Windows-1252
 * otherwise, and maps single characters back to Windows-1252 bytes. Both directions use the same
 * table for 0x80 to 0x9F.
 */
#include "gui/display_text.h"

#include <QStringDecoder>

namespace sorvane::gui {

namespace {

// Bytes 0x80 to 0x9F of Windows-1252; the rest of the upper half equals Latin-1.
constexpr char16_t kUpper1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString FromCp1252(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        text.append(QChar(b >= 0x80 && b < 0xA0 ? kUpper1252[b - 0x80] : char16_t{b}));
    }
    return text;
}

}  // namespace

QString DisplayText(const std::string& bytes) {
    // Stateless makes a sequence cut off at the end an error, so such a string reaches the
    // fallback too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return text;
    return FromCp1252(bytes);
}

std::optional<unsigned char> Cp1252Byte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    // The index gives the byte: U+20AC at 0 is 0x80, U+0178 at 31 is 0x9F.
    for (int i = 0; i < 32; ++i)
        if (kUpper1252[i] == c) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

}  // namespace sorvane::gui

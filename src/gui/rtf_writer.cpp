/*
 * Turns lines of text into an RTF document held in a string. RtfDocument writes the header and the
 * closing brace, and AppendLine encodes each line between them.
 */
#include "gui/rtf_writer.h"

#include <cstdio>

#include "gui/display_text.h"
#include "platform/text_format.h"

namespace sorvane::gui {

namespace {

// Writes four characters, for example \'e9 for byte 0xE9, so the buffer has room for the
// terminating zero.
void AppendHexByte(std::string& out, unsigned char b) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\'%02x", b);
    out += hex;
}

void AppendLine(std::string& out, const QString& line) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            // The space ends the control word and is not shown as text.
            out += "\\tab ";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (auto b = Cp1252Byte(c)) {
            // Control characters and the code page's upper half alike.
            AppendHexByte(out, *b);
        } else {
            // \uN takes a signed 16-bit number; surrogate halves go one by one.
            out += "\\u" + Num(static_cast<std::int16_t>(c)) + "?";
        }
    }
    out += "\\par\r\n";
}

}  // namespace

std::string RtfDocument(const QStringList& lines) {
    std::string out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
        "{\\fonttbl{\\f0\\fswiss MS Sans Serif;}}\r\n"
        "\\pard\\f0\\fs16 ";
    for (const QString& line : lines) AppendLine(out, line);
    out += "}\r\n";
    return out;
}

}  // namespace sorvane::gui

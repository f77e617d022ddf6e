/*
 * Reads up to 64 bytes from the start of a stream, decides whether they are all text, and turns a
 * yes into an error that quotes the first line. RefuseTextFile takes an empty string from
 * TextStart to mean "not text" and returns normally.
 */
#include "formats/text_sniff.h"

#include <algorithm>

#include "platform/error.h"

namespace sorvane {

std::string TextStart(TStream& file) {
    const std::uint64_t size = file.Size();
    if (size < 4) return {};
    const std::uint64_t position = file.Position();
    char head[64];
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head));
    file.Seek(0);
    file.Read(head, length);
    // Put back before the bytes are judged, so both returns below leave the caller's position
    // unchanged.
    file.Seek(position);
    for (std::size_t k = 0; k < length; ++k) {
        const auto c = static_cast<unsigned char>(head[k]);
        // Windows-1252 and UTF-8 letters are text too.
        const bool text = c == '\t' || c == '\r' || c == '\n' || (c >= 0x20 && c != 0x7F);
        if (!text) return {};
    }
    std::size_t end = 0;
    while (end < length && end < 24 && head[end] != '\r' && head[end] != '\n') ++end;
    return std::string(head, end);
}

void RefuseTextFile(TStream& file, const std::string& name, const std::string& what) {
    const std::string start = TextStart(file);
    if (start.empty()) return;
    ThrowInvalid(name + ": not a " + what + ": it begins with text (\"" + start + "\")");
}

}  // namespace sorvane

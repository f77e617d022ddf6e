#include "formats/po_chunks.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace sorvane::po {
namespace {

enum class TLineKind { Msgstr, Starts, Other };

// A keyword ends where the letters, digits and underscores of a name end,
// as gettext's lexer reads it ("msgid_plural" is not "msgid").
bool HasWord(std::string_view line, std::string_view word) {
    if (!line.starts_with(word)) return false;
    if (line.size() == word.size()) return true;
    const char next = line[word.size()];
    return !(std::isalnum(static_cast<unsigned char>(next)) || next == '_');
}

// What a line is for the cut: "msgstr" and "msgstr[n]" lines; lines that
// start an entry when they follow msgstr lines; the rest. What the lexer
// passes over as white space comes first.
TLineKind KindOf(std::string_view line) {
    while (!line.empty() && std::string_view(" \t\r\f\v").find(line.front()) != std::string_view::npos)
        line.remove_prefix(1);
    if (line.starts_with("#")) return TLineKind::Starts;
    if (HasWord(line, "msgstr")) return TLineKind::Msgstr;
    if (HasWord(line, "msgctxt") || HasWord(line, "msgid")) return TLineKind::Starts;
    return TLineKind::Other;
}

}  // namespace

void SplitPoEntries(TStream& in, std::size_t pieceBytes,
                    const std::function<void(std::string_view text, std::uint64_t firstLine)>& piece) {
    std::vector<char> buffer(64 * 1024);
    std::string current;      // the piece so far
    std::string line;         // a line not yet ended
    std::uint64_t lineNo = 0;  // lines ended so far
    std::uint64_t first = 1;   // the first line of the current piece
    bool afterMsgstr = false, firstDone = false;
    bool continued = false;  // the line before ended in a backslash: a string goes on
    auto endLine = [&] {
        const TLineKind kind = continued ? TLineKind::Other : KindOf(line);
        std::string_view body(line);
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
        continued = body.ends_with('\\');
        if (kind == TLineKind::Starts && afterMsgstr) {
            afterMsgstr = false;
            if (!firstDone || current.size() >= pieceBytes) {
                piece(current, first);
                current.clear();
                first = lineNo + 1;
                firstDone = true;
            }
        }
        if (kind == TLineKind::Msgstr) afterMsgstr = true;
        current += line;
        line.clear();
        ++lineNo;
    };
    for (;;) {
        const std::size_t got = in.ReadSome(buffer.data(), buffer.size());
        if (got == 0) break;
        std::string_view bytes(buffer.data(), got);
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            if (end == std::string_view::npos) {
                line += bytes;
                break;
            }
            line += bytes.substr(0, end + 1);
            bytes.remove_prefix(end + 1);
            endLine();
        }
    }
    current += line;
    if (!current.empty()) piece(current, first);
}

}  // namespace sorvane::po

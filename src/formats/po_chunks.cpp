#include "formats/po_chunks.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace sorvane::po {
namespace {

// What a line holds for the cut, read as gettext's lexer reads it: whether
// its first token starts an entry (a comment, "msgctxt" or "msgid"), and
// the last token on it that starts an entry or is "msgstr".
enum class TLast { None, Start, Msgstr };
struct TScan {
    bool StartsFirst = false;
    TLast Last = TLast::None;
};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A logical line: every backslash before a line end was taken out first, as
// the lexer does below everything else.
TScan ScanLine(std::string_view line) {
    TScan scan;
    bool firstToken = true;
    auto token = [&](TLast kind) {
        if (firstToken) scan.StartsFirst = kind == TLast::Start;
        firstToken = false;
        if (kind != TLast::None) scan.Last = kind;
    };
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::string_view(" \t\r\f\v\n").find(c) != std::string_view::npos) {
            ++i;
        } else if (c == '#') {
            token(TLast::Start);  // a comment (obsolete "#~" entries too) runs to the line's end
            break;
        } else if (c == '"') {
            token(TLast::None);
            for (++i; i < line.size() && line[i] != '"' && line[i] != '\n'; ++i)
                if (line[i] == '\\') ++i;  // an escape
            ++i;
        } else if (IsNameChar(c)) {
            std::size_t end = i;
            while (end < line.size() && IsNameChar(line[end])) ++end;
            const std::string_view name = line.substr(i, end - i);
            token(name == "msgctxt" || name == "msgid" ? TLast::Start : name == "msgstr" ? TLast::Msgstr : TLast::None);
            i = end;
        } else {
            token(TLast::None);
            ++i;
        }
    }
    return scan;
}

}  // namespace

void SplitPoEntries(TStream& in, std::size_t pieceBytes,
                    const std::function<void(std::string_view text, std::uint64_t firstLine)>& piece) {
    std::vector<char> buffer(64 * 1024);
    std::string current;        // the piece so far
    std::string raw, joined;    // the logical line so far: as read, and without backslash line ends
    std::uint64_t lineNo = 0;   // lines read so far
    std::uint64_t first = 1;    // the first line of the current piece
    std::uint64_t rawFirst = 1; // the first line of the logical line
    bool afterMsgstr = false, firstDone = false;
    // Called with each line read (its line end included, none at the end).
    auto endLine = [&](std::string_view line) {
        if (raw.empty()) rawFirst = lineNo + 1;
        ++lineNo;
        raw += line;
        if (line.ends_with("\\\n")) {
            joined += line.substr(0, line.size() - 2);
            return;
        }
        joined += line;
        const TScan scan = ScanLine(joined);
        if (scan.StartsFirst && afterMsgstr && (!firstDone || current.size() >= pieceBytes)) {
            piece(current, first);
            current.clear();
            first = rawFirst;
            firstDone = true;
        }
        if (scan.Last == TLast::Start) afterMsgstr = false;
        if (scan.Last == TLast::Msgstr) afterMsgstr = true;
        current += raw;
        raw.clear();
        joined.clear();
    };
    std::string line;  // a line not yet ended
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
            endLine(line);
            line.clear();
        }
    }
    if (!line.empty() || !raw.empty()) endLine(line);
    if (!current.empty()) piece(current, first);
}

}  // namespace sorvane::po

#include "formats/lev_reader.h"

#include "platform/error.h"
#include "platform/text_format.h"
#include "platform/textfile.h"

namespace sorvane {
namespace lev {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::size_t SkipSeparators(std::string_view line, std::size_t at) {
    while (at < line.size() && IsSeparator(line[at])) ++at;
    return at;
}

// Reads one unsigned 32-bit hexadecimal number at `at`, moving `at` past it.
bool ReadHex(std::string_view line, std::size_t& at, const char* what, std::uint32_t* value, std::string* why) {
    const std::size_t start = at;
    std::uint64_t v = 0;
    while (at < line.size() && HexDigit(line[at]) >= 0) {
        v = v * 16 + static_cast<std::uint64_t>(HexDigit(line[at]));
        ++at;
        if (v > 0xFFFFFFFFu) {
            while (at < line.size() && HexDigit(line[at]) >= 0) ++at;
            *why = std::string("the ") + what + " " + std::string(line.substr(start, at - start)) +
                   " does not fit in 32 bits";
            return false;
        }
    }
    if (at == start) {
        *why = std::string("no hexadecimal ") + what + " at column " + std::to_string(start + 1);
        return false;
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// "a.lev: log line 7 ("txh 00000010 0004 ..."): "; a long line is cut for the message.
std::string Where(const std::string& levelName, std::int64_t index, const std::string& line) {
    constexpr std::size_t kShown = 80;
    const std::string shown = line.size() > kShown ? line.substr(0, kShown) + "..." : line;
    return levelName + ": log line " + std::to_string(index + 1) + " (\"" + shown + "\"): ";
}

}  // namespace

bool IsTxhLine(std::string_view line) { return line.find("txh ") != std::string_view::npos; }

std::optional<TTxhRange> ParseTxhRange(std::string_view line, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    if (line.substr(0, 3) != "txh") {
        *why = "the line does not start with \"txh\"";
        return std::nullopt;
    }
    std::size_t at = 3;
    if (at >= line.size() || !IsSeparator(line[at])) {
        *why = "no blank after \"txh\"";
        return std::nullopt;
    }
    TTxhRange range;
    at = SkipSeparators(line, at);
    if (!ReadHex(line, at, "offset", &range.Offset, why)) return std::nullopt;
    if (at >= line.size() || !IsSeparator(line[at])) {
        *why = at >= line.size() ? "no length after the offset" : "no blank after the offset";
        return std::nullopt;
    }
    at = SkipSeparators(line, at);
    if (!ReadHex(line, at, "length", &range.Length, why)) return std::nullopt;
    // "0004Hi" is not a length followed by a text: the text's column would
    // be wrong, and letters A to F would silently join the number.
    if (at < line.size() && !IsSeparator(line[at])) {
        *why = "no blank after the length";
        return std::nullopt;
    }
    return range;
}

std::string_view TxhText(std::string_view line) {
    if (line.size() <= kTextColumn) return {};
    std::string_view text = line.substr(kTextColumn);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::vector<TPatch> ReadTxhRun(const TStringList& lines, std::int64_t first, std::uint64_t fileSize,
                               const std::string& levelName) {
    std::vector<TPatch> run;
    const auto count = static_cast<std::int64_t>(lines.Count());
    for (std::int64_t i = first; i < count && IsTxhLine(lines.Get(i)); ++i) {
        const std::string& line = lines.Get(i);
        std::string why;
        const auto range = ParseTxhRange(line, &why);
        if (!range)
            ThrowInvalid(Where(levelName, i, line) + "not \"txh\" followed by a hexadecimal offset and length: " + why);
        const std::uint64_t end = std::uint64_t{range->Offset} + range->Length;
        if (!run.empty()) {
            const TPatch& prev = run.back();
            const std::uint64_t prevEnd = std::uint64_t{prev.Range.Offset} + prev.Range.Length;
            if (range->Offset < prev.Range.Offset)
                ThrowInvalid(Where(levelName, i, line) + "offsets must ascend, but offset " + Hex(range->Offset) +
                             " comes after offset " + Hex(prev.Range.Offset) + " of log line " +
                             std::to_string(prev.Line + 1));
            if (range->Offset < prevEnd)
                ThrowInvalid(Where(levelName, i, line) + "the range at " + Hex(range->Offset) +
                             " overlaps the range of log line " + std::to_string(prev.Line + 1) + ", which ends at " +
                             Hex(prevEnd));
        }
        if (end > fileSize)
            ThrowInvalid(Where(levelName, i, line) + "the range of " + Hex(range->Length) + " bytes at " +
                         Hex(range->Offset) + " ends at " + Hex(end) + ", past the end of the file (" +
                         Hex(fileSize) + " bytes)");
        run.push_back({*range, i});
    }
    return run;
}

}  // namespace lev
}  // namespace sorvane

/*
 * Cuts single lines into views of the caller's buffer, so a token, value, path or text is usable
 * only while that line's storage lives. ClassifyLine finds the keyword through FirstToken and
 * slices the value behind it; FormatName runs FirstToken again on such a value. For txh lines,
 * ParseTxhRange reads the numbers and HasTxhTextColumn checks their layout, while TxhText cuts at
 * a fixed column and checks neither, so both should have succeeded before its result is relied on.
 * ReadProjectList alone opens a file.
 */
#include "formats/log_reader.h"

#include "platform/text_format.h"
#include "platform/textfile.h"

namespace sorvane::logs {
namespace {

// Paired by index with kKeywordKinds, so both arrays must keep the same order. "#Target" has no
// colon: it matches the first token of "#Target BMP:...", while a "#Target: ..." line yields the
// token "#Target:" and stays TKeyword::None.
constexpr std::string_view kKeywords[] = {"#Format:", "#Source:", "#Target"};
constexpr TKeyword kKeywordKinds[] = {TKeyword::Format, TKeyword::Source, TKeyword::Target};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::size_t SkipBlanks(std::string_view line, std::size_t at) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    return at;
}

// Reads one unsigned 32-bit hexadecimal number at `at`, moving `at` past it.
bool ReadHex(std::string_view line, std::size_t& at, const char* what, std::uint32_t* value, std::string* why) {
    const std::size_t start = at;
    std::uint64_t v = 0;
    while (at < line.size() && HexDigit(line[at]) >= 0) {
        v = v * 16 + static_cast<std::uint64_t>(HexDigit(line[at]));
        ++at;
        // Tested after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
        // cannot overflow 64 bits; leading zeros cost nothing. The remaining digits are then
        // skipped so that the message quotes the whole number.
        if (v > 0xFFFFFFFFu) {
            while (at < line.size() && HexDigit(line[at]) >= 0) ++at;
            *why = std::string("the ") + what + " " + std::string(line.substr(start, at - start)) +
                   " does not fit in 32 bits";
            return false;
        }
    }
    if (at == start) {
        *why = std::string("no hexadecimal ") + what + " at column " + Num(start + 1);
        return false;
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view FirstToken(std::string_view line) {
    const std::size_t begin = SkipBlanks(line, 0);
    std::size_t end = begin;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    return line.substr(begin, end - begin);
}

TLogLine ClassifyLine(std::string_view line) {
    TLogLine result;
    result.Token = FirstToken(line);
    for (std::size_t k = 0; k < std::size(kKeywords); ++k) {
        if (result.Token != kKeywords[k]) continue;
        result.Keyword = kKeywordKinds[k];
        // The token is the keyword exactly, so the value starts right after
        // it, past one separator character when the line goes on.
        std::size_t valueStart = static_cast<std::size_t>(result.Token.data() - line.data()) + result.Token.size();
        // Just one separator is dropped: "#Source:  a" gives " a", keeping the second blank. For a
        // bare "#Source:" valueStart equals the line size, which substr accepts and turns into an
        // empty value.
        if (valueStart < line.size()) ++valueStart;
        result.Value = line.substr(valueStart);
        break;
    }
    return result;
}

std::string_view FormatName(std::string_view value) { return FirstToken(value); }

std::string_view TargetPath(std::string_view line) {
    constexpr std::size_t kPrefix = 9;  // "#Target: "
    return line.size() > kPrefix ? line.substr(kPrefix) : std::string_view();
}

std::string_view FrameTargetPath(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
}

TFrameLine FrameLineKind(std::string_view line) {
    // Tested first, so a line holding both markers counts as Cpl.
    if (line.find("#Target CPL:") != std::string_view::npos) return TFrameLine::Cpl;
    if (line.find("#Target BMP:") != std::string_view::npos) return TFrameLine::Bmp;
    return TFrameLine::Neither;
}

bool IsTxhLine(std::string_view line) { return line.find("txh ") != std::string_view::npos; }

std::optional<TTxhRange> ParseTxhRange(std::string_view line, std::string* why) {
    std::string ignored;
    // Gives the error paths below, ReadHex included, a string to write to when the caller passes
    // null.
    if (!why) why = &ignored;
    if (line.substr(0, 3) != "txh") {
        *why = "the line does not start with \"txh\"";
        return std::nullopt;
    }
    std::size_t at = 3;
    if (at >= line.size() || !IsBlank(line[at])) {
        *why = "no blank after \"txh\"";
        return std::nullopt;
    }
    TTxhRange range;
    at = SkipBlanks(line, at);
    if (!ReadHex(line, at, "offset", &range.Offset, why)) return std::nullopt;
    // "txh 00000010" stops here for want of a length; with a trailing blank it passes, and ReadHex
    // then reports no hexadecimal length at column 14.
    if (at >= line.size() || !IsBlank(line[at])) {
        *why = at >= line.size() ? "no length after the offset" : "no blank after the offset";
        return std::nullopt;
    }
    at = SkipBlanks(line, at);
    if (!ReadHex(line, at, "length", &range.Length, why)) return std::nullopt;
    // "0004Hi" is not a length followed by a text: the text's column would
    // be wrong, and letters A to F would silently join the number.
    if (at < line.size() && !IsBlank(line[at])) {
        *why = "no blank after the length";
        return std::nullopt;
    }
    return range;
}

bool HasTxhTextColumn(std::string_view line, std::string* why) {
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    constexpr std::size_t kNumbersEnd = kTxhTextColumn - 1;  // the blank (or end) behind the numbers
    bool ok = line.size() > 4 && line.substr(0, 3) == "txh" && IsBlank(line[3]) && isHex(line[4]);
    // Columns 4 to 16 are 13 characters, so exactly one blank among them leaves 12 digits. The
    // split is free: "txh 00000010 0004" and "txh 000010 000004" both pass.
    std::size_t blanks = 0;
    for (std::size_t at = 5; ok && at < kNumbersEnd; ++at) {
        if (IsBlank(line[at]) && isHex(line[at - 1]) && at + 1 < line.size() && isHex(line[at + 1]))
            ++blanks;
        else if (!isHex(line[at]))
            ok = false;
    }
    ok = ok && blanks == 1 && line.size() >= kNumbersEnd && isHex(line[kNumbersEnd - 1]) &&
         (line.size() == kNumbersEnd || IsBlank(line[kNumbersEnd]));
    if (!ok && why)
        *why = "the two numbers must have 12 hexadecimal digits in all, with one blank between them, "
               "so that the text begins at column " + Num(kTxhTextColumn + 1) +
               " (as in \"txh 00000010 0004 text\")";
    return ok;
}

std::string_view TxhText(std::string_view line) {
    // A shorter line must leave here, since substr throws when its start lies past the end.
    if (line.size() <= kTxhTextColumn) return {};
    std::string_view text = line.substr(kTxhTextColumn);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::vector<std::string> ReadProjectList(const std::string& path) {
    TStringList list;
    list.LoadFromFile(path);
    return std::move(list.Lines());
}

}  // namespace sorvane::logs

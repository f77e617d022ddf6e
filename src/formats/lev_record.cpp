#include "formats/lev_record.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/sha256.h"
#include "platform/stream.h"

namespace sorvane::lev {
namespace {

bool IsDigest(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// An unsigned number of the given base with nothing else in it; no sign, no
// blanks, no leading "0x", and within 64 bits (32 for hexadecimal ranges).
std::optional<std::uint64_t> Number(std::string_view s, int base, std::uint64_t max) {
    if (s.empty() || s.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        if (v > (max - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return std::nullopt;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    // One spelling only, so that a decoded record encodes back to its text.
    if (s.size() > 1 && s[0] == '0') return std::nullopt;
    return v;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (true) {
        const std::size_t blank = line.find(' ', at);
        words.push_back(line.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at));
        if (blank == std::string_view::npos) return words;
        at = blank + 1;
    }
}

std::optional<TFileMark> Mark(const std::vector<std::string_view>& w) {
    if (w.size() != 3 || !IsDigest(w[2])) return std::nullopt;
    const auto size = Number(w[1], 10, UINT64_MAX);
    if (!size) return std::nullopt;
    return TFileMark{*size, std::string(w[2])};
}

}  // namespace

std::string RangeLine(std::uint64_t offset, std::uint64_t length) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "r %llX %llX\n", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(length));
    return buf;
}

std::string TrailerLines(const TLevelRecord& record) {
    std::string text = "file " + std::to_string(record.File.Size) + " " + record.File.Sha256 + "\n";
    text += "lines " + record.LinesSha256 + "\n";
    for (const TFileMark& made : record.Made) text += "made " + std::to_string(made.Size) + " " + made.Sha256 + "\n";
    return text;
}

std::string EncodeLevelRecord(const TLevelRecord& record) {
    std::string text = std::string(kRecordMagic) + "\n";
    for (const logs::TTxhRange& r : record.Ranges) text += RangeLine(r.Offset, r.Length);
    return text + TrailerLines(record);
}

std::optional<TLevelRecord> DecodeLevelRecord(const std::string& text, std::string* why) {
    TLevelRecord record;
    enum { kMagic, kRanges, kLines, kMade } state = kMagic;
    std::size_t at = 0, lineNo = 0;
    auto fail = [&](const std::string& what) {
        *why = "line " + std::to_string(lineNo) + " " + what;
        return std::nullopt;
    };
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        ++lineNo;
        if (end == std::string::npos) return fail("does not end in a line break");
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const std::vector<std::string_view> w = Words(line);
        switch (state) {
        case kMagic:
            if (line != kRecordMagic) return fail("is not \"" + std::string(kRecordMagic) + "\"");
            state = kRanges;
            break;
        case kRanges:
            if (w[0] == "r") {
                const auto offset = w.size() == 3 ? Number(w[1], 16, UINT32_MAX) : std::nullopt;
                const auto length = w.size() == 3 ? Number(w[2], 16, UINT32_MAX) : std::nullopt;
                if (!offset || !length) return fail("is not a range");
                record.Ranges.push_back({static_cast<std::uint32_t>(*offset), static_cast<std::uint32_t>(*length)});
            } else if (w[0] == "file") {
                const auto mark = Mark(w);
                if (!mark) return fail("is not a file's size and SHA-256");
                record.File = *mark;
                state = kLines;
            } else {
                return fail("is neither a range nor the file's size and SHA-256");
            }
            break;
        case kLines:
            if (w.size() != 2 || w[0] != "lines" || !IsDigest(w[1])) return fail("is not the lines' SHA-256");
            record.LinesSha256 = std::string(w[1]);
            state = kMade;
            break;
        case kMade: {
            const auto mark = w[0] == "made" ? Mark(w) : std::nullopt;
            if (!mark) return fail("is not a written file's size and SHA-256");
            record.Made.push_back(*mark);
            break;
        }
        }
    }
    if (state != kMade) {
        *why = "it ends early";
        return std::nullopt;
    }
    return record;
}

TFileMark MarkOf(TStream& stream) {
    TSha256 sha;
    // 256 KiB stays in the processor's cache between the read and the hash.
    std::vector<std::uint8_t> buffer(std::size_t{256} << 10);
    stream.Seek(0);
    const std::uint64_t size = stream.Size();
    while (stream.Position() < size) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - stream.Position()));
        stream.Read(buffer.data(), n);
        sha.Add(buffer.data(), n);
    }
    return {size, sha.HexDigest()};
}

}  // namespace sorvane::lev

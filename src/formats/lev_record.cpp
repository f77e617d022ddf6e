#include "formats/lev_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/error.h"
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
    // Twenty characters are enough for the largest 64-bit decimal, 18446744073709551615.
    if (s.empty() || s.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        // Tested before multiplying, so that v cannot wrap. With max FFFFFFFF and base 16, v =
        // FFFFFFF still takes a digit F, because the limit is FFFFFFF; v = 10000000 is refused
        // whatever digit follows.
        if (v > (max - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return std::nullopt;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    // One spelling only, so that a decoded record encodes back to its text.
    if (s.size() > 1 && s[0] == '0') return std::nullopt;
    return v;
}

// Keeps empty words: "r  10" with two blanks gives "r", "" and "10", so stray blanks make the
// callers refuse the line. Even an empty line yields one word, which is why w[0] can be read
// unchecked. The views point into the caller's text and must not outlive it.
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

// Does not look at w[0]; both callers match the keyword before they call.
std::optional<TFileMark> Mark(const std::vector<std::string_view>& w) {
    if (w.size() != 3 || !IsDigest(w[2])) return std::nullopt;
    const auto size = Number(w[1], 10, UINT64_MAX);
    if (!size) return std::nullopt;
    return TFileMark{*size, std::string(w[2])};
}

}  // namespace

std::string RangeLine(std::uint64_t offset, std::uint64_t length) {
    // The longest line has two 16-digit numbers and takes 36 characters plus the terminator.
    char buf[48];
    std::snprintf(buf, sizeof buf, "r %llX %llX\n", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(length));
    return buf;
}

// Leaves out the ranges, which come earlier in the text and can be written singly with RangeLine.
// The order here is the one DecodeLevelRecord demands.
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

namespace {

// The record's lines one by one, checked as they come; the ranges are kept
// or only counted.
class TRecordDecoder {
public:
    explicit TRecordDecoder(bool keepRanges) : keepRanges_(keepRanges) {}

    bool Line(std::string_view line, std::string* why) {
        ++lineNo_;
        auto fail = [&](const std::string& what) {
            *why = "line " + std::to_string(lineNo_) + " " + what;
            return false;
        };
        const std::vector<std::string_view> w = Words(line);
        switch (state_) {
        case kMagic:
            if (line != kRecordMagic) return fail("is not \"" + std::string(kRecordMagic) + "\"");
            state_ = kRanges;
            break;
        case kRanges:
            if (w[0] == "r") {
                const auto offset = w.size() == 3 ? Number(w[1], 16, UINT32_MAX) : std::nullopt;
                const auto length = w.size() == 3 ? Number(w[2], 16, UINT32_MAX) : std::nullopt;
                if (!offset || !length) return fail("is not a range");
                ++ranges_;
                if (keepRanges_)
                    record_.Ranges.push_back({static_cast<std::uint32_t>(*offset), static_cast<std::uint32_t>(*length)});
            } else if (w[0] == "file") {
                const auto mark = Mark(w);
                if (!mark) return fail("is not a file's size and SHA-256");
                record_.File = *mark;
                state_ = kLines;
            } else {
                return fail("is neither a range nor the file's size and SHA-256");
            }
            break;
        case kLines:
            if (w.size() != 2 || w[0] != "lines" || !IsDigest(w[1])) return fail("is not the lines' SHA-256");
            record_.LinesSha256 = std::string(w[1]);
            state_ = kMade;
            break;
        case kMade: {
            const auto mark = w[0] == "made" ? Mark(w) : std::nullopt;
            if (!mark) return fail("is not a written file's size and SHA-256");
            record_.Made.push_back(*mark);
            break;
        }
        }
        return true;
    }
    // A line without its line break ends the text.
    bool Unended(std::string* why) {
        *why = "line " + std::to_string(lineNo_ + 1) + " does not end in a line break";
        return false;
    }
    bool Finish(std::string* why) {
        if (state_ == kMade) return true;
        *why = "it ends early";
        return false;
    }
    TLevelRecord& Record() { return record_; }
    std::uint64_t Ranges() const { return ranges_; }

private:
    enum { kMagic, kRanges, kLines, kMade } state_ = kMagic;
    bool keepRanges_;
    std::size_t lineNo_ = 0;
    std::uint64_t ranges_ = 0;
    TLevelRecord record_;
};

// No line of a whole record is this long; a longer one is damaged whatever
// its rest holds, so only its start is kept.
constexpr std::size_t kMaxRecordLine = 256;

}  // namespace

std::optional<TLevelRecord> DecodeLevelRecord(const std::string& text, std::string* why) {
    TRecordDecoder decoder(true);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            decoder.Unended(why);
            return std::nullopt;
        }
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (!decoder.Line(line, why)) return std::nullopt;
    }
    if (!decoder.Finish(why)) return std::nullopt;
    return std::move(decoder.Record());
}

TRecordFile::TRecordFile(const std::string& path) : file_(path, TFileStream::Mode::Read), buffer_(std::size_t{1} << 16) {}

bool TRecordFile::NextLine(std::string& line, bool* unended) {
    line.clear();
    *unended = false;
    bool any = false;
    while (true) {
        if (at_ == filled_) {
            at_ = 0;
            filled_ = file_.ReadSome(buffer_.data(), buffer_.size());
            if (filled_ == 0) {
                *unended = any;
                return false;
            }
        }
        any = true;
        const char* begin = buffer_.data() + at_;
        const char* end = buffer_.data() + filled_;
        const char* nl = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
        const char* stop = nl ? nl : end;
        const std::size_t room = kMaxRecordLine - std::min(line.size(), kMaxRecordLine);
        line.append(begin, std::min(static_cast<std::size_t>(stop - begin), room));
        at_ += static_cast<std::size_t>(stop - begin);
        if (nl) {
            ++at_;
            return true;
        }
    }
}

std::unique_ptr<TRecordFile> TRecordFile::Open(const std::string& path, std::string* why) {
    std::unique_ptr<TRecordFile> record(new TRecordFile(path));
    TRecordDecoder decoder(false);
    std::string line;
    bool unended = false;
    while (record->NextLine(line, &unended))
        if (!decoder.Line(line, why)) return nullptr;
    if (unended) {
        decoder.Unended(why);
        return nullptr;
    }
    if (!decoder.Finish(why)) return nullptr;
    record->trailer_ = std::move(decoder.Record());
    record->rangeCount_ = decoder.Ranges();
    record->Rewind();
    return record;
}

void TRecordFile::Rewind() {
    file_.Seek(0);
    at_ = filled_ = 0;
    std::string magic;
    bool unended = false;
    NextLine(magic, &unended);
    left_ = rangeCount_;
}

std::optional<logs::TTxhRange> TRecordFile::NextRange() {
    if (left_ == 0) return std::nullopt;
    std::string line;
    bool unended = false;
    // Checked when opened: "r <offset> <length>", unless the file was
    // changed since.
    const bool read = NextLine(line, &unended);
    const std::vector<std::string_view> w = Words(line);
    const auto offset = read && w.size() == 3 && w[0] == "r" ? Number(w[1], 16, UINT32_MAX) : std::nullopt;
    const auto length = offset ? Number(w[2], 16, UINT32_MAX) : std::nullopt;
    if (!length)
        ThrowInvalid("The record " + file_.Path() + " was changed while it was read (range " +
                     std::to_string(rangeCount_ - left_ + 1) + " is no longer a range): insert again");
    --left_;
    return logs::TTxhRange{static_cast<std::uint32_t>(*offset), static_cast<std::uint32_t>(*length)};
}

void TRecordFile::Write(const TLevelRecord& trailer, TStream& out) {
    Rewind();
    out.Write(std::string(kRecordMagic) + "\n");
    while (const std::optional<logs::TTxhRange> r = NextRange()) out.Write(RangeLine(r->Offset, r->Length));
    out.Write(TrailerLines(trailer));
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

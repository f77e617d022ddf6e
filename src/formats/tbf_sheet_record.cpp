/*
 * Writes the text record of a glyph sheet and reads it back, and computes the band fingerprints it
 * holds. Encoding builds the lines in a fixed order and closes them with a hash of all the text
 * before it. Decoding works from the other end: it evens out line ends, finds and checks the sum,
 * and then parses the lines in the order they were written. Both directions share the hash and the
 * magic, so a change to either one makes existing records unreadable.
 */
#include "formats/tbf_sheet_record.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <sstream>

#include "platform/text_format.h"

namespace sorvane::tbf {

namespace {

constexpr char kMagic[] = "SORVANE GLYPH SHEET ";
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Takes the hash so far and returns it carried on, so feeding rows one by one gives the same
// result as hashing them in one piece. The product wraps at 64 bits, as FNV-1a wants.
std::uint64_t Fnv(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kFnvPrime;
    return h;
}

std::string Hex64(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Takes exactly what Hex64 writes: 16 digits, lower case. On a bad digit v is left holding the
// digits before it, so it counts only when the result is true.
bool ParseHex(const std::string& s, std::uint64_t& v) {
    if (s.size() != 16) return false;
    v = 0;
    for (char c : s) {
        int d = 0;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The reason is dropped when the caller passes a null pointer.
std::optional<TSheetRecord> Fail(std::string* why, const std::string& what) {
    if (why) *why = what;
    return std::nullopt;
}

}  // namespace

std::string SheetRecordPath(const std::string& sheetPath) { return sheetPath + ".sorvane"; }

std::uint64_t BandFingerprint(const TImage& sheet, int top, int pitch) {
    std::uint64_t h = kFnvOffset;
    // A band wholly below the sheet has no rows, and its fingerprint is then the bare starting
    // value of the hash.
    const int end = std::min(sheet.Height(), top + pitch);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(sheet.Width()) * 3);
    for (int y = std::max(top, 0); y < end; ++y) {
        for (int x = 0; x < sheet.Width(); ++x) {
            const TColor c = sheet.PixelColor(x, y);
            row[3 * std::size_t(x)] = c.r;
            row[3 * std::size_t(x) + 1] = c.g;
            row[3 * std::size_t(x) + 2] = c.b;
        }
        h = Fnv(h, row.data(), row.size());
    }
    return h;
}

std::string EncodeSheetRecord(const TSheetRecord& r) {
    std::string s = kMagic + Num(r.Version) + "\n";
    s += "size " + Num(r.Width) + " " + Num(r.Height) + " " + Num(r.Pitch) + "\n";
    s += "act ";
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 256; ++i) {
        // A short palette is filled up with default colours, so the line keeps the 1536 digits the
        // decoder insists on.
        const TColor c = i < r.Act.size() ? r.Act[i] : TColor{};
        for (std::uint8_t v : {c.r, c.g, c.b}) {
            // High half first: 167 is written as "a7".
            s += digits[v >> 4];
            s += digits[v & 15];
        }
    }
    s += "\n";
    for (int k = 0; k < kRecordBands; ++k)
        s += "band " + Num(k) + " " + Hex64(r.Bands[static_cast<std::size_t>(k)]) + "\n";
    // The hash is taken before the sum line is appended, so it covers everything up to and
    // including the last band's line end.
    s += "sum " + Hex64(Fnv(kFnvOffset, s.data(), s.size())) + "\n";
    return s;
}

std::optional<TSheetRecord> DecodeSheetRecord(const std::string& given, std::string* why) {
    // The sum is of the record as written, with "\n" line ends.
    std::string text;
    text.reserve(given.size());
    // A carriage return is dropped just before a newline; one standing elsewhere stays in the text
    // and counts in the sum.
    for (std::size_t i = 0; i < given.size(); ++i)
        if (!(given[i] == '\r' && i + 1 < given.size() && given[i + 1] == '\n')) text += given[i];
    // The last match is taken, and it must begin a line. The test for 0 keeps the look at the
    // character before it within the text.
    const std::size_t sumAt = text.rfind("sum ");
    if (sumAt == std::string::npos || (sumAt != 0 && text[sumAt - 1] != '\n'))
        return Fail(why, "it has no sum line");
    std::uint64_t sum = 0;
    // The length must fit exactly, so nothing can follow the sum and its newline is required.
    // Being tested first, it also keeps back() and substr within the text.
    if (text.size() != sumAt + 4 + 16 + 1 || text.back() != '\n' || !ParseHex(text.substr(sumAt + 4, 16), sum))
        return Fail(why, "its sum line is damaged");
    if (sum != Fnv(kFnvOffset, text.data(), sumAt)) return Fail(why, "its sum does not match its contents");

    // The stream ends where the sum line begins, which lets the last check below find surplus
    // lines.
    std::istringstream in(text.substr(0, sumAt));
    std::string line;
    TSheetRecord r;
    if (!std::getline(in, line) || (line != kMagic + std::string("1") && line != kMagic + std::string("2")))
        return Fail(why, "it is not a glyph sheet record of version 1 or 2");
    r.Version = line.back() - '0';
    std::string word;
    if (!std::getline(in, line)) return Fail(why, "it has no size line");
    {
        std::istringstream ls(line);
        // A number too large for int makes the extraction fail, so it is refused here as well.
        if (!(ls >> word >> r.Width >> r.Height >> r.Pitch) || word != "size" || r.Width <= 0 || r.Height <= 0 ||
            r.Pitch <= 0)
            return Fail(why, "its size line is damaged");
    }
    if (!std::getline(in, line) || line.size() != 4 + 1536 || line.compare(0, 4, "act ") != 0)
        return Fail(why, "its palette line is damaged");
    r.Act.resize(256);
    // Byte 4, for example, is the green of entry 1, read from characters 12 and 13 of the line.
    for (std::size_t i = 0; i < 768; ++i) {
        const int hi = HexDigit(line[4 + 2 * i]), lo = HexDigit(line[5 + 2 * i]);
        if (hi < 0 || lo < 0) return Fail(why, "its palette line is damaged");
        const auto v = static_cast<std::uint8_t>(hi * 16 + lo);
        TColor& c = r.Act[i / 3];
        (i % 3 == 0 ? c.r : i % 3 == 1 ? c.g : c.b) = v;
    }
    for (int k = 0; k < kRecordBands; ++k) {
        if (!std::getline(in, line)) return Fail(why, "it lacks band lines");
        std::istringstream ls(line);
        int index = -1;
        std::string hex;
        // The index must equal k, so a repeated, skipped or reordered band is refused.
        if (!(ls >> word >> index >> hex) || word != "band" || index != k ||
            !ParseHex(hex, r.Bands[static_cast<std::size_t>(k)]))
            return Fail(why, "band line " + Num(k) + " is damaged");
    }
    if (std::getline(in, line)) return Fail(why, "it has lines after its last band");
    return r;
}

}  // namespace sorvane::tbf

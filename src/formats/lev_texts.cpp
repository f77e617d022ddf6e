#include "formats/lev_texts.h"

#include <array>
#include <cstdio>

namespace sorvane::lev {
namespace {

constexpr std::uint16_t kPrintable = 1;
constexpr std::uint16_t kLetter = 2;
constexpr std::uint16_t kHigh = 4;
constexpr std::uint16_t kRareSign = 8;   // a sign above 0x7F that texts hardly use
constexpr std::uint16_t kUpper = 16;     // a capital letter
constexpr std::uint16_t kDigit = 32;
constexpr std::uint16_t kOpening = 64;   // an opening bracket or quote, ¡ or ¿: may start a text
constexpr std::uint16_t kBracket = 128;  // ( [ {
constexpr std::uint16_t kBlank = 256;

// The signs above 0x7F that game texts do use: € ‚ „ … ‘ ’ “ ” • – — ™, the
// no-break space, ¡ © « ° » ¿.
constexpr bool IsTextSign(int b) {
    return b == 0x80 || b == 0x82 || b == 0x84 || b == 0x85 || (b >= 0x91 && b <= 0x97) || b == 0x99 || b == 0xA0 ||
           b == 0xA1 || b == 0xA9 || b == 0xAB || b == 0xB0 || b == 0xBB || b == 0xBF;
}

constexpr std::array<std::uint16_t, 256> MakeClasses() {
    std::array<std::uint16_t, 256> classes{};
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        std::uint16_t c = kPrintable;
        if (b >= 0x80) c |= kHigh;
        const bool asciiUpper = b >= 'A' && b <= 'Z';
        const bool ascii = asciiUpper || (b >= 'a' && b <= 'z');
        // Š Œ Ž š œ ž Ÿ, ƒ, ª º µ, and À to ÿ without × and ÷.
        const bool high = b == 0x83 || b == 0x8A || b == 0x8C || b == 0x8E || b == 0x9A || b == 0x9C || b == 0x9E ||
                          b == 0x9F || b == 0xAA || b == 0xB5 || b == 0xBA || (b >= 0xC0 && b != 0xD7 && b != 0xF7);
        // Š Œ Ž Ÿ and À to Þ without ×.
        const bool highUpper = b == 0x8A || b == 0x8C || b == 0x8E || b == 0x9F || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
        if (ascii || high) c |= kLetter;
        else if (b >= 0x80 && !IsTextSign(b)) c |= kRareSign;
        if (asciiUpper || highUpper) c |= kUpper;
        if (b >= '0' && b <= '9') c |= kDigit;
        // ( [ { " ' ‘ “ „ ¡ « ¿
        if (b == '(' || b == '[' || b == '{' || b == '"' || b == '\'' || b == 0x91 || b == 0x93 || b == 0x84 ||
            b == 0xA1 || b == 0xAB || b == 0xBF)
            c |= kOpening;
        if (b == '(' || b == '[' || b == '{') c |= kBracket;
        if (b == ' ') c |= kBlank;
        classes[static_cast<std::size_t>(b)] = c;
    }
    return classes;
}

constexpr std::array<std::uint16_t, 256> kClasses = MakeClasses();

inline std::uint16_t ClassOf(char b) { return kClasses[static_cast<std::uint8_t>(b)]; }
inline bool Printable(std::uint8_t b) { return (kClasses[b] & kPrintable) != 0; }

}  // namespace

bool IsPrintable1252(std::uint8_t byte) { return Printable(byte); }
bool IsLetter1252(std::uint8_t byte) { return (kClasses[byte] & kLetter) != 0; }

TTextInRun TextInRun(std::string_view run, std::size_t minLength) {
    std::size_t length = run.size();
    while (length > 0 && run[length - 1] == ' ') --length;
    if (length == 0 || length < minLength) return {};
    // One pass: the counts of rule 4 are taken from the latest start on and
    // begin afresh at each break of the first word (rule 5).
    std::size_t start = 0, letters = 0, blanks = 0, high = 0;
    bool rare = false;         // a rare sign since the start
    bool firstWord = true;     // still before the run's first blank
    bool onlyAlnum = true;     // the bytes before this one are letters and digits
    std::uint16_t previous = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint16_t c = ClassOf(run[i]);
        if (firstWord) {
            if (c & kBlank) {
                firstWord = false;
            } else if (i > 0) {
                const bool afterRare = (previous & kRareSign) && (c & (kUpper | kDigit | kOpening));
                const bool lowerHighBeforeCapital =
                    (previous & (kLetter | kHigh | kUpper)) == (kLetter | kHigh) && (c & kUpper);
                const bool bracketAfterNoise = (c & kBracket) && (previous & (kLetter | kDigit)) && !onlyAlnum;
                if (afterRare || lowerHighBeforeCapital || bracketAfterNoise) {
                    start = i;
                    letters = blanks = high = 0;
                    rare = false;
                }
            }
            onlyAlnum = onlyAlnum && (c & (kLetter | kDigit));
        } else if (c & kRareSign) {
            return {};  // past the first word a rare sign rejects the run
        }
        rare = rare || (c & kRareSign);
        letters += (c & kLetter) != 0;
        high += (c & kHigh) != 0;
        blanks += (c & kBlank) != 0;
        previous = c;
    }
    const std::size_t text = length - start;
    if (rare || text < minLength || letters == 0) return {};
    if ((letters + blanks) * 2 < text) return {};
    if (high * 3 > text) return {};
    return {start, text};
}

TTextFinder::TTextFinder(std::size_t minLength, TOnText onText)
    : minLength_(std::max<std::size_t>(minLength, 1)), onText_(std::move(onText)) {}

void TTextFinder::Feed(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    if (inRun_) {
        // The run that reached the end of the last piece goes on.
        while (i < size && Printable(data[i])) ++i;
        run_.append(reinterpret_cast<const char*>(data), i);
        if (i < size) {
            inRun_ = false;
            EndRun(run_, runStart_);
        }
    }
    while (i < size) {
        while (i < size && !Printable(data[i])) ++i;
        const std::size_t start = i;
        while (i < size && Printable(data[i])) ++i;
        if (i == start) break;
        const std::string_view run(reinterpret_cast<const char*>(data) + start, i - start);
        if (i == size) {
            inRun_ = true;
            runStart_ = position_ + start;
            run_.assign(run);
        } else if (run.size() >= minLength_) {
            EndRun(run, position_ + start);
        }
    }
    position_ += size;
}

void TTextFinder::Finish() {
    if (!inRun_) return;
    inRun_ = false;
    EndRun(run_, runStart_);
}

void TTextFinder::EndRun(std::string_view run, std::uint64_t start) {
    const TTextInRun text = TextInRun(run, minLength_);
    if (text.Length > 0) onText_(TFoundText{start + text.Start, run.substr(text.Start, text.Length)});
}

std::vector<TTextRange> FindTexts(std::string_view data, std::size_t minLength) {
    std::vector<TTextRange> found;
    TTextFinder finder(minLength, [&](const TFoundText& t) { found.push_back({t.Offset, t.Bytes.size()}); });
    finder.Feed(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    finder.Finish();
    return found;
}

std::vector<TTextRange> SplitForTxh(std::string_view text, std::uint64_t offset) {
    std::vector<TTextRange> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t window = std::min(text.size() - at, kMaxTxhLength);
        std::size_t end = at + window;
        while (end > at && text[end - 1] == ' ') --end;
        if (end == at) {
            at += window;  // blanks only: left as they are
            continue;
        }
        pieces.push_back({offset + at, end - at});
        at = end;
    }
    return pieces;
}

void WriteTxhHead(std::uint64_t offset, std::size_t length, char* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out[0] = 't';
    out[1] = 'x';
    out[2] = 'h';
    out[3] = ' ';
    for (int k = 0; k < 8; ++k) out[4 + k] = kHex[(offset >> (4 * (7 - k))) & 0xF];
    out[12] = ' ';
    for (int k = 0; k < 4; ++k) out[13 + k] = kHex[(length >> (4 * (3 - k))) & 0xF];
    out[17] = ' ';
}

std::string TxhLineOf(std::uint64_t offset, std::size_t length, std::string_view text) {
    if (offset <= 0xFFFFFFFF && length <= kMaxTxhLength) {
        std::string line(kTxhHeadSize, ' ');
        WriteTxhHead(offset, length, line.data());
        line.append(text);
        return line;
    }
    char head[48];
    std::snprintf(head, sizeof head, "txh %08llX %04zX ", static_cast<unsigned long long>(offset), length);
    std::string line(head);
    line.append(text);
    return line;
}

}  // namespace sorvane::lev

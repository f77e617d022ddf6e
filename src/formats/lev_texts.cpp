#include "formats/lev_texts.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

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
constexpr std::uint16_t kClosing = 512;  // . , ! ? : ; ) ] } " ' … ’ ” »: may end a word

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
        if (b == '.' || b == ',' || b == '!' || b == '?' || b == ':' || b == ';' || b == ')' || b == ']' || b == '}' ||
            b == '"' || b == '\'' || b == 0x85 || b == 0x92 || b == 0x94 || b == 0xBB)
            c |= kClosing;
        classes[static_cast<std::size_t>(b)] = c;
    }
    return classes;
}

constexpr std::array<std::uint16_t, 256> kClasses = MakeClasses();

constexpr std::array<std::uint8_t, 256> MakePrintableBytes() {
    std::array<std::uint8_t, 256> bytes{};
    for (std::size_t b = 0; b < 256; ++b) bytes[b] = (kClasses[b] & kPrintable) ? 1 : 0;
    return bytes;
}
constexpr std::array<std::uint8_t, 256> kPrintableByte = MakePrintableBytes();

inline std::uint16_t ClassOf(char b) { return kClasses[static_cast<std::uint8_t>(b)]; }
inline bool Printable(std::uint8_t b) { return (kClasses[b] & kPrintable) != 0; }

// A text that starts after a break must start like a word of a text, or
// random bytes after a rare sign would often pass: opening signs, then
// letters and digits (an apostrophe or hyphen between letters) in one case
// or capitalised ("The", "ÉTAT", "(debug)", "42"), then closing signs only.
bool StartsLikeAWord(std::string_view text) {
    std::size_t i = 0;
    const std::size_t end = std::min(text.find(' '), text.size());
    while (i < end && (ClassOf(text[i]) & kOpening)) ++i;
    std::size_t letters = 0, digits = 0;
    bool lower = false, upperAfterFirst = false;
    for (; i < end; ++i) {
        const std::uint16_t c = ClassOf(text[i]);
        if (c & kLetter) {
            if (c & kUpper) {
                if (lower) return false;
                upperAfterFirst = letters > 0;
            } else {
                if (upperAfterFirst) return false;
                lower = true;
            }
            ++letters;
        } else if (c & kDigit) {
            ++digits;
        } else if ((text[i] == '\'' || text[i] == '-') && letters > 0 && i + 1 < end && (ClassOf(text[i + 1]) & kLetter)) {
            continue;
        } else {
            break;
        }
    }
    for (; i < end; ++i)
        if (!(ClassOf(text[i]) & kClosing)) return false;
    return letters + digits > 0;
}

}  // namespace

bool IsPrintable1252(std::uint8_t byte) { return Printable(byte); }
bool IsLetter1252(std::uint8_t byte) { return (kClasses[byte] & kLetter) != 0; }

TTextInRun TextInRun(std::string_view run, std::size_t minLength) {
    std::size_t length = run.size();
    while (length > 0 && run[length - 1] == ' ') --length;
    if (length == 0 || length < minLength) return {};
    // Read from the end: the first break met is the last one of the first
    // word, where the text starts; a rare sign met before it rejects the run.
    std::size_t start = 0, letters = 0, blanks = 0, high = 0;
    // Found once, when first needed: the first blank, and the first byte that
    // is neither letter nor digit.
    std::size_t firstBlank = 0, firstOther = 0;
    bool blankKnown = false, otherKnown = false;
    // True when a text starts afresh at run[p] (rule 5), if p lies in the
    // first word.
    auto breaksAt = [&](std::size_t p) {
        const std::uint16_t c = ClassOf(run[p]);
        const std::uint16_t previous = ClassOf(run[p - 1]);
        if ((previous & kRareSign) && (c & (kUpper | kDigit | kOpening))) return true;
        if ((previous & (kLetter | kHigh | kUpper)) == (kLetter | kHigh) && (c & kUpper)) return true;
        if ((c & kBracket) && (previous & (kLetter | kDigit))) {
            if (!otherKnown) {
                while (firstOther < length && (ClassOf(run[firstOther]) & (kLetter | kDigit))) ++firstOther;
                otherKnown = true;
            }
            return firstOther < p;
        }
        return false;
    };
    for (std::size_t p = length; p-- > 0;) {
        const std::uint16_t c = ClassOf(run[p]);
        if (c & kRareSign) return {};
        letters += (c & kLetter) != 0;
        high += (c & kHigh) != 0;
        blanks += (c & kBlank) != 0;
        if (p > 0 && breaksAt(p)) {
            if (!blankKnown) {
                const void* blank = std::memchr(run.data(), ' ', length);
                firstBlank = blank ? static_cast<std::size_t>(static_cast<const char*>(blank) - run.data()) : length;
                blankKnown = true;
            }
            if (p < firstBlank) {
                start = p;
                break;
            }
        }
    }
    const std::size_t text = length - start;
    if (text < minLength || letters == 0) return {};
    if (start > 0 && !StartsLikeAWord(run.substr(start, text))) return {};
    if ((letters + blanks) * 2 < text) return {};
    if (high * 3 > text) return {};
    return {start, text};
}

TTextFinder::TTextFinder(std::size_t minLength, TOnText onText)
    : minLength_(std::max<std::size_t>(minLength, 1)), onText_(std::move(onText)) {}

namespace {

// Bit k set when data[k] is printable, for 64 bytes.
inline std::uint64_t PrintableMask(const std::uint8_t* data) {
    std::uint64_t mask = 0;
    for (unsigned k = 0; k < 64; ++k) mask |= std::uint64_t{kPrintableByte[data[k]]} << k;
    return mask;
}

}  // namespace

void TTextFinder::Feed(const std::uint8_t* data, std::size_t size) {
    // Runs are found 64 bytes at a time from a mask of printable bytes, so
    // the scan costs a few steps per run rather than a branch per byte. A run
    // open at the start continues the one held in run_.
    bool open = inRun_;
    bool carried = inRun_;
    std::size_t start = 0;
    auto endRun = [&](std::size_t end) {
        if (carried) {
            if (!runTooLong_ && run_.size() + end <= kMaxTextRun) {
                run_.append(reinterpret_cast<const char*>(data), end);
                EndRun(run_, runStart_);
            } else {
                ++overlong_;
            }
            DropRun();
            carried = false;
        } else if (end - start > kMaxTextRun) {
            ++overlong_;
        } else if (end - start >= minLength_) {
            EndRun(std::string_view(reinterpret_cast<const char*>(data) + start, end - start), position_ + start);
        }
        open = false;
    };
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const std::uint64_t mask = PrintableMask(data + i);
        unsigned pos = 0;
        while (pos < 64) {
            if (open) {
                const std::uint64_t stops = ~mask >> pos;
                if (stops == 0) break;
                pos += static_cast<unsigned>(std::countr_zero(stops));
                endRun(i + pos);
            } else {
                const std::uint64_t starts = mask >> pos;
                if (starts == 0) break;
                pos += static_cast<unsigned>(std::countr_zero(starts));
                open = true;
                start = i + pos;
            }
        }
    }
    for (; i < size; ++i) {
        const bool printable = Printable(data[i]);
        if (open && !printable) endRun(i);
        else if (!open && printable) {
            open = true;
            start = i;
        }
    }
    if (open) {
        // A run grown past kMaxTextRun is only followed to its end, not held.
        if (!carried) {
            runStart_ = position_ + start;
            runTooLong_ = false;
            run_.clear();
        }
        const std::size_t from = carried ? 0 : start;
        if (!runTooLong_ && run_.size() + (size - from) <= kMaxTextRun) {
            run_.append(reinterpret_cast<const char*>(data) + from, size - from);
        } else if (!runTooLong_) {
            runTooLong_ = true;
            DropRun(true);
        }
    }
    inRun_ = open;
    position_ += size;
}

void TTextFinder::Finish() {
    if (!inRun_) return;
    inRun_ = false;
    if (runTooLong_) ++overlong_;
    else EndRun(run_, runStart_);
    DropRun();
}

void TTextFinder::DropRun(bool keepFlag) {
    // A long run's bytes are given back, not just forgotten.
    if (run_.capacity() > kMaxTextRun / 4) std::string().swap(run_);
    else run_.clear();
    if (!keepFlag) runTooLong_ = false;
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

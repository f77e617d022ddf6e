#include "formats/lev_texts.h"

#include <array>
#include <cstdio>

namespace sorvane::lev {
namespace {

constexpr std::uint8_t kPrintable = 1;
constexpr std::uint8_t kLetter = 2;
constexpr std::uint8_t kHigh = 4;
constexpr std::uint8_t kRareSign = 8;  // a sign above 0x7F that texts hardly use

// The signs above 0x7F that game texts do use: € ‚ „ … ‘ ’ “ ” • – — ™, the
// no-break space, ¡ © « ° » ¿.
constexpr bool IsTextSign(int b) {
    return b == 0x80 || b == 0x82 || b == 0x84 || b == 0x85 || (b >= 0x91 && b <= 0x97) || b == 0x99 || b == 0xA0 ||
           b == 0xA1 || b == 0xA9 || b == 0xAB || b == 0xB0 || b == 0xBB || b == 0xBF;
}

constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        std::uint8_t c = kPrintable;
        if (b >= 0x80) c |= kHigh;
        const bool ascii = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        // Š Œ Ž š œ ž Ÿ, ƒ, ª º µ, and À to ÿ without × and ÷.
        const bool high = b == 0x83 || b == 0x8A || b == 0x8C || b == 0x8E || b == 0x9A || b == 0x9C || b == 0x9E ||
                          b == 0x9F || b == 0xAA || b == 0xB5 || b == 0xBA || (b >= 0xC0 && b != 0xD7 && b != 0xF7);
        if (ascii || high) c |= kLetter;
        else if (b >= 0x80 && !IsTextSign(b)) c |= kRareSign;
        classes[static_cast<std::size_t>(b)] = c;
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

inline std::uint8_t ClassOf(std::uint8_t b) { return kClasses[b]; }

}  // namespace

bool IsPrintable1252(std::uint8_t byte) { return (ClassOf(byte) & kPrintable) != 0; }
bool IsLetter1252(std::uint8_t byte) { return (ClassOf(byte) & kLetter) != 0; }

std::size_t TextLengthOfRun(std::string_view run, std::size_t minLength) {
    std::size_t length = run.size();
    while (length > 0 && run[length - 1] == ' ') --length;
    if (length == 0 || length < minLength) return 0;
    std::size_t letters = 0, blanks = 0, high = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = ClassOf(static_cast<std::uint8_t>(run[i]));
        if (c & kRareSign) return 0;
        letters += (c & kLetter) != 0;
        high += (c & kHigh) != 0;
        blanks += run[i] == ' ';
    }
    if (letters == 0) return 0;
    if ((letters + blanks) * 2 < length) return 0;
    if (high * 3 > length) return 0;
    return length;
}

TTextFinder::TTextFinder(std::size_t minLength, TOnText onText)
    : minLength_(minLength), onText_(std::move(onText)) {}

void TTextFinder::Feed(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        if (!inRun_) {
            while (i < size && !(kClasses[data[i]] & kPrintable)) ++i;
            if (i == size) break;
            inRun_ = true;
            runStart_ = position_ + i;
            run_.clear();
        }
        std::size_t j = i;
        while (j < size && (kClasses[data[j]] & kPrintable)) ++j;
        run_.append(reinterpret_cast<const char*>(data) + i, j - i);
        i = j;
        if (j < size) EndRun();
    }
    position_ += size;
}

void TTextFinder::Finish() {
    if (inRun_) EndRun();
}

void TTextFinder::EndRun() {
    inRun_ = false;
    const std::size_t length = TextLengthOfRun(run_, minLength_);
    if (length > 0) onText_(TFoundText{runStart_, std::string_view(run_).substr(0, length)});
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

std::string TxhLineOf(std::uint64_t offset, std::size_t length, std::string_view text) {
    char head[32];
    std::snprintf(head, sizeof head, "txh %08llX %04zX ", static_cast<unsigned long long>(offset), length);
    std::string line(head);
    line.append(text);
    return line;
}

}  // namespace sorvane::lev

// Finding the texts of a level file (.lev), so that a translator gets them as
// ready txh lines instead of hunting offsets in a hex editor.
//
// A text is a run of bytes that could be shown as text in Windows-1252 and
// that reads like text rather than like binary data:
//
//   1. Printable: 0x20-0x7E and 0x80-0xFF except 0x81, 0x8D, 0x8F, 0x90 and
//      0x9D (unassigned in Windows-1252). Control bytes (0x00-0x1F, 0x7F) and
//      those five bound a run. A run is as long as the printable bytes go, so
//      a length prefix that happens to be printable joins the text.
//   2. Blanks (0x20) at the end of a run are left outside the text: a txh
//      line loses its trailing blanks, so they could not come back.
//   3. What is left holds at least `minLength` bytes (default 4) and at
//      least one letter (A-Z, a-z and the letters of Windows-1252 such as
//      é, ß, Š, œ).
//   4. It reads like text: letters and blanks make at least half of it,
//      bytes above 0x7F at most a third, and the only signs above 0x7F are
//      those texts use (€ ‚ „ … ‘ ’ “ ” • – — ™, no-break space, ¡ © « ° » ¿).
//      Almost every byte is printable in Windows-1252, so binary data forms
//      many short runs; these rules drop most of them (in random bytes about
//      nine in ten runs that pass rules 1 to 3), at the price of missing a
//      short text that is mostly digits and signs ("HP: 25/30") or mostly
//      accented letters.
//   5. Where it starts: data before a text is often printable too and joins
//      its run ("\xE0The gate", "\xA6\x80N\x86Good bye!"). In the run's first
//      word (up to its first blank) the text starts afresh after the last of
//      these breaks, and rules 3 and 4 judge only what follows it:
//        - a rare sign (rule 4), when the next byte can start a text: a
//          capital, a digit, an opening bracket or quote, ¡ or ¿;
//        - a lower-case letter above 0x7F (à, µ, ž, ß) right before a
//          capital: no word of a text has that;
//        - an opening bracket after a letter or digit, when the bytes before
//          it hold anything but letters and digits ("zC]\xE7?svdV(debug)";
//          "Key(s)" stays whole).
//      What follows a break must start like a word of a text: opening signs,
//      then letters and digits in one case or capitalised ("The", "ÉTAT",
//      "(debug)", "42"), then closing signs; else the run is no text (random
//      bytes after a rare sign seldom pass). A noise byte that happens to be
//      a plain letter or sign still joins the text ("xThe gate"), and so does
//      noise that holds a blank.
//
//   6. A run longer than kMaxTextRun bytes is no text: filler or data, not
//      something a translator edits (and holding it would cost its size).
//
// The finder is fed the file in pieces of any size and reports each text as
// soon as the byte after it is seen; texts never overlap and come in
// ascending offset. Only the run being read is held, never the whole file,
// and never more than kMaxTextRun bytes of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::lev {

inline constexpr std::size_t kDefaultMinTextLength = 4;
// The longest printable run that can be a text: 4 MiB, 64 txh lines.
inline constexpr std::size_t kMaxTextRun = std::size_t{4} << 20;

bool IsPrintable1252(std::uint8_t byte);
bool IsLetter1252(std::uint8_t byte);

// Rules 2 to 5 for one run of printable bytes: where in the run the text it
// holds starts and how long it is (Length 0 when the run holds no text).
struct TTextInRun {
    std::size_t Start = 0;
    std::size_t Length = 0;
};
TTextInRun TextInRun(std::string_view run, std::size_t minLength);

struct TFoundText {
    std::uint64_t Offset = 0;
    std::string_view Bytes;  // valid only during the call
};

class TTextFinder {
public:
    using TOnText = std::function<void(const TFoundText&)>;
    TTextFinder(std::size_t minLength, TOnText onText);

    // The next bytes of the file, after those fed before.
    void Feed(const std::uint8_t* data, std::size_t size);
    // The end of the file: a run reaching it is reported too.
    void Finish();
    // Runs passed over for being longer than kMaxTextRun.
    std::uint64_t OverlongRuns() const { return overlong_; }

private:
    void EndRun(std::string_view run, std::uint64_t start);
    // Forgets the held run; keepFlag keeps runTooLong_ for a run still open.
    void DropRun(bool keepFlag = false);

    std::size_t minLength_;
    TOnText onText_;
    std::uint64_t position_ = 0;  // file offset of the next byte fed
    std::uint64_t runStart_ = 0;
    bool inRun_ = false;
    std::string run_;  // a printable run that reaches the end of the piece fed
    bool runTooLong_ = false;  // the open run passed kMaxTextRun; run_ is not kept
    std::uint64_t overlong_ = 0;
};

struct TTextRange {
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
    friend bool operator==(const TTextRange&, const TTextRange&) = default;
};

// All texts of `data`, for small inputs.
std::vector<TTextRange> FindTexts(std::string_view data, std::size_t minLength = kDefaultMinTextLength);

// A txh line's length field holds at most 0xFFFF. A longer text is split
// into consecutive pieces of at most that many bytes; a piece never ends in
// a blank (it would be lost), so a cut falls after the last non-blank byte
// of the window, and blanks that fill a whole window are left out between
// two pieces (those bytes are not part of any line and stay as they are).
inline constexpr std::size_t kMaxTxhLength = 0xFFFF;
std::vector<TTextRange> SplitForTxh(std::string_view text, std::uint64_t offset);

// "txh OOOOOOOO LLLL text": the line that replaces the range by `text`.
std::string TxhLineOf(std::uint64_t offset, std::size_t length, std::string_view text);
// The head "txh OOOOOOOO LLLL " of that line (offset below 2^32, length at
// most 0xFFFF) written to `out`, which has room for kTxhHeadSize bytes.
inline constexpr std::size_t kTxhHeadSize = 18;
void WriteTxhHead(std::uint64_t offset, std::size_t length, char* out);

}  // namespace sorvane::lev

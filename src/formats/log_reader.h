// Reading result logs and project lists: how a line is classified, what value
// a keyword line carries, where a target line's path is, and the "txh" lines
// of level blocks. Pure functions over one line (a byte string in the game's
// code page): no progress, no logs, nothing written.
//
//   #Format: TBV                      keyword line; value "TBV"
//   #Source: C:\game\intro.tbv        keyword line; value the whole path
//   #Target: C:\work\WAV\a.WAV        package and font targets (no keyword)
//   #Target BMP:C:\work\x\Frame_0.bmp frame targets (keyword "#Target")
//   txh 00000010 0004 text            level text replacement
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::logs {

// Longest first token, format name or source path a line may hold. Longer
// ones are refused rather than read as a shorter text.
inline constexpr std::size_t kMaxToken = 255;
// Longest source path a line may hold: the longest path the platform opens
// (PATH_MAX of 4096 bytes with its terminating zero), so every path that
// extraction could read and log is read back whole.
inline constexpr std::size_t kMaxPath = 4095;

// The white space that separates tokens: blank, tab, vertical tab, form feed.
bool IsBlank(char c);

// The first run of non-blank characters of `line`; "" for an empty or blank line.
std::string_view FirstToken(std::string_view line);

enum class TKeyword : std::uint8_t { None, Format, Source, Target };

// A line as the interpreter reads it: its first token, compared exactly with
// "#Format:", "#Source:" and "#Target" in that order. For a keyword line the
// value is what is left after the leading blanks, the keyword and the one
// separator character after it (when there is one): always a suffix of the
// line. Other lines have no value.
struct TLogLine {
    TKeyword Keyword = TKeyword::None;
    std::string_view Token;
    std::string_view Value;
};
TLogLine ClassifyLine(std::string_view line);

// The format name of a "#Format:" line's value: its first token.
std::string_view FormatName(std::string_view value);

// ---- target lines ----

// A "#Target: " line (packages, fonts): the line without its first 9
// characters, which are not compared; "" for a shorter line.
std::string_view TargetPath(std::string_view line);

// A frame line ("#Target BMP:" or "#Target CPL:"): the text after the first
// colon, so "#Target BMP: NULL" gives " NULL"; "" when there is no colon.
std::string_view FrameTargetPath(std::string_view line);

enum class TFrameLine : std::uint8_t { Neither, Bmp, Cpl };
// CPL when "#Target CPL:" occurs anywhere in the line, else BMP when
// "#Target BMP:" does, else neither.
TFrameLine FrameLineKind(std::string_view line);

// ---- txh lines ----

// Column (0-based) where a txh line's text begins.
inline constexpr std::size_t kTxhTextColumn = 18;

struct TTxhRange {
    std::uint32_t Offset = 0;
    std::uint32_t Length = 0;
};

// A line belongs to a run of txh lines when it holds "txh " anywhere.
bool IsTxhLine(std::string_view line);

// Reads the two numbers of a txh line: "txh", blanks, hexadecimal digits,
// blanks, hexadecimal digits, then a blank or the end of the line. Either
// letter case and leading zeros are fine; each value must fit 32 bits. Signs,
// "0x" prefixes and anything else are refused: nothing is returned and *why
// says what is wrong.
std::optional<TTxhRange> ParseTxhRange(std::string_view line, std::string* why);

// Whether a txh line that ParseTxhRange reads has the fixed form that puts
// its text at kTxhTextColumn: "txh", one blank, the two numbers with 12
// digits in all and one blank between them, then a blank or the line end.
// On false *why says what differs.
bool HasTxhTextColumn(std::string_view line, std::string* why);

// The replacement text: the line from its 19th character on, without the
// blanks (character 32 only) at its end. Empty for a line of 18 characters
// or fewer.
std::string_view TxhText(std::string_view line);

// ---- project lists ----

// The log paths of a project list file, one per line, empty lines included.
std::vector<std::string> ReadProjectList(const std::string& path);

}  // namespace sorvane::logs

// Reading a run of "txh" lines, the hand-written lines that patch a level
// file (.lev) after its "#Source:" line:
//
//   txh OOOOOOOO LLLL text...
//
// OOOOOOOO is the offset and LLLL the length (hexadecimal) of the old bytes,
// in the file as it was before the run; the text starts at the 19th character.
// The run is parsed and checked against the level file's size; nothing is
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class TStringList;

namespace lev {

// Column (0-based) where a txh line's text begins.
inline constexpr std::size_t kTextColumn = 18;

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

// The replacement text: the line from its 19th character on, without the
// blanks (character 32 only) at its end. Empty for a line of 18 characters
// or fewer.
std::string_view TxhText(std::string_view line);

struct TPatch {
    TTxhRange Range;
    std::int64_t Line = 0;  // index in the log's lines
};

// Reads the run of txh lines from `first` (up to the first line without
// "txh ", or the end) and checks every line against a level file of
// `fileSize` bytes: well formed, ascending, no overlap, within the file. The
// errors name `levelName` and the log line.
std::vector<TPatch> ReadTxhRun(const TStringList& lines, std::int64_t first, std::uint64_t fileSize,
                               const std::string& levelName);

}  // namespace lev
}  // namespace sorvane

// Level files (.lev): byte ranges replaced in place by the texts of the
// hand-written "txh" lines that follow a level file's "#Source:" line:
//
//   txh OOOOOOOO LLLL text...
//
// OOOOOOOO is the offset and LLLL the length (hexadecimal) of the old bytes,
// in the file as it was before the run; the text starts at the 19th character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

class TRunContext;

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

}  // namespace lev

// Patches the level file open as run.SourceStream with the run of txh
// lines starting at LogLines[first]. The whole run is checked before the file
// is touched; the new file is built beside it and takes its place in one step.
// Returns the index of the first line after the run (the number of lines when
// the run reaches the end of the log); `path` only names the file in the
// status text.
int InsertLEV(TRunContext& run, const std::string& path, int first);

}  // namespace sorvane

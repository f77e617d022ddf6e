// Level-file fixtures: txh lines and a large level file with many edits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace sorvane::test {

// "txh OOOOOOOO LLLL text": 8 offset digits, 4 length digits, so the text
// starts at the 19th character.
std::string TxhLine(std::uint32_t offset, std::uint16_t length, const std::string& text);

struct LevelEdit {
    Bytes before;                    // the level file
    std::vector<std::string> lines;  // its txh lines, ascending and disjoint
    Bytes after;                     // the file once every line is applied
};
// A level file of `size` bytes of pattern data with `count` edits spread over
// it: texts longer, shorter and as long as their ranges, some empty, some
// ranges of length 0, some touching the one before.
LevelEdit MakeLevelEdit(std::size_t size, std::size_t count, std::uint32_t seed);

struct PlacedText {
    std::size_t offset;
    std::string text;
};
// A level file of `size` bytes of pattern data holding `count` texts (words
// of a few languages in Windows-1252, 6 to 60 bytes), each with a zero byte
// before and after it, spread evenly. *placed receives them in order.
Bytes MakeTextLevel(std::size_t size, std::size_t count, std::uint32_t seed, std::vector<PlacedText>* placed);

}  // namespace sorvane::test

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

#include "formats/log_reader.h"

namespace sorvane {

class TStringList;

namespace lev {

// The txh line form is the log reader's.
inline constexpr std::size_t kTextColumn = logs::kTxhTextColumn;
using logs::IsTxhLine;
using logs::HasTxhTextColumn;
using logs::ParseTxhRange;
using logs::TTxhRange;
using logs::TxhText;

struct TPatch {
    TTxhRange Range;
    std::int64_t Line = 0;  // index in the log's lines
};

// Checks the txh lines of a run one by one, as they are read, against a
// level file of `fileSize` bytes and the lines before them: well formed,
// ascending, no overlap, within the file. The errors name `levelName` and
// the log line.
class TTxhRunChecker {
public:
    TTxhRunChecker(std::uint64_t fileSize, const std::string& levelName) : fileSize_(fileSize), levelName_(levelName) {}
    // The range of txh line `line` at log line index `index`.
    TTxhRange Check(const std::string& line, std::int64_t index);

private:
    std::uint64_t fileSize_;
    const std::string& levelName_;
    std::optional<TPatch> prev_;
};

// Reads the run of txh lines from `first` (up to the first line without
// "txh ", or the end) and checks every line (TTxhRunChecker).
std::vector<TPatch> ReadTxhRun(const TStringList& lines, std::int64_t first, std::uint64_t fileSize,
                               const std::string& levelName);

}  // namespace lev
}  // namespace sorvane

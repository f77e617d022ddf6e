#include "formats/lev_reader.h"

#include "platform/error.h"
#include "platform/text_format.h"
#include "platform/textfile.h"

namespace sorvane {
namespace lev {
namespace {

// "a.lev: log line 7 ("txh 00000010 0004 ..."): "; a long line is cut for the message.
std::string Where(const std::string& levelName, std::int64_t index, const std::string& line) {
    constexpr std::size_t kShown = 80;
    const std::string shown = line.size() > kShown ? line.substr(0, kShown) + "..." : line;
    return levelName + ": log line " + Num(index + 1) + " (\"" + shown + "\"): ";
}

}  // namespace

TTxhRange TTxhRunChecker::Check(const std::string& line, std::int64_t i) {
    const std::string& levelName = levelName_;
    std::string why;
    const auto range = ParseTxhRange(line, &why);
    if (!range)
        ThrowInvalid(Where(levelName, i, line) + "not \"txh\" followed by a hexadecimal offset and length: " + why);
    if (!HasTxhTextColumn(line, &why)) ThrowInvalid(Where(levelName, i, line) + why);
    const std::uint64_t end = std::uint64_t{range->Offset} + range->Length;
    if (prev_) {
        const TPatch& prev = *prev_;
        const std::uint64_t prevEnd = std::uint64_t{prev.Range.Offset} + prev.Range.Length;
        if (range->Offset < prev.Range.Offset)
            ThrowInvalid(Where(levelName, i, line) + "offsets must ascend, but offset " + Hex(range->Offset) +
                         " comes after offset " + Hex(prev.Range.Offset) + " of log line " + Num(prev.Line + 1));
        if (range->Offset < prevEnd)
            ThrowInvalid(Where(levelName, i, line) + "the range at " + Hex(range->Offset) +
                         " overlaps the range of log line " + Num(prev.Line + 1) + ", which ends at " + Hex(prevEnd));
    }
    if (end > fileSize_)
        ThrowInvalid(Where(levelName, i, line) + "the range of " + Hex(range->Length) + " bytes at " +
                     Hex(range->Offset) + " ends at " + Hex(end) + ", past the end of the file (" + Hex(fileSize_) +
                     " bytes)");
    prev_ = TPatch{*range, i};
    return *range;
}

std::vector<TPatch> ReadTxhRun(const TStringList& lines, std::int64_t first, std::uint64_t fileSize,
                               const std::string& levelName) {
    std::vector<TPatch> run;
    TTxhRunChecker checker(fileSize, levelName);
    const auto count = static_cast<std::int64_t>(lines.Count());
    for (std::int64_t i = first; i < count && IsTxhLine(lines.Get(i)); ++i)
        run.push_back({checker.Check(lines.Get(i), i), i});
    return run;
}

}  // namespace lev
}  // namespace sorvane

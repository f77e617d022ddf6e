// The txh run reader on any log text: patches or an error naming the line,
// never a crash. The input is a 32-bit level-file size and the log's text.
// What it accepts is a run of txh lines from the first line on, in ascending
// ranges that do not overlap and lie inside the level file. An accepted run
// over a small file (its bytes taken from the input, so texts can repeat
// them) is then put in by the level copy, which must give the bytes of the
// patch done plainly and tell exactly whether they equal the old ones.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/lev_copy.h"
#include "formats/lev_reader.h"
#include "platform/byteorder.h"
#include "platform/error.h"
#include "platform/stream.h"
#include "platform/textfile.h"

using namespace sorvane;

namespace {

[[noreturn]] void Fail(const char* what, std::int64_t line) {
    std::fprintf(stderr, "%s (line %lld)\n", what, static_cast<long long>(line));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint64_t fileSize = LoadU32(data);
    TStringList lines;
    lines.SetText(std::string(reinterpret_cast<const char*>(data) + 4, size - 4));

    for (const std::string& line : lines.Lines()) {
        const auto range = lev::ParseTxhRange(line, nullptr);
        if (range && line.compare(0, 3, "txh") != 0) Fail("accepted a line without txh", -1);
        const std::string_view text = lev::TxhText(line);
        if (!text.empty() && (line.size() <= lev::kTextColumn || text.size() > line.size() - lev::kTextColumn))
            Fail("text outside the line", -1);
    }

    std::vector<lev::TPatch> run;
    try {
        run = lev::ReadTxhRun(lines, 0, fileSize, "fuzz.lev");
    } catch (const Error&) {
        return 0;
    }
    std::uint64_t previousEnd = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const lev::TPatch& p = run[i];
        if (p.Line != static_cast<std::int64_t>(i)) Fail("run is not consecutive", p.Line);
        if (!lev::IsTxhLine(lines.Get(p.Line))) Fail("patch from a line without txh", p.Line);
        const std::uint64_t end = std::uint64_t{p.Range.Offset} + p.Range.Length;
        if (p.Range.Offset < previousEnd) Fail("ranges overlap or descend", p.Line);
        if (end > fileSize) Fail("range past the end of the file", p.Line);
        previousEnd = end;
    }
    if (run.size() < lines.Count() && lev::IsTxhLine(lines.Get(static_cast<std::int64_t>(run.size()))))
        Fail("run ended on a txh line", static_cast<std::int64_t>(run.size()));

    if (fileSize > (1u << 16)) return 0;
    std::vector<std::uint8_t> oldBytes(static_cast<std::size_t>(fileSize));
    for (std::size_t i = 0; i < oldBytes.size(); ++i) oldBytes[i] = size > 4 ? data[4 + i % (size - 4)] : 0;
    TMemoryStream old(oldBytes), out;
    lev::TLevelCopy copy(old, out, {.ReadDigest = false, .WrittenDigest = false, .SameAsOld = true});
    std::vector<std::uint8_t> expected;
    std::size_t at = 0;
    for (const lev::TPatch& p : run) {
        const std::string_view text = lev::TxhText(lines.Get(p.Line));
        copy.CopyTo(p.Range.Offset);
        copy.Replace(p.Range.Length, text);
        expected.insert(expected.end(), oldBytes.begin() + static_cast<std::ptrdiff_t>(at),
                        oldBytes.begin() + static_cast<std::ptrdiff_t>(p.Range.Offset));
        expected.insert(expected.end(), text.begin(), text.end());
        at = std::size_t{p.Range.Offset} + p.Range.Length;
    }
    copy.CopyRest();
    expected.insert(expected.end(), oldBytes.begin() + static_cast<std::ptrdiff_t>(at), oldBytes.end());
    if (out.Bytes() != expected) Fail("the level copy differs from the plain patch", -1);
    if (copy.SameAsOld() != (expected == oldBytes)) Fail("the level copy misjudged whether the bytes stayed", -1);
    return 0;
}

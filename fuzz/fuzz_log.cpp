// Logs from any bytes: the text is split into lines as a log file is (in
// memory and by the forward reader, which must agree), and every line goes
// through each reading of the log reader. Whatever a line
// holds, the readings never fail and only point into the line itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/log_reader.h"
#include "platform/log_text.h"
#include "platform/textfile.h"

namespace {

using namespace sorvane;

// Aborts in every build, unlike assert, which NDEBUG removes, so the fuzzer reports a broken rule
// as a crash.
void Check(bool ok) {
    if (!ok) std::abort();
}

// Compares addresses, not contents: a copy with equal text fails. An empty part passes wherever it
// points.
bool Within(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Stricter than Within for an empty part, which must still point at the end of whole.
bool IsSuffix(std::string_view part, std::string_view whole) {
    return Within(part, whole) && part.data() + part.size() == whole.data() + whole.size();
}

void CheckLine(std::string_view line) {
    // The explicit length 3 keeps the NUL in the searched set; without it the literal would end
    // after the line feed.
    Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);

    const logs::TLogLine read = logs::ClassifyLine(line);
    Check(Within(read.Token, line));
    for (char c : read.Token) Check(!logs::IsBlank(c));
    switch (read.Keyword) {
    case logs::TKeyword::None: Check(read.Value.empty()); break;
    case logs::TKeyword::Format: Check(read.Token == "#Format:"); break;
    case logs::TKeyword::Source: Check(read.Token == "#Source:"); break;
    case logs::TKeyword::Target: Check(read.Token == "#Target"); break;
    }
    if (read.Keyword != logs::TKeyword::None) {
        Check(IsSuffix(read.Value, line));
        // Token and value may not overlap: in "#Source: a.tbv" they take 8 + 5 = 13 of 14
        // characters.
        Check(read.Value.size() + read.Token.size() <= line.size());
        Check(Within(logs::FormatName(read.Value), read.Value));
    }

    const std::string_view path = logs::TargetPath(line);
    // A path must be all that follows the first nine characters, so a 14-character line can only
    // give 5.
    Check(path.empty() || (IsSuffix(path, line) && path.size() + 9 == line.size()));
    const std::string_view framePath = logs::FrameTargetPath(line);
    Check(framePath.empty() || IsSuffix(framePath, line));
    const logs::TFrameLine kind = logs::FrameLineKind(line);
    const bool cpl = line.find("#Target CPL:") != std::string_view::npos;
    const bool bmp = line.find("#Target BMP:") != std::string_view::npos;
    // CPL wins when a line holds both marks, and either counts at any position.
    Check(kind == (cpl ? logs::TFrameLine::Cpl : bmp ? logs::TFrameLine::Bmp : logs::TFrameLine::Neither));

    const std::string_view text = logs::TxhText(line);
    Check(text.empty() || (Within(text, line) && text.data() == line.data() + logs::kTxhTextColumn &&
                           text.back() != ' '));
    std::string why;
    const auto range = logs::ParseTxhRange(line, &why);
    // A reason is given exactly when the range is refused.
    Check(range.has_value() == why.empty());
    if (!range) return;
    Check(line.size() >= 5 && line.substr(0, 3) == "txh" && logs::IsBlank(line[3]));
    // The line as a tool would write it reads back to the same range and text.
    if (range->Length > 0xFFFF) return;
    char head[32];
    // Offset 0x1A0 and length 5 give "txh 000001A0 0005 ", 18 characters. %04X sets only a minimum
    // width, so a length over 0xFFFF would add a digit and shift the text; hence the return above.
    std::snprintf(head, sizeof head, "txh %08X %04X ", static_cast<unsigned>(range->Offset),
                  static_cast<unsigned>(range->Length));
    const std::string written = head + std::string(text);
    const auto again = logs::ParseTxhRange(written, nullptr);
    Check(again && again->Offset == range->Offset && again->Length == range->Length);
    Check(logs::TxhText(written) == text && logs::IsTxhLine(written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TStringList lines;
    lines.SetText(bytes);
    for (const std::string& line : lines.Lines()) CheckLine(line);
    // The forward reader gives the same lines, count and mark, and reads the
    // same again from a mark taken half-way.
    const auto text = TLogText::OfText(bytes, "fuzz.log");
    Check(text->Count() == static_cast<std::int64_t>(lines.Count()));
    Check(text->StartsWithUtf8Mark() == lines.StartsWithUtf8Mark());
    std::string line;
    TLogText::TMark half;
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        if (i == lines.Count() / 2) half = text->Mark();
        Check(text->Next(line) && line == lines.Lines()[i]);
    }
    Check(!text->Next(line));
    text->Seek(half);
    for (std::size_t i = static_cast<std::size_t>(half.Index); i < lines.Count(); ++i)
        Check(text->Next(line) && line == lines.Lines()[i]);
    return 0;
}

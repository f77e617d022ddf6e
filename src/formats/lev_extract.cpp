// Level-file extraction: the texts found by the text finder become the txh
// lines of the file's block in the result log.
#include <vector>

#include "formats/lev.h"
#include "formats/lev_texts.h"
#include "formats/handler.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/line_spool.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {
namespace {

// Read in pieces of this size; the bar and the window move once per piece.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// A txh offset has 32 bits.
constexpr std::uint64_t kLastTxhOffset = 0xFFFFFFFF;

}  // namespace

void ExtractLEV(const TExtractJob& job) {
    const std::string& path = job.Path;
    TProgressReporter& progress = job.Progress;
    TFileStream level(path, TFileStream::Mode::Read);
    const std::string name = fs::FileNamePart(path);
    const std::uint64_t size = level.Size();
    progress.BeginItem("Processing " + name + "...");

    // The txh lines go straight to disk: a file of any size takes the same
    // memory.
    TLineSpool& lines = job.Lines.Spool();
    std::uint64_t texts = 0, split = 0, beyond = 0;
    char head[lev::kTxhHeadSize];
    lev::TTextFinder finder(job.Options.MinTextLength, [&](const lev::TFoundText& text) {
        ++texts;
        if (text.Bytes.size() <= lev::kMaxTxhLength && text.Offset <= kLastTxhOffset) {
            lev::WriteTxhHead(text.Offset, text.Bytes.size(), head);
            lines.Add({head, sizeof head}, text.Bytes);
            return;
        }
        const std::vector<lev::TTextRange> pieces = lev::SplitForTxh(text.Bytes, text.Offset);
        if (pieces.size() > 1) ++split;
        for (const lev::TTextRange& piece : pieces) {
            if (piece.Offset > kLastTxhOffset) {
                ++beyond;
                continue;
            }
            lev::WriteTxhHead(piece.Offset, piece.Length, head);
            lines.Add({head, sizeof head}, text.Bytes.substr(piece.Offset - text.Offset, piece.Length));
        }
    });

    std::vector<std::uint8_t> buffer(kPiece);
    while (level.Position() < size) {
        const std::size_t got = level.ReadSome(buffer.data(), buffer.size());
        if (got == 0) ThrowStreamRead(name + ": the file ended at " + Hex(level.Position()) + " while being read");
        finder.Feed(buffer.data(), got);
        progress.Surface.SetProgress(static_cast<int>(level.Position() * 100 / size));
        progress.Surface.SetExtracted(Num(texts) + " texts");
        progress.Pump();  // Stop cuts the item here; its lines are left out of result.log
    }
    finder.Finish();

    progress.Surface.SetExtracted(Num(texts) + " texts");
    progress.Surface.AddResult(name + ": " + Num(texts) + " texts listed.");
    if (split > 0)
        progress.Surface.AddResult(name + ": " + Num(split) +
                            " texts longer than 65535 bytes are listed in several txh lines, one after another.");
    if (finder.OverlongRuns() > 0)
        progress.Surface.AddResult(name + ": " + Num(finder.OverlongRuns()) +
                                   " runs of printable bytes longer than 4 MiB are not listed: they are filler or "
                                   "data, not texts.");
    if (beyond > 0)
        progress.Surface.AddResult(name + ": " + Num(beyond) +
                            " texts past the first 4 GiB are left out: a txh line cannot address them.");
}

}  // namespace sorvane

namespace sorvane {

const TFormat kLevFormat{
    .Kind = jkLEV,
    .Extension = ".lev",
    .FormatName = "LEV",
    .Noun = "level files (.lev)",
    .Singular = "level file",
    .FilterText = "Level files (*.lev)",
    .UsageText = "level files (.lev) one txh line per text in result.log (texts of at least N characters, default 4: --min-length N)",
    .Extract = ExtractLEV,
    .Insert = InsertLEV,
    .TakesMinLength = true,
    .HasTexts = true,
};

}  // namespace sorvane

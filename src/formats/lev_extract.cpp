// Level-file extraction: the texts found by the text finder become the txh
// lines of the file's block in the result log.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/earlier_work.h"
#include "formats/lev.h"
#include "formats/lev_record.h"
#include "formats/lev_text_check.h"
#include "formats/lev_texts.h"
#include "formats/po_template.h"
#include "formats/handler.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/line_spool.h"
#include "platform/log_text.h"
#include "platform/sha256.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {
namespace {

// Read in pieces of this size; the bar and the window move once per piece.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// A txh offset has 32 bits.
constexpr std::uint64_t kLastTxhOffset = 0xFFFFFFFF;

// The texts of a level file as txh lines: each found text once, or in
// pieces when it is too long for one line; texts a txh offset cannot reach
// are left out.
class TTextLister {
public:
    using TOnLine = std::function<void(std::uint64_t offset, std::string_view bytes)>;
    TTextLister(std::size_t minLength, TOnLine onLine)
        : onLine_(std::move(onLine)), finder_(minLength, [this](const lev::TFoundText& text) { List(text); }) {}

    void Feed(const std::uint8_t* data, std::size_t n) { finder_.Feed(data, n); }
    void Finish() { finder_.Finish(); }
    std::uint64_t OverlongRuns() const { return finder_.OverlongRuns(); }

    std::uint64_t Texts = 0, Split = 0, Beyond = 0;

private:
    void List(const lev::TFoundText& text) {
        ++Texts;
        if (text.Bytes.size() <= lev::kMaxTxhLength && text.Offset <= kLastTxhOffset) {
            onLine_(text.Offset, text.Bytes);
            return;
        }
        const std::vector<lev::TTextRange> pieces = lev::SplitForTxh(text.Bytes, text.Offset);
        if (pieces.size() > 1) ++Split;
        for (const lev::TTextRange& piece : pieces) {
            if (piece.Offset > kLastTxhOffset) {
                ++Beyond;
                continue;
            }
            onLine_(piece.Offset, text.Bytes.substr(piece.Offset - text.Offset, piece.Length));
        }
    }

    TOnLine onLine_;
    lev::TTextFinder finder_;
};

// Feeds a txh line, as written to result.log, to a digest of the lines.
void AddLine(TSha256& sha, std::string_view line) {
    sha.Add(line.data(), line.size());
    sha.Add("\n", 1);
}

// The level files listed before this one in the run: their entries of
// texts.pot are taken over. The run adds each file's "#Source:" line before
// the file is taken apart, so the last one is this file's.
std::vector<std::string> EarlierLevels(const TResultLines& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines.Lines()) {
        const logs::TLogLine read = logs::ClassifyLine(line);
        if (read.Keyword == logs::TKeyword::Source) names.push_back(fs::FileNamePart(std::string(read.Value)));
    }
    if (!names.empty()) names.pop_back();
    return names;
}

// A file beside result.log, put in place in one step: made in the held
// working folder when there is one, never by walking its path again.
std::unique_ptr<TReplacementFile> NewInWorkDir(const TRunOptions& options, const std::string& name) {
    const std::string path = fs::Join(options.WorkDir, name);
    if (options.WorkFolder) return std::make_unique<TReplacementFile>(*options.WorkFolder, name, path);
    return std::make_unique<TReplacementFile>(path, TReplacementFile::Kind::Output);
}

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
    // Beside result.log go a copy of the level file as read and the record
    // of what was read and listed, by which insertion puts the log into
    // these bytes again however often it runs. Both are written as the file
    // is read and put in place only when it was read whole.
    std::unique_ptr<TReplacementFile> pristineFile = NewInWorkDir(job.Options, lev::PristineName(name));
    std::unique_ptr<TReplacementFile> recordFile = NewInWorkDir(job.Options, lev::RecordName(name));
    TReplacementFile& pristine = *pristineFile;
    TReplacementFile& record = *recordFile;
    record.Stream().Write(lev::kRecordMagic, std::char_traits<char>::length(lev::kRecordMagic));
    record.Stream().Write("\n", 1);
    // And texts.pot, the texts for translators' tools.
    std::optional<lev::TFontWidths> font;
    if (!job.Options.FontPath.empty()) font = lev::ReadFontWidths(job.Options.FontPath);
    po::TTemplateWriter pot(job.Options.WorkDir, EarlierLevels(job.Lines), name, font ? &*font : nullptr,
                            job.Options.MaxWidth, job.Options.WorkFolder.get());
    TSha256 fileSha, linesSha;
    char head[lev::kTxhHeadSize];
    // Only bench/lev_po.sh leaves the template out, to time what it costs.
    static const bool writeTemplate = std::getenv("SORVANE_BENCH_NO_TEMPLATE") == nullptr;
    TTextLister lister(job.Options.MinTextLength, [&](std::uint64_t offset, std::string_view bytes) {
        if (writeTemplate) pot.Add(offset, bytes);
        lev::WriteTxhHead(offset, bytes.size(), head);
        lines.Add({head, sizeof head}, bytes);
        linesSha.Add(head, sizeof head);
        AddLine(linesSha, bytes);
        const std::string range = lev::RangeLine(offset, bytes.size());
        record.Stream().Write(range.data(), range.size());
    });

    std::vector<std::uint8_t> buffer(kPiece);
    while (level.Position() < size) {
        const std::size_t got = level.ReadSome(buffer.data(), buffer.size());
        if (got == 0) ThrowStreamRead(name + ": the file ended at " + Hex(level.Position()) + " while being read");
        lister.Feed(buffer.data(), got);
        fileSha.Add(buffer.data(), got);
        pristine.Stream().Write(buffer.data(), got);
        progress.Surface.SetProgress(static_cast<int>(level.Position() * 100 / size));
        progress.Surface.SetExtracted(Num(lister.Texts) + " texts");
        progress.Pump();  // Stop cuts the item here; its lines are left out of result.log
    }
    lister.Finish();
    lev::TLevelRecord marks;
    marks.File = {size, fileSha.HexDigest()};
    marks.LinesSha256 = linesSha.HexDigest();
    const std::string trailer = lev::TrailerLines(marks);
    record.Stream().Write(trailer.data(), trailer.size());
    pristine.Commit();
    record.Commit();
    if (writeTemplate) pot.Commit();

    progress.Surface.SetExtracted(Num(lister.Texts) + " texts");
    progress.Surface.AddResult(name + ": " + Num(lister.Texts) + " texts listed.");
    if (lister.Split > 0)
        progress.Surface.AddResult(name + ": " + Num(lister.Split) +
                            " texts longer than 65535 bytes are listed in several txh lines, one after another.");
    if (lister.OverlongRuns() > 0)
        progress.Surface.AddResult(name + ": " + Num(lister.OverlongRuns()) +
                                   " runs of printable bytes longer than 4 MiB are not listed: they are filler or "
                                   "data, not texts.");
    if (pot.LeftOut() > 0)
        progress.Surface.AddResult(name + ": " + Num(pot.LeftOut()) + " texts marked no-text in " + po::kNoTextName +
                                   " are left out of " + po::kTemplateName + ".");
    if (lister.Beyond > 0)
        progress.Surface.AddResult(name + ": " + Num(lister.Beyond) +
                            " texts past the first 4 GiB are left out: a txh line cannot address them.");
}

namespace {

// The digest of the txh lines of path's block in the log, or nothing when
// the log has no such block.
std::optional<std::string> BlockDigest(TLogText& log, const std::string& path) {
    bool level = false;  // the format in force is "LEV"
    std::string text;
    while (log.Next(text)) {
        const logs::TLogLine line = logs::ClassifyLine(text);
        if (line.Keyword == logs::TKeyword::Format) level = logs::FormatName(line.Value) == kLevFormat.FormatName;
        if (line.Keyword != logs::TKeyword::Source || !level || line.Value != path) continue;
        TSha256 sha;
        while (log.Next(text) && logs::IsTxhLine(text)) AddLine(sha, text);
        return sha.HexDigest();
    }
    return std::nullopt;
}

// What an extraction of the level file now would list, as a digest.
std::string ListedDigest(const TRunOptions& options, const std::string& path) {
    TFileStream level(path, TFileStream::Mode::Read);
    TSha256 sha;
    char head[lev::kTxhHeadSize];
    TTextLister lister(options.MinTextLength, [&](std::uint64_t offset, std::string_view bytes) {
        lev::WriteTxhHead(offset, bytes.size(), head);
        sha.Add(head, sizeof head);
        AddLine(sha, bytes);
    });
    std::vector<std::uint8_t> buffer(kPiece);
    while (level.Position() < level.Size()) {
        const std::size_t got = level.ReadSome(buffer.data(), buffer.size());
        if (got == 0) ThrowStreamRead(fs::FileNamePart(path) + ": the file ended at " + Hex(level.Position()));
        lister.Feed(buffer.data(), got);
    }
    lister.Finish();
    return sha.HexDigest();
}

// The record of this folder's extraction of the level file, or nothing
// when there is none or it is damaged.
std::optional<lev::TLevelRecord> RecordOnFile(const TRunOptions& options, const std::string& name) {
    try {
        TMemoryStream bytes;
        bytes.LoadFromFile(fs::Join(options.WorkDir, lev::RecordName(name)));
        std::string why;
        return lev::DecodeLevelRecord(std::string(bytes.Bytes().begin(), bytes.Bytes().end()), &why);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Whether the level file is one that insertion from this folder wrote (and
// not the file as extracted).
bool InsertedFromHere(const lev::TLevelRecord& record, const std::string& path) {
    TFileStream level(path, TFileStream::Mode::Read);
    const std::uint64_t size = level.Size();
    // Only a file of a size insertion wrote is read for its digest.
    const auto sized = [&](const lev::TFileMark& m) { return m.Size == size; };
    if (std::none_of(record.Made.begin(), record.Made.end(), sized)) return false;
    const lev::TFileMark now = lev::MarkOf(level);
    return now != record.File && std::find(record.Made.begin(), record.Made.end(), now) != record.Made.end();
}

}  // namespace

// Two kinds of a translator's work that re-extraction would lose unasked:
// a result.log whose txh lines for this level file differ from what its
// extraction listed, and the copy of the file as first extracted when the
// file now holds texts inserted from this folder (extracting it again makes
// those texts the originals, and translations of the first ones no longer fit).
std::vector<std::string> FindEarlierLEV(const TRunOptions& options, const std::string& path) {
    TFolderNames names;
    std::vector<std::string> found;
    const std::string name = fs::FileNamePart(path);
    std::optional<lev::TLevelRecord> record;
    if (names.Has(options.WorkDir, lev::RecordName(name))) record = RecordOnFile(options, name);
    if (names.Has(options.WorkDir, "result.log")) {
        const std::string logPath = fs::Join(options.WorkDir, "result.log");
        // Read forward: a log of millions of txh lines is not held.
        TLogText log(std::make_unique<TFileStream>(logPath, TFileStream::Mode::Read), logPath);
        const std::optional<std::string> block = BlockDigest(log, path);
        // As listed by the extraction on record, or else as one now would list them.
        if (block && *block != (record ? record->LinesSha256 : ListedDigest(options, path))) found.push_back(logPath);
    }
    if (record && names.Has(options.WorkDir, lev::PristineName(name)) && InsertedFromHere(*record, path))
        found.push_back(fs::Join(options.WorkDir, lev::PristineName(name)));
    return found;
}

// The copy and the record beside result.log are named after the file.
namespace {
std::string LevelOutputName(const std::string& path) { return fs::FileNamePart(path); }
}  // namespace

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
    .FindEarlierWork = FindEarlierLEV,
    .ReplaceText = "an edited result.log is kept as result.log.1, and the copy of a level file as first extracted "
                   "is replaced by the file as it is now (translations of the texts first extracted then no longer "
                   "fit it)",
    .OutputName = LevelOutputName,
    .TakesMinLength = true,
    .HasTexts = true,
};

}  // namespace sorvane

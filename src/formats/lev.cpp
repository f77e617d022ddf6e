#include "formats/lev.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "formats/lev_copy.h"
#include "formats/lev_reader.h"
#include "formats/lev_record.h"
#include "formats/lev_text_check.h"
#include "formats/handler.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {

namespace {

// What an extraction left beside the log for this level file: its record
// (read through a fixed buffer, its ranges left in the file) and the copy
// of the file as it was read.
struct TBesideLog {
    std::string RecordPath, PristinePath;
    std::unique_ptr<lev::TRecordFile> Record;
};

std::optional<TBesideLog> FindRecord(const std::string& logPath, const std::string& levelName) {
    if (logPath.empty()) return std::nullopt;
    const std::string folder = fs::FolderPart(logPath);
    TBesideLog beside{folder + lev::RecordName(levelName), folder + lev::PristineName(levelName), {}};
    if (!fs::Exists(beside.RecordPath)) return std::nullopt;
    const std::string again = ": extract " + levelName + " again, or delete " + lev::RecordName(levelName) +
                              " to patch the file by the offsets of the log as it stands.";
    std::string why;
    try {
        beside.Record = lev::TRecordFile::Open(beside.RecordPath, &why);
    } catch (const Error& e) {
        why = "it cannot be read (" + e.Text() + ")";
    }
    if (!beside.Record) ThrowInvalid("The record " + beside.RecordPath + " is damaged (" + why + ")" + again);
    if (!fs::Exists(beside.PristinePath))
        ThrowInvalid("The copy " + beside.PristinePath + " of the level file as extracted is missing" + again);
    return beside;
}

// Refuses a level file that is neither the one extracted nor one that
// insertion from this log's folder wrote: something else changed it, and
// the log's offsets may no longer fit it. Gives the file's mark, which the
// insert uses again rather than reading the file once more.
lev::TFileMark CheckLevelIsOurs(TFileStream& level, const TBesideLog& beside, const std::string& logPath) {
    lev::TFileMark now = lev::MarkOf(level);
    level.Seek(0);
    const lev::TLevelRecord& record = beside.Record->Trailer();
    if (now == record.File) return now;
    for (const lev::TFileMark& made : record.Made)
        if (now == made) return now;
    ThrowInvalid(level.Path() + " has been changed since it was extracted to " + fs::FolderPart(logPath) +
                 ", by something other than this log; it was left as it is. Put back the file as extracted (" +
                 beside.PristinePath + " is a copy) and insert again, or extract it again.");
}

// Every txh line must name a range the extraction listed: a log from
// another extraction would patch the copy at the wrong places. The record's
// ranges are walked beside the ascending txh lines (a merge); the first
// line not listed is kept to be named once the run was read through.
class TListedRanges {
public:
    explicit TListedRanges(lev::TRecordFile* record) : record_(record) { Advance(); }
    // Whether the range is listed; the ranges of later lines lie at or past it.
    bool Listed(const logs::TTxhRange& range) {
        if (!record_) return true;
        while (has_ && next_.Offset < range.Offset) Advance();
        return has_ && next_.Offset == range.Offset && next_.Length == range.Length;
    }

private:
    void Advance() {
        const std::optional<logs::TTxhRange> r = record_ ? record_->NextRange() : std::nullopt;
        has_ = r.has_value();
        if (has_) next_ = *r;
    }

    lev::TRecordFile* record_;
    bool has_ = false;
    logs::TTxhRange next_;
};

std::string NotListedText(const lev::TPatch& patch, const TBesideLog& beside, const std::string& levelName) {
    return levelName + ": log line " + Num(patch.Line + 1) + ": the range " + Hex(patch.Range.Offset) + ", " +
           Num(patch.Range.Length) + " bytes was not listed by the extraction recorded in " + beside.RecordPath +
           ". Keep the txh heads as extracted, or delete " + lev::RecordName(levelName) +
           " to patch the file by the offsets of the log as it stands.";
}

// The texts that cannot be converted, every one named up to a bound (a log
// of millions of lines could name millions); the rest are counted.
class TConversionProblems {
public:
    static constexpr std::size_t kNamed = 100;
    void Add(std::string problem) {
        if (named_.size() < kNamed) named_.push_back(std::move(problem));
        else ++more_;
    }
    bool Empty() const { return named_.empty(); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines = named_;
        if (more_ > 0)
            lines.push_back("... and " + Num(more_) + " more line" + (more_ == 1 ? "" : "s") +
                            " whose texts cannot be converted");
        return lines;
    }

private:
    std::vector<std::string> named_;
    std::uint64_t more_ = 0;
};

// The result note lists each range for a small block; a big one lists its
// first ranges and how many more there are.
class TRangesNote {
public:
    static constexpr std::uint64_t kListedInFull = 20;
    static constexpr std::uint64_t kListedFirst = 10;
    void Add(const logs::TTxhRange& range, std::size_t newLength) {
        if (count_ < kListedInFull) {
            const std::string entry = Hex(range.Offset) + " " + Num(range.Length) + "->" + Num(newLength);
            text_ += (count_ == 0 ? ": " : ", ") + entry;
            if (count_ < kListedFirst) firstText_ = text_;
        }
        ++count_;
    }
    std::uint64_t Count() const { return count_; }
    std::string Text() const {
        const std::string ranges = Num(count_) + " ranges";
        if (count_ <= kListedInFull) return ranges + text_;
        return ranges + firstText_ + ", and " + Num(count_ - kListedFirst) + " more";
    }

private:
    std::uint64_t count_ = 0;
    std::string text_, firstText_;
};

}  // namespace

TInsertResult InsertLEV(const TInsertJob& job) {
    TLogLines& lines = job.Lines;
    const std::int64_t first = job.First;
    const bool utf8 = job.Options.TextsAreUtf8;
    TProgressReporter& progress = job.Progress;
    TInsertResult done;
    // The log ends right after "#Source:": nothing to do, nothing touched.
    if (!lines.Get(first)) return done;
    const std::int64_t count = lines.Count();
    TFileStream& level = job.Source;
    const std::string levelName = fs::FileNamePart(level.Path());

    // With the record of an extraction beside the log, the log is put into
    // the level file as extracted, kept beside the log, so that inserting
    // again gives what one insert of the final log gives. Without one (a
    // log written by hand) the offsets refer to the file as it stands.
    std::optional<TBesideLog> beside = FindRecord(job.LogPath, levelName);
    // Each block goes into the file as extracted: a second block for the
    // same file would silently undo the first one's texts.
    if (beside && job.Outputs.HasPending(job.SourcePath))
        ThrowInvalid(job.SourcePath + " has two blocks in this replay; the second would replace the texts the first "
                     "put in. Put all its txh lines in one block");
    const std::optional<lev::TFileMark> now =
        beside ? std::optional(CheckLevelIsOurs(level, *beside, job.LogPath)) : std::nullopt;
    // The record's trailer is copied: the record file is closed before it is rewritten.
    const std::optional<lev::TLevelRecord> record =
        beside ? std::optional<lev::TLevelRecord>(beside->Record->Trailer()) : std::nullopt;
    // A level file still as extracted holds the copy's bytes (its mark, just
    // taken, says so): it is read instead, and the copy is neither read nor
    // hashed.
    std::unique_ptr<TFileStream> pristine;
    if (record && *now != record->File)
        pristine = std::make_unique<TFileStream>(beside->PristinePath, TFileStream::Mode::Read);
    TStream& old = pristine ? static_cast<TStream&>(*pristine) : level;
    const std::uint64_t oldSize = record ? record->File.Size : level.Size();

    // A block without txh lines leaves the file as it was extracted; writing
    // the same bytes back would gain nothing.
    const bool empty = !lev::IsTxhLine(*lines.Get(first));
    progress.BeginItem((job.Outputs.Checking ? "Checking " : "Processing ") + fs::FileNamePart(job.Target) + "...");
    if (empty && (!record || *now == record->File)) return done;

    // One forward pass over the block: each txh line is checked, its text
    // converted (texts saved as UTF-8 become the game's bytes) and written
    // into the new file, built beside the old one, which stays readable
    // through SourceStream and is replaced in one step at the end. Every
    // offset refers to the old file, so old bytes are read from it in one
    // forward pass too. A malformed line ends the block at once; lines not
    // listed or not convertible are all read first, so that the one error
    // names every text that cannot be converted. Nothing is handed over
    // before the whole block was good.
    auto replacement = job.Outputs.NewReplacement(level.Path());
    TStream& out = replacement->Stream();
    // Digests only for the record: the copy as extracted is checked against
    // it, the new file noted in it. Without one, whether the file stays as
    // it is is followed as the bytes are written.
    lev::TLevelCopy copy(old, out, {.ReadDigest = pristine != nullptr, .WrittenDigest = record.has_value(),
                                    .SameAsOld = !record});
    lev::TTxhRunChecker checker(oldSize, levelName);
    TListedRanges listed(beside ? beside->Record.get() : nullptr);
    std::optional<std::string> notListed;
    TConversionProblems problems;
    TRangesNote note;
    std::string converted;
    std::int64_t index = first;
    for (const std::string* line = lines.Get(index); line && lev::IsTxhLine(*line); line = lines.Get(index)) {
        const lev::TPatch patch{checker.Check(*line, index), index};
        if (!notListed && !listed.Listed(patch.Range)) notListed = NotListedText(patch, *beside, levelName);
        std::string_view text = lev::TxhText(*line);
        if (utf8) {
            std::string problem;
            std::optional<std::string> bytes = lev::Utf8ToWindows1252(text, &problem);
            if (!bytes) problems.Add(levelName + ": log line " + Num(patch.Line + 1) + ": " + problem);
            converted = bytes ? std::move(*bytes) : std::string();
            text = converted;
        }
        // Once the block is known to be refused nothing more is written.
        if (!notListed && problems.Empty()) {
            copy.CopyTo(patch.Range.Offset);
            copy.Replace(patch.Range.Length, text);
            note.Add(patch.Range, text.size());
        }
        ++index;
        if (index == count) break;
        // The bar shows the place reached in the whole log (a log of one
        // line has left the loop above).
        progress.Surface.SetProgress(count > 1 ? static_cast<int>(index * 100 / (count - 1)) : 100);
        progress.Pump();
    }
    done.LinesUsed = index - first;
    if (notListed) ThrowInvalid(*notListed);
    if (!problems.Empty()) {
        const std::vector<std::string> named = problems.Lines();
        if (!job.Outputs.Checking) {
            std::string text;
            for (const std::string& problem : named) text += (text.empty() ? "" : "\n") + problem;
            ThrowInvalid(text);
        }
        // A check names each line as a problem of its own.
        for (const std::string& problem : named) job.Outputs.Problems.push_back(problem);
        return done;
    }
    copy.CopyRest();
    if (pristine && copy.ReadDigest() != record->File.Sha256)
        ThrowInvalid("The copy " + beside->PristinePath + " is not the level file as extracted: it was changed. Extract " +
                     levelName + " again.");
    done.Note = note.Text();
    done.Note += "; " + Num(oldSize) + " -> " + Num(out.Size()) + " bytes";
    if (beside) done.Note += " (into the file as extracted)";
    const lev::TFileMark made = record ? lev::TFileMark{out.Size(), copy.WrittenDigest()} : lev::TFileMark{};
    // Texts as the file already holds them: nothing to write, as for frames.
    if (record ? made == *now : copy.SameAsOld()) {
        done.Note += "; the file stays as it is";
        return done;
    }
    done.Rewritten.push_back(level.Path());
    job.Outputs.Finish(std::move(replacement));
    // The file written is remembered as this folder's own, so that the next
    // insert takes it. Noted before the run puts the file in place: a run
    // that fails later leaves a mark of a file that never came, which
    // matches nothing.
    if (record && !job.Outputs.Checking && made != record->File &&
        std::find(record->Made.begin(), record->Made.end(), made) == record->Made.end()) {
        lev::TLevelRecord trailer = *record;
        trailer.Made.push_back(made);
        TReplacementFile file(beside->RecordPath, TReplacementFile::Kind::Output);
        beside->Record->Write(trailer, file.Stream());
        // The old record is closed before the new one takes its name.
        beside->Record.reset();
        file.Commit();
    }
    return done;
}

}  // namespace sorvane

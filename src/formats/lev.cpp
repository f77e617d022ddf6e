#include "formats/lev.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "formats/lev_copy.h"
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
// and the copy of the file as it was read.
struct TBesideLog {
    std::string RecordPath, PristinePath;
    lev::TLevelRecord Record;
};

std::optional<TBesideLog> FindRecord(const std::string& logPath, const std::string& levelName) {
    if (logPath.empty()) return std::nullopt;
    const std::string folder = fs::FolderPart(logPath);
    TBesideLog beside{folder + lev::RecordName(levelName), folder + lev::PristineName(levelName), {}};
    if (!fs::Exists(beside.RecordPath)) return std::nullopt;
    const std::string again = ": extract " + levelName + " again, or delete " + lev::RecordName(levelName) +
                              " to patch the file by the offsets of the log as it stands.";
    std::string why;
    std::optional<lev::TLevelRecord> record;
    try {
        TMemoryStream bytes;
        bytes.LoadFromFile(beside.RecordPath);
        record = lev::DecodeLevelRecord(std::string(bytes.Bytes().begin(), bytes.Bytes().end()), &why);
    } catch (const Error& e) {
        why = "it cannot be read (" + e.Text() + ")";
    }
    if (!record) ThrowInvalid("The record " + beside.RecordPath + " is damaged (" + why + ")" + again);
    if (!fs::Exists(beside.PristinePath))
        ThrowInvalid("The copy " + beside.PristinePath + " of the level file as extracted is missing" + again);
    beside.Record = std::move(*record);
    return beside;
}

// Refuses a level file that is neither the one extracted nor one that
// insertion from this log's folder wrote: something else changed it, and
// the log's offsets may no longer fit it. Gives the file's mark, which the
// insert uses again rather than reading the file once more.
lev::TFileMark CheckLevelIsOurs(TFileStream& level, const TBesideLog& beside, const std::string& logPath) {
    lev::TFileMark now = lev::MarkOf(level);
    level.Seek(0);
    if (now == beside.Record.File) return now;
    for (const lev::TFileMark& made : beside.Record.Made)
        if (now == made) return now;
    ThrowInvalid(level.Path() + " has been changed since it was extracted to " + fs::FolderPart(logPath) +
                 ", by something other than this log; it was left as it is. Put back the file as extracted (" +
                 beside.PristinePath + " is a copy) and insert again, or extract it again.");
}

// Every txh line must name a range the extraction listed: a log from
// another extraction would patch the copy at the wrong places.
void CheckRangesListed(const std::vector<lev::TPatch>& run, const TBesideLog& beside, const std::string& levelName) {
    const std::vector<logs::TTxhRange>& listed = beside.Record.Ranges;
    std::size_t k = 0;
    for (const lev::TPatch& patch : run) {
        while (k < listed.size() && listed[k].Offset < patch.Range.Offset) ++k;
        if (k < listed.size() && listed[k].Offset == patch.Range.Offset && listed[k].Length == patch.Range.Length)
            continue;
        ThrowInvalid(levelName + ": log line " + Num(patch.Line + 1) + ": the range " + Hex(patch.Range.Offset) +
                     ", " + Num(patch.Range.Length) + " bytes was not listed by the extraction recorded in " +
                     beside.RecordPath + ". Keep the txh heads as extracted, or delete " +
                     lev::RecordName(levelName) + " to patch the file by the offsets of the log as it stands.");
    }
}

}  // namespace

TInsertResult InsertLEV(const TInsertJob& job) {
    const TStringList& lines = job.Lines;
    const std::int64_t first = job.First;
    const bool utf8 = job.Options.TextsAreUtf8;
    TProgressReporter& progress = job.Progress;
    const auto count = static_cast<std::int64_t>(lines.Count());
    TInsertResult done;
    // The log ends right after "#Source:": nothing to do, nothing touched.
    if (first >= count) return done;
    TFileStream& level = job.Source;
    const std::string levelName = fs::FileNamePart(level.Path());

    // With the record of an extraction beside the log, the log is put into
    // the level file as extracted, kept beside the log, so that inserting
    // again gives what one insert of the final log gives. Without one (a
    // log written by hand) the offsets refer to the file as it stands.
    const std::optional<TBesideLog> beside = FindRecord(job.LogPath, levelName);
    // Each block goes into the file as extracted: a second block for the
    // same file would silently undo the first one's texts.
    if (beside && job.Outputs.HasPending(job.SourcePath))
        ThrowInvalid(job.SourcePath + " has two blocks in this replay; the second would replace the texts the first "
                     "put in. Put all its txh lines in one block");
    const std::optional<lev::TFileMark> now =
        beside ? std::optional(CheckLevelIsOurs(level, *beside, job.LogPath)) : std::nullopt;
    // A level file still as extracted holds the copy's bytes (its mark, just
    // taken, says so): it is read instead, and the copy is neither read nor
    // hashed.
    std::unique_ptr<TFileStream> pristine;
    if (beside && *now != beside->Record.File)
        pristine = std::make_unique<TFileStream>(beside->PristinePath, TFileStream::Mode::Read);
    TStream& old = pristine ? static_cast<TStream&>(*pristine) : level;
    const std::uint64_t oldSize = beside ? beside->Record.File.Size : level.Size();

    const std::vector<lev::TPatch> run = lev::ReadTxhRun(lines, first, oldSize, levelName);
    if (beside) CheckRangesListed(run, *beside, levelName);

    // Texts saved as UTF-8 become the game's bytes; all of them are
    // converted before the file is touched, so one that cannot be leaves it
    // as it was.
    // Every line that cannot be is named in the one error.
    std::vector<std::string> converted;
    if (utf8) {
        converted.reserve(run.size());
        std::string problems;
        for (const lev::TPatch& patch : run) {
            std::string problem;
            std::optional<std::string> text = lev::Utf8ToWindows1252(lev::TxhText(lines.Get(patch.Line)), &problem);
            if (!text) problems += (problems.empty() ? "" : "\n") + levelName + ": log line " + Num(patch.Line + 1) + ": " + problem;
            converted.push_back(text ? std::move(*text) : std::string());
        }
        if (!problems.empty() && !job.Outputs.Checking) ThrowInvalid(problems);
        // A check names each line as a problem of its own.
        if (!problems.empty()) {
            for (std::size_t at = 0, next = 0; at <= problems.size(); at = next + 1) {
                next = std::min(problems.find('\n', at), problems.size());
                job.Outputs.Problems.push_back(problems.substr(at, next - at));
            }
            done.LinesUsed = static_cast<std::int64_t>(run.size());
            return done;
        }
    }

    progress.BeginItem((job.Outputs.Checking ? "Checking " : "Processing ") + fs::FileNamePart(job.Target) + "...");

    // A block without txh lines leaves the file as it was extracted; writing
    // the same bytes back would gain nothing.
    if (run.empty() && (!beside || *now == beside->Record.File)) return done;

    // The new file is built beside the old one, which stays readable through
    // SourceStream and is replaced in one step at the end. Every offset refers
    // to the old file, so old bytes are read from it in one forward pass.
    auto replacement = job.Outputs.NewReplacement(level.Path());
    TStream& out = replacement->Stream();
    // Digests only for the record: the copy as extracted is checked against
    // it, the new file noted in it. Without one, whether the file stays as
    // it is is followed as the bytes are written.
    lev::TLevelCopy copy(old, out, {.ReadDigest = pristine != nullptr, .WrittenDigest = beside.has_value(),
                                    .SameAsOld = !beside});
    std::int64_t index = first;
    for (std::size_t k = 0; k < run.size(); ++k) {
        const lev::TPatch& patch = run[k];
        const std::string_view text = utf8 ? std::string_view(converted[k]) : lev::TxhText(lines.Get(patch.Line));
        copy.CopyTo(patch.Range.Offset);
        copy.Replace(patch.Range.Length, text);
        ++index;
        if (index == count) break;
        // The bar shows the place reached in the whole log (a log of one
        // line has left the loop above).
        progress.Surface.SetProgress(count > 1 ? static_cast<int>(index * 100 / (count - 1)) : 100);
        progress.Pump();
    }
    copy.CopyRest();
    if (pristine && copy.ReadDigest() != beside->Record.File.Sha256)
        ThrowInvalid("The copy " + beside->PristinePath + " is not the level file as extracted: it was changed. Extract " +
                     levelName + " again.");
    done.Note = Num(run.size()) + " ranges";
    for (const lev::TPatch& patch : run) {
        const auto newLength = (utf8 ? converted[static_cast<std::size_t>(&patch - run.data())].size() : lev::TxhText(lines.Get(patch.Line)).size());
        done.Note += (&patch == &run.front() ? ": " : ", ") + Hex(patch.Range.Offset) + " " +
                       Num(patch.Range.Length) + "->" + Num(newLength);
    }
    done.Note += "; " + Num(oldSize) + " -> " + Num(out.Size()) + " bytes";
    if (beside) done.Note += " (into the file as extracted)";
    const lev::TFileMark made = beside ? lev::TFileMark{out.Size(), copy.WrittenDigest()} : lev::TFileMark{};
    done.LinesUsed = index - first;
    // Texts as the file already holds them: nothing to write, as for frames.
    if (beside ? made == *now : copy.SameAsOld()) {
        done.Note += "; the file stays as it is";
        return done;
    }
    done.Rewritten.push_back(level.Path());
    job.Outputs.Finish(std::move(replacement));
    // The file written is remembered as this folder's own, so that the next
    // insert takes it. Noted before the run puts the file in place: a run
    // that fails later leaves a mark of a file that never came, which
    // matches nothing.
    if (beside && !job.Outputs.Checking && made != beside->Record.File &&
        std::find(beside->Record.Made.begin(), beside->Record.Made.end(), made) == beside->Record.Made.end()) {
        lev::TLevelRecord record = beside->Record;
        record.Made.push_back(made);
        TReplacementFile file(beside->RecordPath, TReplacementFile::Kind::Output);
        const std::string text = lev::EncodeLevelRecord(record);
        file.Stream().Write(text.data(), text.size());
        file.Commit();
    }
    done.LinesUsed = index - first;
    return done;
}

}  // namespace sorvane

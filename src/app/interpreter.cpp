#include "app/interpreter.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/block_targets.h"
#include "app/format_table.h"
#include "app/log_source.h"
#include "app/replay_log.h"
#include "app/session.h"
#include "formats/earlier_work.h"
#include "formats/log_reader.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text_format.h"

namespace sorvane {
namespace {

// A longer text would not fit the log's limit; it is refused rather than
// read as a shorter one.
void CheckLength(std::string_view text, const char* what, std::int64_t lineIndex, const std::string& log,
                 std::size_t limit = logs::kMaxToken) {
    if (text.size() > limit)
        ThrowInvalid("Line " + Num(lineIndex + 1) + " of " + log + ": " + what + " of " +
                     Num(text.size()) + " characters; at most " + Num(limit) +
                     " are allowed");
}

// Closes the source at the end of a line. A write that cannot be completed
// is reported here rather than lost with the stream.
void CloseSource(TSession& s) {
    s.HeldSource.reset();
    if (!s.Context.SourceStream) return;
    std::unique_ptr<TFileStream> stream = std::move(s.Context.SourceStream);
    stream->Close();
}

// Closes SourceStream however the interpretation ends.
struct SourceCloser {
    TSession& session;
    ~SourceCloser() {
        session.Context.SourceStream.reset();
        session.HeldSource.reset();
    }
};

// "#Format: lev" names no format; a name that differs only in letter case
// is pointed out, since the replay then puts nothing back.
void WarnFormatName(TSession& s, std::string_view name, std::int64_t lineIndex, const std::string& log) {
    if (name.empty() || KindOfFormatName(name) != jkNone) return;
    std::string hint;
    for (const TFormat* format : FormatTable) {
        const std::string_view known = format->FormatName;
        if (known.empty() || known.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k)
            same = std::toupper(static_cast<unsigned char>(name[k])) == static_cast<unsigned char>(known[k]);
        if (same) hint = "; format names are upper case: " + std::string(known);
    }
    s.ReportLine("Warning: " + fs::FileNamePart(log) + " line " + Num(lineIndex + 1) +
                        ": unknown format '" + std::string(name) + "'" + hint +
                        "; its blocks are not put back");
}

// Opens a block's source: the bytes an earlier block of the run left for it
// when there are any, else the file itself.
void OpenSource(TSession& s, const std::string& path, const std::string& logPath) {
    std::unique_ptr<TFileStream> pending = s.Context.Outputs.ReadPending(path);
    // Held open while earlier bytes are read, so no one else writes the file
    // meanwhile. A missing source says where it was looked for.
    std::unique_ptr<TFileStream> own = OpenLogSource(path, logPath);
    if (pending) {
        s.Context.SourceStream = std::move(pending);
        s.HeldSource = std::move(own);
    } else {
        s.Context.SourceStream = std::move(own);
    }
}

// The index of the last line a block took; interpretation goes on after it.
// The original interpreter passes over the line that follows the target
// lines of some formats (in logs a run writes, the next block's "#Format:"
// line). This is the one place that rule is kept.
std::int64_t LastLineOfBlock(const TFormat& format, std::int64_t first, std::int64_t linesUsed) {
    const std::int64_t after = first + linesUsed;
    return format.PassesOverLineAfterBlock ? after : after - 1;
}

// Hands the block to the inserter of the format in force and returns what
// it did; i becomes the last line the block took.
TInsertResult InsertBlock(TSession& s, const TFormat& format, const std::string& source, const std::string& logPath,
                          std::int64_t& i) {
    TRunContext& run = s.Context;
    const std::string target = fs::Join(run.Options.WorkDir, fs::FileNamePart(source));
    const std::int64_t first = i + 1;
    TInsertResult done = format.Insert(
        {*run.SourceStream, source, target, *run.Log, first, run.Options, run.Progress, run.Outputs, logPath});
    i = LastLineOfBlock(format, first, done.LinesUsed);
    s.AddInserted(done);
    return done;
}

// A "#Source:" line at index i: the source opened and its block inserted
// with the format in force; i becomes the last line the block took.
void HandleSource(TSession& s, const std::string& value, const std::string& logPath, std::int64_t& i) {
    TRunContext& run = s.Context;
    ++run.Outputs.SourcesBegun;
    CheckLength(value, "a source path", i, logPath, logs::kMaxPath);
    CloseSource(s);
    ++s.BlockNumber;
    run.Outputs.Problems.clear();
    run.Outputs.Warnings.clear();
    try {
        OpenSource(s, value, logPath);
        run.SourcePath = value;
        run.Surface().SetCurrentMessage((run.Outputs.Checking ? "Checking " : "Processing ") + fs::FileNamePart(value) + "...");
        // No format in force: the source was opened and is closed unchanged.
        const TFormat* format = FormatOf(s.FormatKind);
        std::string note;
        if (format && format->Insert) {
            // A working folder moved since extraction would leave every old
            // byte in place and report success.
            // Looked for until one is found (mostly the first): the block's
            // own files are opened by the inserter, which says which were missing.
            // The block's lines are read again by its inserter.
            run.Log->Anchor(i + 1);
            const std::vector<std::string> targets = BlockTargets(*run.Log, i);
            if (std::none_of(targets.begin(), targets.end(), [](const std::string& t) { return !t.empty() && fs::Exists(t); })) {
                const std::string moved = MissingTargetsText(targets, logPath);
                if (!moved.empty()) ThrowInvalid(moved);
            }
            TInsertResult done = InsertBlock(s, *format, value, logPath, i);
            note = std::move(done.Note);
            // A package's members whose files are gone come from the source.
            const std::vector<std::string> missing =
                format->FrameTargets ? std::vector<std::string>()
                                     : (done.Missing ? std::move(*done.Missing) : MissingTargets(targets));
            if (!missing.empty()) {
                const bool one = missing.size() == 1;
                const std::string remark = (one ? std::string("1 member") : Num(missing.size()) + " members") +
                                           " taken from the source " + std::string(format->Singular) + ": " +
                                           (one ? "its file is" : "their files are") + " missing: " + FirstFew(missing);
                if (run.Outputs.Checking)
                    note += "; " + remark;
                else
                    run.Surface().AddResult(fs::FileNamePart(value) + ": " + remark);
            }
        }
        // A check lists what the block found wrong and what insert would
        // warn of; a block with problems has no outcome to report.
        for (const std::string& problem : run.Outputs.Problems) s.ReportProblem(value, problem);
        if (run.Outputs.Checking)
            for (const std::string& warning : run.Outputs.Warnings) s.ReportWarning(value, warning);
        if (run.Outputs.Problems.empty())
            s.ReportBlock(value, note.empty() ? std::string("nothing to change") : note);
    } catch (const Error& e) {
        // A check lists every problem and goes on with the next line; the
        // refused block's target and txh lines are passed over like any line
        // that is neither "#Format:" nor "#Source:".
        if (!run.Outputs.Checking || e.Kind() == TErrorKind::Stopped) throw;
        // Those found before the one that ended the block come first.
        for (const std::string& problem : run.Outputs.Problems) s.ReportProblem(value, problem);
        run.Outputs.Problems.clear();
        s.ReportProblem(value, e.what());
        CloseSource(s);
    }
}

}  // namespace

void ProcessLog(TSession& s, const std::string& logPath) {
    TRunContext& run = s.Context;
    TProgressSurface& surface = run.Surface();
    TReplayLog replayed = ReadReplayLog(logPath);
    TLogText text(std::move(replayed.Text), replayed.TextName);
    // Moved folders are relocated in each line as it is read.
    const std::vector<TRelocation> relocations = run.Options.Relocations;
    TLogLines lines(text, relocations.empty() ? TLogLines::TAdjust()
                                              : [relocations](std::string& line) { RelocateLine(line, relocations); });
    struct TLogInUse {
        TRunContext& run;
        ~TLogInUse() { run.Log = nullptr; }
    } inUse{run};
    run.Log = &lines;
    // What an extraction left is found beside the log it wrote, which a
    // translation names.
    const std::string& recordLog = replayed.RecordLogPath;
    // A log saved with the UTF-8 mark holds UTF-8 texts, whatever the run
    // was told; the next log of a list is read as the run was told.
    struct TEncodingOfLog {
        TRunOptions& options;
        const bool told = options.TextsAreUtf8;
        ~TEncodingOfLog() { options.TextsAreUtf8 = told; }
    } encoding{run.Options};
    if (replayed.TextsAreWindows1252)
        run.Options.TextsAreUtf8 = false;
    else if (text.StartsWithUtf8Mark())
        run.Options.TextsAreUtf8 = true;
    for (const std::string& note : replayed.Notes) s.ReportLine(note);
    const std::string status = (run.Outputs.Checking ? "Checking " : "Processing ") + fs::FileNamePart(logPath) + "...";
    surface.SetCurrentMessage(status);
    surface.SetTotalMax(100);
    surface.SetTotal(0);
    s.FormatKind = jkNone;
    s.BlockNumber = 0;
    s.LogName = fs::FileNamePart(logPath);

    SourceCloser closer{s};
    // Counted once, through the text, for the bar.
    const std::int64_t count = lines.Count();
    for (std::int64_t i = 0;; ++i) {
        const std::string* got = lines.Get(i);
        if (!got) break;
        surface.SetCurrentMessage(status);
        // A one-line log has no span to divide; its only line is its last.
        surface.SetTotal(count > 1 ? static_cast<int>(i * 100 / (count - 1)) : 100);

        const std::string line = *got;
        const logs::TLogLine read = logs::ClassifyLine(line);
        if (!read.Token.empty()) {
            CheckLength(read.Token, "a first word", i, logPath);
            s.NoKeyword = read.Keyword == logs::TKeyword::None;
            if (!s.NoKeyword) {
                const std::string value(read.Value);
                if (read.Keyword == logs::TKeyword::Format) {
                    const std::string_view name = logs::FormatName(value);
                    CheckLength(name, "a format name", i, logPath);
                    s.FormatKind = KindOfFormatName(name);
                    WarnFormatName(s, name, i, logPath);
                } else if (read.Keyword == logs::TKeyword::Source) {
                    HandleSource(s, value, recordLog, i);
                }
            }
        }
        CloseSource(s);
        surface.SetProgress(surface.Progress() + 1);
        run.Progress.Pump();
    }
    if (replayed.AfterInsert && !run.Outputs.Checking) replayed.AfterInsert();
}

std::vector<std::string> LogSources(const std::string& logPath, const std::vector<TRelocation>& relocations) {
    std::vector<std::string> sources;
    std::unique_ptr<TLogText> text;
    try {
        TReplayLog log = ReadReplayLog(logPath);
        text = std::make_unique<TLogText>(std::move(log.Text), log.TextName);
    } catch (const Error&) {
        return sources;  // the replay reports it
    }
    for (std::string line; text->Next(line);) {
        const logs::TLogLine read = logs::ClassifyLine(line);
        if (read.Keyword == logs::TKeyword::Source) sources.push_back(Relocated(std::string(read.Value), relocations));
    }
    return sources;
}

}  // namespace sorvane

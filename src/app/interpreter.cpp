#include "app/interpreter.h"

#include <cctype>
#include <memory>

#include "app/format_table.h"
#include "app/log_source.h"
#include "app/session.h"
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
    if (!s.SourceStream) return;
    std::unique_ptr<TFileStream> stream = std::move(s.SourceStream);
    stream->Close();
}

// Closes SourceStream however the interpretation ends.
struct SourceCloser {
    TSession& session;
    ~SourceCloser() {
        session.SourceStream.reset();
        session.HeldSource.reset();
    }
};

// "#Format: lev" names no format; a name that differs only in letter case
// is pointed out, since the replay then puts nothing back.
void WarnFormatName(TSession& s, std::string_view name, std::int64_t lineIndex, const std::string& log) {
    if (name.empty() || KindOfFormatName(name) != jkNone) return;
    std::string hint;
    for (const TFormatRow& row : FormatTable) {
        if (row.FormatName.empty() || row.FormatName.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k)
            same = std::toupper(static_cast<unsigned char>(name[k])) == static_cast<unsigned char>(row.FormatName[k]);
        if (same) hint = "; format names are upper case: " + std::string(row.FormatName);
    }
    s.ReportLine("Warning: " + fs::FileNamePart(log) + " line " + Num(lineIndex + 1) +
                        ": unknown format '" + std::string(name) + "'" + hint +
                        "; its blocks are not put back");
}

// Opens a block's source: the bytes an earlier block of the run left for it
// when there are any, else the file itself.
void OpenSource(TSession& s, const std::string& path, const std::string& logPath) {
    std::unique_ptr<TFileStream> pending = s.ReadPending(path);
    // Held open while earlier bytes are read, so no one else writes the file
    // meanwhile. A missing source says where it was looked for.
    std::unique_ptr<TFileStream> own = OpenLogSource(path, logPath);
    if (pending) {
        s.SourceStream = std::move(pending);
        s.HeldSource = std::move(own);
    } else {
        s.SourceStream = std::move(own);
    }
}

}  // namespace

void ProcessLog(TSession& s, const std::string& logPath) {
    s.LogLines.Clear();
    s.LogLines.LoadFromFile(logPath);
    const std::string status = "Processing " + fs::FileNamePart(logPath) + "...";
    s.Surface.SetCurrentMessage(status);
    s.Surface.SetTotalMax(100);
    s.Surface.SetTotal(0);
    s.FormatKind = jkNone;
    s.BlockNumber = 0;
    s.LogName = fs::FileNamePart(logPath);

    SourceCloser closer{s};
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(s.LogLines.Count()); ++i) {
        s.Surface.SetCurrentMessage(status);
        const std::int64_t count = static_cast<std::int64_t>(s.LogLines.Count());
        // A one-line log has no span to divide; its only line is its last.
        s.Surface.SetTotal(count > 1 ? static_cast<int>(i * 100 / (count - 1)) : 100);

        const std::string line = s.LogLines.Get(i);
        const logs::TLogLine read = logs::ClassifyLine(line);
        if (!read.Token.empty()) {
            CheckLength(read.Token, "a first word", i, logPath);
            s.NoKeyword = read.Keyword == logs::TKeyword::None;
            if (!s.NoKeyword) {
                const std::string value(read.Value);
                s.LogLines.Put(i, value);

                if (read.Keyword == logs::TKeyword::Format) {
                    const std::string_view name = logs::FormatName(value);
                    CheckLength(name, "a format name", i, logPath);
                    s.FormatKind = KindOfFormatName(name);
                    WarnFormatName(s, name, i, logPath);
                } else if (read.Keyword == logs::TKeyword::Source) {
                    ++s.SourcesBegun;
                    CheckLength(value, "a source path", i, logPath, logs::kMaxPath);
                    CloseSource(s);
                    ++s.BlockNumber;
                    s.BlockNote.clear();
                    const std::string name = fs::FileNamePart(value);
                    try {
                        OpenSource(s, value, logPath);
                        s.SourcePath = value;
                        s.Surface.SetCurrentMessage("Processing " + name + "...");
                        const std::string target = fs::Join(s.WorkDir, name);
                        const int first = static_cast<int>(i + 1);
                        // No format in force: the source was opened and is closed unchanged.
                        const TFormatRow* format = FormatRowOf(s.FormatKind);
                        if (format && format->Insert) i = InsertBlock(*format, s, target, first);
                        s.ReportBlock(value, s.BlockNote.empty() ? std::string("nothing to change") : s.BlockNote);
                    } catch (const Error& e) {
                        // A check lists every problem and goes on with the next
                        // line; the refused block's target and txh lines are
                        // passed over like any line that is neither "#Format:"
                        // nor "#Source:".
                        if (!s.Checking || e.Kind() == TErrorKind::Stopped) throw;
                        s.ReportProblem(value, e.what());
                        CloseSource(s);
                    }
                }
            }
        }
        CloseSource(s);
        s.Surface.SetProgress(s.Surface.Progress() + 1);
        s.Pump();
    }
}

std::vector<std::string> LogSources(const std::string& logPath) {
    std::vector<std::string> sources;
    TStringList lines;
    try {
        lines.LoadFromFile(logPath);
    } catch (const Error&) {
        return sources;  // the replay reports it
    }
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        const logs::TLogLine read = logs::ClassifyLine(lines.Get(static_cast<std::int64_t>(i)));
        if (read.Keyword == logs::TKeyword::Source) sources.emplace_back(read.Value);
    }
    return sources;
}

}  // namespace sorvane

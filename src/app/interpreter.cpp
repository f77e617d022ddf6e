#include "app/interpreter.h"

#include "app/format_table.h"
#include "app/log_source.h"
#include "app/session.h"
#include "formats/log_reader.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace sorvane {
namespace {

// A longer text would not fit the log's limit; it is refused rather than
// read as a shorter one.
void CheckLength(std::string_view text, const char* what, std::int64_t lineIndex, const std::string& log,
                 std::size_t limit = logs::kMaxToken) {
    if (text.size() > limit)
        ThrowInvalid("Line " + std::to_string(lineIndex + 1) + " of " + log + ": " + what + " of " +
                     std::to_string(text.size()) + " characters; at most " + std::to_string(limit) +
                     " are allowed");
}

// Closes the source at the end of a line. A write that cannot be completed
// is reported here rather than lost with the stream.
void CloseSource(TSession& s) {
    if (!s.SourceStream) return;
    std::unique_ptr<TFileStream> stream = std::move(s.SourceStream);
    stream->Close();
}

// Closes SourceStream however the interpretation ends.
struct SourceCloser {
    TSession& session;
    ~SourceCloser() { session.SourceStream.reset(); }
};

}  // namespace

void ProcessLog(TSession& s, const std::string& logPath) {
    s.LogLines.Clear();
    s.LogLines.LoadFromFile(logPath);
    const std::string status = "Processing " + fs::FileNamePart(logPath) + "...";
    s.Surface.SetCurrentMessage(status);
    s.Surface.SetTotalMax(100);
    s.Surface.SetTotal(0);
    s.FormatKind = jkNone;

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
                } else if (read.Keyword == logs::TKeyword::Source) {
                    CheckLength(value, "a source path", i, logPath, logs::kMaxPath);
                    CloseSource(s);
                    s.SourceStream = OpenLogSource(value, logPath);
                    s.SourcePath = value;
                    const std::string name = fs::FileNamePart(value);
                    s.Surface.SetCurrentMessage("Processing " + name + "...");
                    const std::string target = fs::Join(s.WorkDir, name);
                    const int first = static_cast<int>(i + 1);
                    // No format in force: the source was opened and is closed unchanged.
                    const TFormatRow* format = FormatRowOf(s.FormatKind);
                    if (format && format->Insert) i = InsertBlock(*format, s, target, first);
                }
            }
        }
        CloseSource(s);
        s.Surface.SetProgress(s.Surface.Progress() + 1);
        s.Surface.Pump();
    }
}

}  // namespace sorvane

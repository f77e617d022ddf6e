#include "app/interpreter.h"

#include "app/session.h"
#include "formats/lev.h"
#include "formats/tbb.h"
#include "formats/tbf.h"
#include "formats/tbv.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace sorvane {
namespace {

const char* const kKeywords[] = {"#Format:", "#Source:", "#Target"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The first run of non-blank characters at or after `from`; sets *end past it.
std::string FirstToken(const std::string& line, std::size_t from, std::size_t* end) {
    std::size_t b = from;
    while (b < line.size() && IsBlank(line[b])) ++b;
    std::size_t e = b;
    while (e < line.size() && !IsBlank(line[e])) ++e;
    if (end) *end = e;
    return line.substr(b, e - b);
}

// A longer text would not fit the log's token limit; it is refused rather than
// read as a shorter one.
void CheckLength(const std::string& text, const char* what, std::int64_t lineIndex, const std::string& log) {
    if (text.size() > kMaxToken)
        ThrowInvalid("Line " + std::to_string(lineIndex + 1) + " of " + log + ": " + what + " of " +
                     std::to_string(text.size()) + " characters; at most " + std::to_string(kMaxToken) +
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
        std::size_t tokenEnd = 0;
        const std::string token = FirstToken(line, 0, &tokenEnd);
        if (!token.empty()) {
            CheckLength(token, "a first word", i, logPath);
            s.NoKeyword = true;
            int keyword = -1;
            for (int k = 0; k < 3; ++k) {
                if (token == kKeywords[k]) {
                    s.NoKeyword = false;
                    keyword = k;
                    break;
                }
            }
            if (!s.NoKeyword) {
                // Drop leading blanks, the keyword and the one separator after it.
                std::size_t valueStart = tokenEnd - token.size() + std::string(kKeywords[keyword]).size();
                if (valueStart < line.size()) ++valueStart;
                const std::string value = line.substr(valueStart);
                s.LogLines.Put(i, value);

                if (keyword == 0) {
                    const std::string name = FirstToken(value, 0, nullptr);
                    CheckLength(name, "a format name", i, logPath);
                    s.FormatKind = KindOfFormatName(name);
                } else if (keyword == 1) {
                    CheckLength(value, "a source path", i, logPath);
                    CloseSource(s);
                    s.SourceStream = std::make_unique<TFileStream>(value, TFileStream::Mode::ReadWriteExclusive);
                    s.SourcePath = value;
                    const std::string name = fs::FileNamePart(value);
                    s.Surface.SetCurrentMessage("Processing " + name + "...");
                    const std::string target = fs::Join(s.WorkDir, name);
                    const int first = static_cast<int>(i + 1);
                    switch (s.FormatKind) {
                    case jkTBV: i = InsertTBV(s, target, first); break;
                    case jkTBB: i = InsertTBB(s, target, first); break;
                    case jkTBF: i = InsertTBF(s, target, first); break;
                    case jkLEV: i = InsertLEV(s, target, first) - 1; break;
                    default: break;
                    }
                }
            }
        }
        CloseSource(s);
        s.Surface.SetProgress(s.Surface.Progress() + 1);
        s.Surface.Pump();
    }
}

}  // namespace sorvane

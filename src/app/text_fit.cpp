/*
 * Looks through replay logs for blocks with texts and gathers warnings about how those texts fit a
 * font. Each file is opened through ReadReplayLog, so converted kinds pass through the same line
 * reader as plain logs. Over a list, a log that cannot be opened is passed over and the rest still
 * count.
 */
#include "app/text_fit.h"

#include "app/format_table.h"
#include "app/replay_log.h"
#include "formats/log_reader.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/log_text.h"

namespace sorvane {
namespace {

// The assignment runs only once the read has succeeded, so on false *log is unchanged.
bool ReadLog(const std::string& path, TReplayLog* log) {
    try {
        *log = ReadReplayLog(path);
        return true;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

bool LogsHaveTextBlock(const std::vector<std::string>& logPaths) {
    for (const std::string& path : logPaths) {
        TReplayLog log;
        if (!ReadLog(path, &log)) continue;
        TLogText text(std::move(log.Text), log.TextName);
        // Reading ends at the first Format line whose format has texts; later lines and logs stay
        // unread.
        for (std::string line; text.Next(line);) {
            const logs::TLogLine kind = logs::ClassifyLine(line);
            if (kind.Keyword != logs::TKeyword::Format) continue;
            const TFormat* format = FormatOf(KindOfFormatName(logs::FormatName(kind.Value)));
            if (format && format->HasTexts) return true;
        }
    }
    return false;
}

lev::TTextCheckReport CheckReplayTexts(const std::string& path, lev::TTextCheckOptions options) {
    // A file read as a log holds converted texts: without a font there is
    // nothing to check, and it is not read twice.
    const TFormat* format = FormatOf(KindOfExtension(path));
    if (!options.Font && format && format->ReadAsLog) return {};
    TReplayLog log = ReadReplayLog(path);
    // options is a by-value copy, so these per-log settings cannot carry over to the next log.
    options.RecordLogPath = log.RecordLogPath;
    options.TextsAreWindows1252 = log.TextsAreWindows1252;
    // Borrowed from log, which must live until the check returns; only its Text is moved out
    // below.
    options.LineMarks = log.Marks.get();
    TLogText text(std::move(log.Text), log.TextName);
    return lev::CheckLogTexts(text, fs::FileNamePart(path), options);
}

std::vector<std::string> TextFitLines(const std::vector<std::string>& logPaths, const std::string& fontPath,
                                      bool textsAreUtf8, const std::string& workDir, std::uint64_t maxWidth) {
    // Read outside the try: a bad font ends the whole call instead of being skipped once per log.
    const lev::TFontWidths font = lev::ReadFontWidths(fontPath);
    lev::TTextCheckOptions options;
    options.TextsAreUtf8 = textsAreUtf8;
    options.Font = &font;
    options.WorkDir = workDir;
    options.MaxWidth = maxWidth;
    std::vector<std::string> lines;
    for (const std::string& path : logPaths) {
        lev::TTextCheckReport report;
        try {
            report = CheckReplayTexts(path, options);
        } catch (const Error&) {
            continue;  // the run reports it
        }
        // Texts that cannot be converted are the replay's problems; it names them.
        for (std::string& line : report.Warnings) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace sorvane

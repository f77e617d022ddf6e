/*
 * Reads logs without replaying them and gathers their sources, moved folders and text encodings
 * into one survey. SurveyLogs hands the same survey to SurveyLog for each path, so findings add up
 * in list order. Within a log, the last format line decides how the source and text lines after it
 * are treated.
 */
#include "app/log_survey.h"

#include <algorithm>

#include "app/format_table.h"
#include "formats/lev_text_check.h"
#include "formats/log_reader.h"
#include "platform/error.h"
#include "platform/text_format.h"
#include "platform/log_text.h"
#include "platform/stream.h"

namespace sorvane {
namespace {

// The cast matters where char is signed: byte 0xE9 would otherwise be negative and never reach
// 0x80.
bool HasHighByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

void SurveyLog(const std::string& logPath, TLogSurvey& survey) {
    std::unique_ptr<TLogText> logText;
    try {
        logText = std::make_unique<TLogText>(std::make_unique<TFileStream>(logPath, TFileStream::Mode::Read), logPath);
    } catch (const Error&) {
        return;
    }
    // Read forward; a block's target lines are read again from its first.
    TLogLines lines(*logText);
    // A log with the UTF-8 mark is read as UTF-8 whatever the run is told.
    const bool marked = logText->StartsWithUtf8Mark();
    // Local to one log, so each log adds at most one place to each list; a log that mixes
    // encodings appears in both.
    bool utf8Seen = false, otherSeen = false;
    const TFormat* format = nullptr;
    for (std::int64_t i = 0;; ++i) {
        const std::string* got = lines.Get(i);
        if (!got) break;
        const std::string line = *got;
        const logs::TLogLine read = logs::ClassifyLine(line);
        if (read.Keyword == logs::TKeyword::Format) {
            // An unknown name gives null, and the blocks after it then add only their sources.
            format = FormatOf(KindOfFormatName(logs::FormatName(read.Value)));
            continue;
        }
        if (read.Keyword == logs::TKeyword::Source) {
            const std::string source(read.Value);
            survey.Sources.push_back(source);
            if (!format || !format->Insert) continue;
            if (format->BuildsInWorkDir) survey.BuildsInWorkDir = true;
            if (format->HasTexts && survey.FirstTextSource.empty()) survey.FirstTextSource = source;
            // BlockTargets reads ahead of i, and the loop then returns to i + 1, so that line is
            // anchored first.
            lines.Anchor(i + 1);
            const std::optional<TRelocation> moved = RelocationBesideLog(BlockTargets(lines, i), logPath);
            // The first new place found for an old folder is kept, across all the logs.
            if (moved && std::none_of(survey.Moved.begin(), survey.Moved.end(),
                                      [&](const TRelocation& r) { return r.Old == moved->Old; }))
                survey.Moved.push_back(*moved);
            continue;
        }
        if (marked || !format || !format->HasTexts || !logs::IsTxhLine(line)) continue;
        const std::string_view text = logs::TxhText(line);
        // Plain ASCII text reads the same in either encoding and tells nothing.
        if (!HasHighByte(text)) continue;
        // Logs are mostly all named result.log: the path tells them apart.
        const std::string where = logPath + " line " + Num(i + 1);
        if (lev::IsMultiByteUtf8(text)) {
            if (!utf8Seen) survey.Utf8Texts.push_back(where);
            utf8Seen = true;
        } else {
            if (!otherSeen) survey.OtherTexts.push_back(where);
            otherSeen = true;
        }
    }
}

}  // namespace

TLogSurvey SurveyLogs(const std::vector<std::string>& logPaths) {
    TLogSurvey survey;
    for (const std::string& path : logPaths) {
        // Caught per log, so a failure keeps what was already added and the next log is still
        // read.
        try {
            SurveyLog(path, survey);
        } catch (const Error&) {
            // read as far as it could be; the replay reports the rest
        }
    }
    return survey;
}

}  // namespace sorvane

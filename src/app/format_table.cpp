/*
 * Answers which kind a format name or file name belongs to, and builds the message texts that name
 * kinds, by scanning one table of registrations. The lookups by kind go through FormatOf and turn
 * its nullptr into a fallback of their own. KindList joins the texts; KindNouns and KindExtensions
 * only choose which text. Table order decides both the first match and the reading order.
 */
#include "app/format_table.h"

#include <vector>

#include "formats/lev.h"
#include "formats/log_formats.h"
#include "formats/po_log.h"
#include "formats/tbb.h"
#include "formats/tbf.h"
#include "formats/tbv.h"
#include "platform/fs.h"

namespace sorvane {

// One line per kind; a new format adds its line here.
const std::array<const TFormat*, kKindRows> FormatTable = {{
    &kTbvFormat,
    &kTbbFormat,
    &kTbfFormat,
    &kProjectListFormat,
    &kResultLogFormat,
    &kLevFormat,
    &kPoFormat,
}};

// Row 1 is index 0. Row 0 wraps to a huge index and row 8 gives index 7, so at() throws
// std::out_of_range for both.
const TFormat& KindRow(int row) { return *FormatTable.at(static_cast<std::size_t>(row - 1)); }

const TFormat* FormatOf(TJobKind kind) {
    if (kind == jkNone) return nullptr;
    for (const TFormat* format : FormatTable)
        if (format->Kind == kind) return format;
    return nullptr;
}

std::string FormatNameOf(TJobKind kind) {
    const TFormat* format = FormatOf(kind);
    return format ? std::string(format->FormatName) : std::string();
}

TJobKind KindOfFormatName(std::string_view name) {
    // A row without a format name would otherwise match an empty name.
    if (name.empty()) return jkNone;
    for (const TFormat* format : FormatTable)
        if (name == format->FormatName) return format->Kind;
    return jkNone;
}

TJobKind KindOfFileName(std::string_view fileName) {
    // Lowers ASCII letters only, whatever the locale. Just the file name is lowered, so a
    // registered extension must be lower case.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const TFormat* format : FormatTable) {
        const std::string_view extension = format->Extension;
        // Without this the subtraction below would wrap and substr would throw.
        if (fileName.size() < extension.size()) continue;
        // For "Level1.LEV" and ".lev", 10 - 4 = 6 leaves ".LEV".
        const std::string_view end = fileName.substr(fileName.size() - extension.size());
        bool same = true;
        for (std::size_t i = 0; i < end.size() && same; ++i) same = lower(end[i]) == extension[i];
        if (same) return format->Kind;
    }
    return jkNone;
}

TJobKind KindOfExtension(const std::string& path) { return KindOfFileName(fs::FileNamePart(path)); }

bool IsReplayed(TJobKind kind) {
    const TFormat* format = FormatOf(kind);
    return format && format->Replayed;
}

std::string KindNoun(TJobKind kind) {
    const TFormat* format = FormatOf(kind);
    if (!format) return "files of no known kind";
    // A job list holds one project list at most.
    return format->ListsLogs ? "a " + std::string(format->Singular) + " (" + std::string(format->Extension) + ")"
                             : std::string(format->Noun);
}

std::string KindSingular(TJobKind kind) {
    const TFormat* format = FormatOf(kind);
    return format ? std::string(format->Singular) : std::string("file");
}

std::string KindList(const std::function<bool(const TFormat&)>& pass,
                     const std::function<std::string(const TFormat&)>& text) {
    std::vector<std::string> parts;
    for (const TFormat* format : FormatTable)
        if (pass(*format)) parts.push_back(text(*format));
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The last separator depends on how many rows passed, hence the collecting first: of three
        // parts, i = 1 gets ", " and i = 2 gets " or ".
        if (i > 0) joined += i + 1 == parts.size() ? " or " : ", ";
        joined += parts[i];
    }
    return joined;
}

std::string KindNouns(const std::function<bool(const TFormat&)>& pass) {
    return KindList(pass, [](const TFormat& f) { return std::string(f.Noun); });
}

std::string KindExtensions(const std::function<bool(const TFormat&)>& pass) {
    return KindList(pass, [](const TFormat& f) { return std::string(f.Extension); });
}

bool IsExtracted(const TFormat& format) { return format.Extract != nullptr; }

bool IsReplayLog(const TFormat& format) { return format.Replayed; }

}  // namespace sorvane

// The registrations of every kind of file the job list takes, in the add
// dialog's order, and the lookups and kind lists built from them. Nothing
// else chooses by kind: the run's dispatch, the window's file types and
// messages and the command-line tool's usage all come from here.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "app/jobs.h"
#include "formats/format.h"

namespace sorvane {

inline constexpr int kKindRows = 7;
inline constexpr int kDialogRows = 7;
extern const std::array<const TFormat*, kKindRows> FormatTable;

// Row 1 to 7, numbered as in the table.
const TFormat& KindRow(int row);
// The registration of a job kind; nullptr when it has none (jkNone).
const TFormat* FormatOf(TJobKind kind);

// The format name of the row of kind ("" when none).
std::string FormatNameOf(TJobKind kind);
// The job kind of a format name, compared exactly; jkNone for any other name.
TJobKind KindOfFormatName(std::string_view name);
// The job kind of a file the add dialog takes, by its extension in any
// letter case; jkNone for any other file.
TJobKind KindOfFileName(std::string_view fileName);
// The same for a path: only its file-name part counts.
TJobKind KindOfExtension(const std::string& path);

// Whether a job list of this kind is replayed (logs and project lists).
bool IsReplayed(TJobKind kind);
// What a job list of this kind holds, for messages: "packages (.tbv)".
std::string KindNoun(TJobKind kind);
// One file of the kind, for titles: "package"; "file" for no kind.
std::string KindSingular(TJobKind kind);

// "a, b or c": the texts of the registrations that pass, in table order.
std::string KindList(const std::function<bool(const TFormat&)>& pass,
                     const std::function<std::string(const TFormat&)>& text);
// "packages (.tbv), ... or level files (.lev)" of the kinds that pass.
std::string KindNouns(const std::function<bool(const TFormat&)>& pass);
// ".tbv, .tbb, .tbf or .lev" of the kinds that pass.
std::string KindExtensions(const std::function<bool(const TFormat&)>& pass);

// Kinds taken apart, and kinds put back by replaying.
bool IsExtracted(const TFormat& format);
bool IsReplayLog(const TFormat& format);
inline bool AnyKind(const TFormat&) { return true; }

}  // namespace sorvane

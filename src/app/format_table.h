// The one table of kinds: per row the file extension, the job kind, the
// format name written on "#Format:" lines, the add dialog's file type and the
// format's extract and insert handlers. Rows 1 to 6 are the add dialog's file
// types in order; level files (row 6) are extracted to txh lines. The job
// list's kinds, the run's dispatch, the window's file types and the
// command-line tool's extensions all come from here.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/jobs.h"

namespace sorvane {

class TRunContext;

// Writes the parts of the file at path into the working directory and appends
// its target lines to the result log.
using TExtractFn = void (*)(TRunContext& run, const std::string& path);
// Puts back the block whose target lines start at LogLines[first]; returns
// the inserter's line index (see InsertBlock).
using TInsertFn = int (*)(TRunContext& run, const std::string& path, int first);

struct TFormatRow {
    TJobKind Kind;
    std::string_view Extension;   // ".tbv"
    std::string_view FormatName;  // "" for logs and project lists: they match no "#Format:" name
    std::string_view FilterText;  // the add dialog's file type; "" for a kind never added as a file
    TExtractFn Extract;           // nullptr: no extraction (logs are replayed)
    TInsertFn Insert;             // nullptr: not a format a log inserts into
    // The inserter returns the first line after its block, which is
    // interpreted next; the others return the line that is passed over.
    bool InsertReturnsNextLine;
};

inline constexpr int kKindRows = 6;
inline constexpr int kDialogRows = 6;
extern const std::array<TFormatRow, kKindRows> FormatTable;

// Row 1 to 6, numbered as in the table.
const TFormatRow& KindRow(int row);
// The first row of a job kind; nullptr when it has none (jkNone, 0).
const TFormatRow* FormatRowOf(TJobKind kind);

// The format name of the row of kind ("" when none).
std::string FormatNameOf(TJobKind kind);
// The job kind of a format name, compared exactly; jkNone for any other name.
TJobKind KindOfFormatName(std::string_view name);
// The job kind of a file the add dialog takes, by its extension in any
// letter case; 0 for any other file.
TJobKind KindOfFileName(std::string_view fileName);
// The same for a path: only its file-name part counts.
TJobKind KindOfExtension(const std::string& path);

// Calls the row's inserter and returns the index of the last line its block
// used up: the interpreter goes on at the line after it.
int InsertBlock(const TFormatRow& row, TRunContext& run, const std::string& path, int first);

}  // namespace sorvane

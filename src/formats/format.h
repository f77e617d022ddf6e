// One registration per kind of file the job list takes: everything that is
// specific to the kind. A game format names its handlers; the two log kinds
// name none and are replayed by the interpreter. The registrations are
// listed, in the add dialog's order, in app/format_table.cpp; see
// docs/adding-a-format.md.
#pragma once

#include <string_view>

#include "app/jobs.h"
#include "formats/handler.h"

namespace sorvane {

struct TFormat {
    TJobKind Kind = jkNone;
    std::string_view Extension = {};   // ".tbv"
    std::string_view FormatName = {};  // on "#Format:" lines; "" for logs and lists, which match no name
    std::string_view Noun = {};        // what a job list of this kind holds: "packages (.tbv)"
    std::string_view Singular = {};    // one file of the kind: "package"
    std::string_view FilterText = {};  // the add dialog's file type
    // What extraction makes of it, for the command line's usage.
    std::string_view UsageText = {};
    TExtractFn Extract = nullptr;              // nullptr: not taken apart (logs are replayed)
    TInsertFn Insert = nullptr;                // nullptr: not a format a log inserts into
    TEarlierWorkFn FindEarlierWork = nullptr;  // nullptr: an extraction writes nothing it could overlook
    // What extracting anyway does to the earlier work FindEarlierWork finds,
    // for the question and the refusal: "changed frame files are written over".
    std::string_view ReplaceText = {};
    TOutputNameFn OutputName = nullptr;        // nullptr: outputs never collide with another source's
    TReadLogFn ReadAsLog = nullptr;            // a replayed kind that is not a log: how it is read as one
    // The original interpreter passes over the line that follows the block's
    // target lines (the next block's "#Format:" line in logs a run writes).
    bool PassesOverLineAfterBlock = false;
    bool AsksPalette = false;      // an extraction asks for an ACT palette
    bool TakesMinLength = false;   // an extraction lists texts of a shortest length
    bool Replayed = false;         // a result log, or a project list of them
    bool ListsLogs = false;        // a project list: its lines are the job list
    // Its blocks have texts a check can measure in the game's font.
    bool HasTexts = false;
    // A replay builds a new file in the working folder (a package) rather
    // than rewriting its source in place.
    bool BuildsInWorkDir = false;
    // Target lines name frames ("#Target BMP:" and "#Target CPL:").
    bool FrameTargets = false;
};

}  // namespace sorvane

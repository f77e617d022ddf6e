/*
 * Calls one extract or insert handler with the pieces of a session's context it takes; the
 * inserter reads its log from a per-session list that the test fills first.
 */
#include "support/handler_calls.h"

#include <map>

#include "platform/error.h"
#include "platform/log_text.h"

namespace sorvane {

void CallExtract(TSession& session, TExtractFn extract, const std::string& path) {
    TRunContext& run = session.Context;
    extract({path, run.Options, run.Progress, run.ResultLog});
}

TStringList& InsertLines(TSession& session) {
    // Keyed by address and kept until the program ends, so a caller clears the list before adding
    // its own lines.
    static std::map<const TSession*, TStringList> lines;
    return lines[&session];
}

int CallInsert(TSession& session, TInsertFn insert, const std::string& target, int first) {
    TRunContext& run = session.Context;
    if (!run.SourceStream) ThrowInvalid("No source is open for " + target);
    const std::string noLog;  // called without a log: nothing beside one is looked for
    const std::unique_ptr<TLogText> text = TLogText::OfText(InsertLines(session).Text(), "the log");
    TLogLines lines(*text);
    const TInsertResult done =
        insert({*run.SourceStream, run.SourcePath, target, lines, first, run.Options, run.Progress, run.Outputs, noLog});
    session.AddInserted(done);
    // With first 4 and a block of 3 lines this gives 7.
    return first + static_cast<int>(done.LinesUsed);
}

}  // namespace sorvane

// The state a run shares between the driver, the interpreter and the format
// handlers, owned by whoever drives runs: the window or the command-line tool.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/jobs.h"
#include "formats/run_context.h"

namespace sorvane {

// The handlers see only the run context; the session adds the job list,
// the interpreter's state, the dialogs and the stop request.
class TSession : public TRunContext {
public:
    TSession(TProgressSurface& surface, TDialogs& dialogs);

    TDialogs& Dialogs;

    // The job list: paths of one kind, FileKind, in the order added.
    std::vector<std::string> JobList;
    TJobKind FileKind = 0;

    // The interpreter's state (ProcessLog).
    TJobKind FormatKind = jkNone;
    bool NoKeyword = false;

    // The per-item hook; ProcessFile unless a caller redirects it.
    std::function<void(TJobKind, const std::string&)> OnProcessFile;

    bool Running() const { return running_; }
    // Set when the window closes during a run: it ends after the item in progress.
    bool StopAfterItem = false;

    // The replay's state for its report: the log and block being replayed,
    // a source held open while an earlier block's bytes are read for it.
    std::string LogName;
    int BlockNumber = 0;
    std::unique_ptr<TFileStream> HeldSource;
    // Per run: problems a check found, items done, whether a stop cut it short.
    int Problems = 0;
    std::size_t ItemsDone = 0;
    bool Stopped = false;
    // The report lines of a replay: what a block would do, and what is wrong.
    void ReportBlock(const std::string& source, const std::string& what);
    // A line for the results pane that a check shows too.
    void ReportLine(const std::string& line);
    void ReportProblem(const std::string& source, const std::string& message);

    // The processing run behind the Process button. A replay builds every
    // block's new files first and puts them in place only when all were
    // built: a refusal anywhere changes no file.
    void BProcessClick();
    // The same replay without putting anything in place; every problem is
    // listed rather than only the first.
    void BCheckClick();
    // Runs one item with the handler of its kind.
    void ProcessFile(TJobKind kind, const std::string& path);

private:
    // Before an extraction writes: earlier work where it would write is put
    // to the person (or the command line's options). False: write nothing.
    bool AcceptEarlierWork();
    void Run(bool check);
    bool running_ = false;
};

}  // namespace sorvane

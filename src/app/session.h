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

    // Set by the Stop button: the run ends after the item in progress.
    bool StopRequested = false;
    bool Running() const { return running_; }

    // The processing run behind the Process button.
    void BProcessClick();
    // Runs one item with the handler of its kind.
    void ProcessFile(TJobKind kind, const std::string& path);

private:
    // Before an extraction writes: earlier work where it would write is put
    // to the person (or the command line's options). False: write nothing.
    bool AcceptEarlierWork();
    bool running_ = false;
};

}  // namespace sorvane

// A run over the job list, driven by the window or the command-line tool:
// the job list and its kind, the run's context, the replay's report, and
// the two entry points Run and Check.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/jobs.h"
#include "app/run_context.h"

namespace sorvane {

class TSession {
public:
    TSession(TProgressSurface& surface, TDialogs& dialogs);

    TDialogs& Dialogs;
    // What the handlers get parts of: options, progress, outputs, lines.
    TRunContext Context;

    // The job list: paths of one kind, FileKind, in the order added.
    std::vector<std::string> JobList;
    TJobKind FileKind = jkNone;

    // The interpreter's state (ProcessLog).
    TJobKind FormatKind = jkNone;
    bool NoKeyword = false;

    // The per-item hook; ProcessFile unless a caller redirects it.
    std::function<void(TJobKind, const std::string&)> OnProcessFile;

    bool Running() const { return running_; }
    // Set when the window closes during a run: it ends after the item in progress.
    bool StopAfterItem = false;
    // What asked for a stop, for the results: "" for the window's Stop
    // button; the command line names the signal ("interrupted (Ctrl+C)").
    // Asked only once a stop has happened.
    std::function<std::string()> StopCause = [] { return std::string(); };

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
    // What insert would warn of in the block, as a check shows it.
    void ReportWarning(const std::string& source, const std::string& message);
    // Keeps what an inserted block wrote, for the summary at the run's end.
    void AddInserted(const TInsertResult& result);

    // Processes the job list: extraction, or a replay that builds every
    // block's new files first and puts them in place only when all were
    // built, so a refusal anywhere changes no file.
    void Run();
    // The same replay without putting anything in place; every problem is
    // listed rather than only the first. Nothing for a list of game files.
    void Check();
    // Runs one item with the handler of its kind.
    void ProcessFile(TJobKind kind, const std::string& path);

private:
    void RunJobs(bool check);
    void BeginRun();
    // The working folder entered, the palette asked for, the font a check
    // measures texts in, earlier work put to the person. False: the run
    // ends without its closing message.
    bool SetUp(const std::string& chosen, std::string* fitFont);
    // Makes the working folder the current one and holds it open for the run.
    void EnterWorkFolder();
    // Before an extraction writes: earlier work where it would write is put
    // to the person (or the command line's options). False: write nothing.
    bool AcceptEarlierWork();
    void RunItems(bool replay);
    // False when the run stops after this item.
    bool RunItem(std::size_t index, bool replay);
    void EndItems(bool replay, const std::string& fitFont);
    void Summarize(bool replay);
    // The records and copies an extraction wrote that its log names no line for.
    std::vector<std::string> RecordsWritten();
    void ShowEnd(bool replay);

    bool running_ = false;
    // For the summary at a replay's end: files rewritten in place, packages built.
    std::vector<std::string> rewritten_;
    std::vector<std::string> built_;
};

}  // namespace sorvane

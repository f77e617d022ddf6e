// What a format handler may use during a run: where to report progress, where
// to write, the logs, and the open source of a log replay. The driver that
// owns the run (the window's or the command-line tool's session) hands it to
// the handlers; they see nothing else of it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/line_spool.h"
#include "platform/progress.h"
#include "platform/stream.h"
#include "platform/textfile.h"

namespace sorvane {

class TRunContext {
public:
    explicit TRunContext(TProgressSurface& surface) : Surface(surface) {}
    TRunContext(const TRunContext&) = delete;
    TRunContext& operator=(const TRunContext&) = delete;
    ~TRunContext();

    TProgressSurface& Surface;

    TStringList ResultLog;  // lines collected by an extraction run
    // Lines of result.log too many to hold (a level file's txh lines), kept
    // on disk; they go between ResultLog's lines where they were spooled.
    std::unique_ptr<TLineSpool> ResultSpool;
    TStringList LogLines;   // the log being interpreted
    std::string WorkDir;
    std::string SourcePath;
    std::unique_ptr<TFileStream> SourceStream;  // open only while a "#Source:" line is handled
    std::string PalettePath;                    // the ACT file chosen for a font run
    std::size_t MinTextLength = 4;              // shortest text a level extraction lists
    bool TextsAreUtf8 = false;                  // txh texts are UTF-8, put in as Windows-1252
    // For the summary at the run's end: files rewritten in place, packages built.
    std::vector<std::string> Rewritten;
    std::vector<std::string> Built;

    // Set by the Stop button (or a signal): the next Pump ends the item.
    std::atomic<bool> StopRequested{false};
    // A check run: files are built as for insertion but never put in place.
    bool Checking = false;
    // Set by a replay's driver: finished files wait for CommitPending. A
    // handler run on its own puts each file in place when it is finished.
    bool Staged = false;
    // A check: the sources of every block of the run in order ("#Source:"
    // lines of all its logs), and how many blocks have begun. A block reads
    // a file as an earlier block of the run left it, so a new file that a
    // later block names as its source is built for real, in a temporary
    // file that is never put in place; every other one is only counted.
    std::vector<std::string> RunSources;
    std::size_t SourcesBegun = 0;
    // What the block being inserted would do, for people ("frames: 3
    // changed, 5 unchanged"); set by the inserter, read by the replay.
    std::string BlockNote;

    // The spool for lines that follow ResultLog's lines so far, made on first
    // use beside the working folder's result.log.
    TLineSpool& SpoolResultLines();
    // result.log written from ResultLog and the spool, put in place in one step.
    void SaveResultLog(const std::string& path);

    // Brings the window up to date; ends the item with a Stopped error when
    // a stop was requested.
    void Pump();

    // The start of one item: its status text, the per-file bar at 0 of max,
    // and the window brought up to date.
    void BeginItem(const std::string& status, int max = 100) {
        Surface.SetCurrentMessage(status);
        Surface.SetProgress(0);
        Surface.SetProgressMax(max);
        Pump();
    }

    // A new file to take target's place, handed back through Finish. A check
    // makes no file: the bytes are only counted, unless a later block of
    // the run reads the target again (see RunSources).
    std::unique_ptr<TReplacementFile> NewReplacement(const std::string& target,
                                                     TReplacementFile::Kind kind = TReplacementFile::Kind::InPlace);
    // Hands over a finished new file. It is put in place with the others of
    // the run when the whole run has been built (CommitPending), or dropped
    // (DiscardPending). A later file for the same target supersedes it.
    void Finish(std::unique_ptr<TReplacementFile> file);
    // The pending new bytes of target, for a later block that reads the file
    // as the earlier one left it; nullptr when none is pending.
    std::unique_ptr<TFileStream> ReadPending(const std::string& target);
    // Puts every pending file in place, in the order they were finished.
    // Each rename is one step: a kill in between leaves some targets new and
    // the rest old, each whole.
    void CommitPending();
    void DiscardPending() { pending_.clear(); }

private:
    std::vector<std::unique_ptr<TReplacementFile>> pending_;
};

}  // namespace sorvane

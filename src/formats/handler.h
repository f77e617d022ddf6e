// What a format handler is given and what it gives back. An extractor gets
// the source's path, the run's options, a progress reporter and the lines of
// result.log to add its target lines to. An inserter gets the open source,
// the log's lines with the index of its block's first target line, the same
// options and reporter, and the place to hand its finished files; it returns
// what it did. The log's lines are read forward (log_lines.h): a log of any
// size is never held whole. Handlers see nothing else of the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/log_lines.h"
#include "platform/line_spool.h"
#include "platform/line_store.h"
#include "platform/progress.h"
#include "platform/stream.h"
#include "platform/textfile.h"

namespace sorvane {

// A working folder moved after extraction: paths a log names under Old are
// read under New.
struct TRelocation {
    std::string Old, New;
};

// The choices a run was started with.
struct TRunOptions {
    std::string WorkDir;
    std::string PalettePath;        // the ACT file chosen for a font run
    std::size_t MinTextLength = 4;  // shortest text a level extraction lists
    bool TextsAreUtf8 = false;      // txh texts are UTF-8, put in as Windows-1252
    bool AllowLargeFrames = false;  // frames past kMaxFramePixels are extracted
    // Where a replay reads the paths of a moved working folder (--relocate).
    std::vector<TRelocation> Relocations;
    std::string FontPath;           // the game's font a level extraction measures texts in ("": none)
    std::uint64_t MaxWidth = 0;     // pixels a text may take; 0: the width of the text it replaces
    // The working folder, held open from when the run entered it: the files
    // made directly in it (glyph sheets and records, level copies and
    // records, result.log and its kept copies) are made there by name, so a
    // path changed meanwhile leads nowhere else. Empty: by path.
    std::shared_ptr<const TOpenFolder> WorkFolder;
};

// Where a handler shows how far it is, and learns that Stop was pressed.
class TProgressReporter {
public:
    explicit TProgressReporter(TProgressSurface& surface) : Surface(surface) {}

    TProgressSurface& Surface;
    // Set by the Stop button (or a signal): the next Pump ends the item.
    std::atomic<bool> StopRequested{false};

    // Brings the window up to date; ends the item with a Stopped error when
    // a stop was requested.
    void Pump();
    // The start of one item: its status text, the per-file bar at 0 of max,
    // and the window brought up to date.
    void BeginItem(const std::string& status, int max = 100);
};

// The lines an extraction run collects for result.log, kept back to back
// (see line_store.h): a run over many thousand members takes a few bytes per
// line over the line itself, and no allocation per line.
class TResultLines {
public:
    explicit TResultLines(const TRunOptions& options) : options_(options) {}
    ~TResultLines();

    void Add(std::string_view line) { lines_.Add(line); }
    // One line made of two parts ("#Target: " and a path), with no string made for it.
    void Add(std::string_view head, std::string_view text) { lines_.Add(head, text); }
    // A copy of the held lines (spooled ones left out), for looking at them.
    std::vector<std::string> Lines() const;
    const TLineStore& Held() const { return lines_; }
    // Checked access: "List index out of bounds (%d)" for an index outside the held lines.
    std::string_view Get(std::int64_t i) const;
    std::size_t Count() const { return lines_.Count(); }
    bool Empty() const { return lines_.Empty(); }
    // Forgets every line, spooled ones included.
    void Clear();
    // Forgets the spooled lines only; the held ones stay to be looked at.
    void DropSpool() { spool_.reset(); }
    // Lines too many to hold (a level file's txh lines) go to a spool on
    // disk, made on first use beside the working folder's result.log; they
    // go between the held lines where they were spooled.
    TLineSpool& Spool();
    // Drops every line from count on, held or spooled.
    void CutTo(std::size_t count);
    // result.log written from the held and spooled lines, put in place in
    // one step (in the held working folder when there is one).
    void Save(const std::string& path);

private:
    const TRunOptions& options_;
    TLineStore lines_;
    std::unique_ptr<TLineSpool> spool_;
};

// Where an inserter hands its finished files. A replay's files wait until
// every block was built (CommitPending); a check builds them without putting
// any in place.
class TOutputs {
public:
    TOutputs() = default;
    TOutputs(const TOutputs&) = delete;
    TOutputs& operator=(const TOutputs&) = delete;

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

    // What the block being built found wrong and what it would warn of. A
    // check lists them all and goes on; an insert refuses at the first
    // problem (Refuse) and shows its warnings in its own result lines.
    std::vector<std::string> Problems;
    std::vector<std::string> Warnings;
    // Called while an Error is being handled: a check keeps its text as a
    // problem of the block and returns; otherwise (or for a Stop) the error
    // goes on.
    void Refuse();

    // A new file to take target's place, handed back through Finish. A check
    // makes no file: the bytes are only counted, unless a later block of
    // the run reads the target again (see RunSources).
    std::unique_ptr<TReplacementFile> NewReplacement(const std::string& target,
                                                     TReplacementFile::Kind kind = TReplacementFile::Kind::InPlace);
    // Hands over a finished new file. It is put in place with the others of
    // the run when the whole run has been built (CommitPending), or dropped
    // (DiscardPending). A later file for the same target supersedes it.
    void Finish(std::unique_ptr<TReplacementFile> file);
    // Whether an earlier block of the run built a new file for target.
    bool HasPending(const std::string& target) const;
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

// One source to take apart.
struct TExtractJob {
    const std::string& Path;
    const TRunOptions& Options;
    TProgressReporter& Progress;
    TResultLines& Lines;  // the source's target lines go here
};

// One block of a log to put back.
struct TInsertJob {
    TFileStream& Source;            // open for reading and writing with no sharing
    const std::string& SourcePath;  // as the "#Source:" line names it
    // WorkDir and the source's file name: where a package is rebuilt; the
    // others name it in their status texts.
    const std::string& Target;
    TLogLines& Lines;               // the log; the block's target lines begin at First (the anchor)
    std::int64_t First;
    const TRunOptions& Options;
    TProgressReporter& Progress;
    TOutputs& Outputs;
    // The log being replayed: what an extraction left beside it is found there.
    const std::string& LogPath;
};

// Target line i (counted from First) of a block that needs `needed` of them,
// one per `unit` ("member", "frame"). A log that ends before it raises an
// error naming the log, the line, what the line was for (`what()`, made only
// then) and what the block needs. The line is valid until the log is read on.
const std::string& TargetLine(const TInsertJob& job, std::int64_t i, std::int64_t needed, const char* unit,
                              const std::function<std::string()>& what);

// What an inserter did with its block.
struct TInsertResult {
    std::int64_t LinesUsed = 0;          // target lines consumed from First on
    std::string Note;                    // for people: "frames: 3 from images, 5 kept; ..."
    std::vector<std::string> Rewritten;  // files rewritten in place
    std::vector<std::string> Built;      // packages built
    // The targets whose files were not there (their data came from the
    // source), in order, when the inserter looked for each; otherwise the
    // driver looks for them.
    std::optional<std::vector<std::string>> Missing;
};

// What a file read as a log says of each of its lines, looked up by line
// index: how a check names the line ("" for the log's own "<log> line N"),
// and the width in pixels its text may take (0: none given).
class TLineMarks {
public:
    virtual ~TLineMarks() = default;
    virtual std::string Name(std::size_t line) const = 0;
    virtual std::uint64_t MaxWidth(std::size_t line) const = 0;
};

// A file to replay: its lines, read forward (a log itself, or the lines a
// translation stands for), with what the run needs to know of it.
struct TReplayLog {
    std::unique_ptr<TStream> Text;
    std::string TextName;  // the file the lines come from, for messages
    // The result.log whose folder holds what an extraction left for these
    // lines (records, copies of the originals); the file itself for a log.
    std::string RecordLogPath;
    // Texts are the game's bytes already; no text encoding applies.
    bool TextsAreWindows1252 = false;
    // Lines for the results: what was left as it was, and why.
    std::vector<std::string> Notes;
    // Per line of Text, or none: how a check names it and its width.
    std::shared_ptr<const TLineMarks> Marks;
    // Run once the file was inserted (never after a check).
    std::function<void()> AfterInsert;
};

using TExtractFn = void (*)(const TExtractJob& job);
// Reads a file of a replayed kind that is not a log into the log it stands for.
using TReadLogFn = void (*)(const std::string& path, TReplayLog& log);
using TInsertFn = TInsertResult (*)(const TInsertJob& job);
// The files of earlier work in the working folder that an extraction of
// path would overlook (see earlier_work.h).
using TEarlierWorkFn = std::vector<std::string> (*)(const TRunOptions& options, const std::string& path);
// The name a source's outputs are named after; "" when they never collide
// with another source's.
using TOutputNameFn = std::string (*)(const std::string& path);

}  // namespace sorvane

// What a format handler may use during a run: where to report progress, where
// to write, the logs, and the open source of a log replay. The driver that
// owns the run (the window's or the command-line tool's session) hands it to
// the handlers; they see nothing else of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/progress.h"
#include "platform/stream.h"
#include "platform/textfile.h"

namespace sorvane {

class TRunContext {
public:
    explicit TRunContext(TProgressSurface& surface) : Surface(surface) {}
    TRunContext(const TRunContext&) = delete;
    TRunContext& operator=(const TRunContext&) = delete;

    TProgressSurface& Surface;

    TStringList ResultLog;  // lines collected by an extraction run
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

    // The start of one item: its status text, the per-file bar at 0 of max,
    // and the window brought up to date.
    void BeginItem(const std::string& status, int max = 100) {
        Surface.SetCurrentMessage(status);
        Surface.SetProgress(0);
        Surface.SetProgressMax(max);
        Surface.Pump();
    }
};

}  // namespace sorvane

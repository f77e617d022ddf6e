// The state of one run, owned by the session that drives it: the options,
// the progress reporter, the lines collected for result.log, the finished
// files waiting to be put in place, and the log being replayed (read
// forward, see log_lines.h) with its open source. The handlers get only the
// parts of it their job names.
#pragma once

#include <memory>
#include <string>

#include "formats/handler.h"
#include "platform/stream.h"
#include "formats/log_lines.h"
#include "platform/textfile.h"

namespace sorvane {

class TRunContext {
public:
    explicit TRunContext(TProgressSurface& surface) : Progress(surface), ResultLog(Options) {}
    TRunContext(const TRunContext&) = delete;
    TRunContext& operator=(const TRunContext&) = delete;

    TRunOptions Options;
    TProgressReporter Progress;
    TResultLines ResultLog;  // lines collected by an extraction run
    TOutputs Outputs;
    TLogLines* Log = nullptr;  // the log being interpreted, read forward; set while it is
    std::string SourcePath;
    std::unique_ptr<TFileStream> SourceStream;  // open only while a "#Source:" line is handled

    TProgressSurface& Surface() { return Progress.Surface; }
};

}  // namespace sorvane

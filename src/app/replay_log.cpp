/*
 * Opens one file for replay: a format with ReadAsLog fills the log itself, and for any other path
 * the file becomes the log's text.
 */
#include "app/replay_log.h"

#include "app/format_table.h"

namespace sorvane {

TReplayLog ReadReplayLog(const std::string& path) {
    TReplayLog log;
    const TFormat* format = FormatOf(KindOfExtension(path));
    if (format && format->ReadAsLog) {
        format->ReadAsLog(path, log);
        return log;
    }
    log.Text = std::make_unique<TFileStream>(path, TFileStream::Mode::Read);
    log.TextName = path;
    log.RecordLogPath = path;
    return log;
}

}  // namespace sorvane

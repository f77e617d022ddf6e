// Opening the file a log's "#Source:" line names. A log holds absolute paths,
// so a moved folder makes them miss; the error then says what was looked for
// and points at a file of that name beside the log.
#pragma once

#include <memory>
#include <string>

#include "platform/stream.h"

namespace sorvane {

std::unique_ptr<TFileStream> OpenLogSource(const std::string& source, const std::string& logPath);

// The hint added to the error for a missing source: the path looked for and,
// when the log's own folder holds a file of that name, that file.
std::string MovedSourceHint(const std::string& source, const std::string& logPath);

}  // namespace sorvane

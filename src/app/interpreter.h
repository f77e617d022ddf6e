// Replays a result log: reads its lines, keeps the format in force, opens each
// source it names and hands it with its target lines to the format's inserter.
#pragma once

#include <string>
#include <vector>

#include "formats/handler.h"

namespace sorvane {

class TSession;

void ProcessLog(TSession& session, const std::string& logPath);

// The sources the log's "#Source:" lines name, in order, read as ProcessLog
// reads them (moved folders relocated); none when the log cannot be read.
std::vector<std::string> LogSources(const std::string& logPath, const std::vector<TRelocation>& relocations);

}  // namespace sorvane

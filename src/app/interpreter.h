// Replays a result log: reads its lines, keeps the format in force, opens each
// source it names and hands it with its target lines to the format's inserter.
#pragma once

#include <string>

namespace sorvane {

class TSession;

void ProcessLog(TSession& session, const std::string& logPath);

}  // namespace sorvane

// Replays a result log: reads its lines, keeps the format in force, opens each
// source it names and hands it with its target lines to the format's inserter.
#pragma once

#include <string>

namespace sorvane {

class TSession;

// Longest token, format name or source path a log line may hold.
inline constexpr std::size_t kMaxToken = 255;

void ProcessLog(TSession& session, const std::string& logPath);

}  // namespace sorvane

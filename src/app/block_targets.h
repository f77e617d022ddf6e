// The files a block's target lines name, looked for before the block is
// built. A working folder moved or renamed after extraction leaves every one
// of them missing; without this look a replay keeps the old data and reports
// success.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/handler.h"
#include "formats/log_lines.h"

namespace sorvane {

// path with a leading Old (whole folder names only) replaced by New, for the
// first relocation that matches; path itself when none does.
std::string Relocated(const std::string& path, const std::vector<TRelocation>& relocations);

// A source or target line with its path relocated; other lines as they are.
void RelocateLine(std::string& line, const std::vector<TRelocation>& relocations);

// The files named by the target lines that follow a "#Source:" line at
// index source, up to the first line that is not one; lines of empty frames
// ("... NULL") name none, and a line with no path names "". The lines are
// read on from the source line; the block's first line must be anchored for
// its inserter to read them again.
std::vector<std::string> BlockTargets(TLogLines& lines, std::int64_t source);

// Why the block's files cannot be found when none of targets exists and
// neither do their folders (a moved or renamed working folder): the folder
// looked for and, when the folder of logPath holds the files, where they
// are and the --relocate that replays them. "" otherwise.
std::string MissingTargetsText(const std::vector<std::string>& targets, const std::string& logPath);

// The folder the log names and the folder beside the log that holds its
// files, when MissingTargetsText finds the working folder moved there.
std::optional<TRelocation> RelocationBesideLog(const std::vector<std::string>& targets, const std::string& logPath);

// The targets that do not exist.
std::vector<std::string> MissingTargets(const std::vector<std::string>& targets);

}  // namespace sorvane

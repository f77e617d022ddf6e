// The fit check of a check run in the window: when the logs being checked
// hold a level block, the run asks for the game's font, and the check lists
// each text wider than the one it replaces (the command line gives the font
// with --font instead).
#pragma once

#include <string>
#include <vector>

namespace sorvane {

// True when one of the logs has a block of a format with texts ("#Format:
// LEV"). A log that cannot be read counts as none; the run reports it.
bool LogsHaveTextBlock(const std::vector<std::string>& logPaths);

// The lines of the fit check of these logs against the font file at
// fontPath (texts too wide, characters without a glyph, texts that look like
// UTF-8). Relative "#Source:" paths are taken from workDir.
std::vector<std::string> TextFitLines(const std::vector<std::string>& logPaths, const std::string& fontPath,
                                      bool textsAreUtf8, const std::string& workDir);

}  // namespace sorvane

// The fit check of a check run in the window: when the logs being checked
// hold a level block, the run asks for the game's font, and the check lists
// each text wider than the one it replaces (the command line gives the font
// with --font instead).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/lev_text_check.h"

namespace sorvane {

// True when one of the logs has a block of a format with texts ("#Format:
// LEV"). A log that cannot be read counts as none; the run reports it.
bool LogsHaveTextBlock(const std::vector<std::string>& logPaths);

// The text check of one file to replay (a log or a translation), read as
// the replay reads it; raises the error of a file that cannot be read.
lev::TTextCheckReport CheckReplayTexts(const std::string& path, lev::TTextCheckOptions options);

// The lines of the fit check of these logs against the font file at
// fontPath (texts wider than they may be, characters without a glyph, texts
// that look like UTF-8). Relative "#Source:" paths are taken from workDir. A
// text may take maxWidth pixels, or what its translation's entry says, or
// (0) the width of the text it replaces in the level file as extracted.
std::vector<std::string> TextFitLines(const std::vector<std::string>& logPaths, const std::string& fontPath,
                                      bool textsAreUtf8, const std::string& workDir, std::uint64_t maxWidth = 0);

}  // namespace sorvane

// What the window learns from the logs of a replay before it starts, so it
// can ask first rather than fail later: texts saved as UTF-8 without the
// mark, working folders moved since extraction, and whether a block builds
// a package in the working folder.
#pragma once

#include <string>
#include <vector>

#include "app/block_targets.h"

namespace sorvane {

struct TLogSurvey {
    // "/w/f.log line 3" of the first text of each log (saved without the UTF-8
    // mark) that is UTF-8 with characters beyond ASCII.
    std::vector<std::string> Utf8Texts;
    // "/w/g.log line 5" of the first text whose bytes beyond ASCII are not UTF-8
    // (Windows-1252, as the game keeps them).
    std::vector<std::string> OtherTexts;
    // One per moved working folder whose files lie beside the log.
    std::vector<TRelocation> Moved;
    // A block of a format whose replay writes into the working folder.
    bool BuildsInWorkDir = false;
    // The files the logs' "#Source:" lines name, in order.
    std::vector<std::string> Sources;
    // The first source of a block with texts ("" for none).
    std::string FirstTextSource;

    // The texts are all UTF-8: a replay takes them as UTF-8.
    bool TextsAreUtf8() const { return !Utf8Texts.empty() && OtherTexts.empty(); }
};

// Reads every log of the list; a log that cannot be read adds nothing (the
// replay reports it).
TLogSurvey SurveyLogs(const std::vector<std::string>& logPaths);

}  // namespace sorvane

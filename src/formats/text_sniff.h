// A text file given where a game file was expected (a log saved under a
// game file's name, a readme) fails a header check with numbers that mean
// nothing to its owner. Its readers ask this before they report such a
// failure, and say what the file is instead.
#pragma once

#include <string>

#include "platform/stream.h"

namespace sorvane {

// The start of the file when its first bytes (up to 64, at least 4) are all
// printable text with no NUL byte, which no game file's header is: the first
// line, cut to 24 characters. "" otherwise. The stream's position is kept.
std::string TextStart(TStream& file);

// Throws "<name>: not a <what>: it begins with text ("...")" when the file is
// text; returns otherwise, for the reader to report the failure it found.
void RefuseTextFile(TStream& file, const std::string& name, const std::string& what);

}  // namespace sorvane

// Level files (.lev): byte ranges replaced in place by the texts of the
// hand-written "txh" lines that follow a level file's "#Source:" line (the
// line form and the run's checks are in lev_reader.h).
#pragma once

#include <string>

#include "formats/lev_reader.h"

namespace sorvane {

class TRunContext;

// Lists the texts of the level file at path (see lev_texts.h) as txh lines
// in the result log, in ascending offset, each ready to be edited and put back
// by InsertLEV. The level file is only read.
void ExtractLEV(TRunContext& run, const std::string& path);

// Patches the level file open as run.SourceStream with the run of txh
// lines starting at LogLines[first]. The whole run is checked before the file
// is touched; the new file is built beside it and takes its place in one step.
// Returns the index of the first line after the run (the number of lines when
// the run reaches the end of the log); `path` only names the file in the
// status text.
int InsertLEV(TRunContext& run, const std::string& path, int first);

}  // namespace sorvane

// Level files (.lev): byte ranges replaced in place by the texts of the
// hand-written "txh" lines that follow a level file's "#Source:" line (the
// line form and the run's checks are in lev_reader.h).
#pragma once

#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/lev_reader.h"

namespace sorvane {

// Lists the texts of the level file at the job's path (see lev_texts.h) as
// txh lines in the result log, in ascending offset, each ready to be edited
// and put back by InsertLEV. The level file is only read.
void ExtractLEV(const TExtractJob& job);

// The working folder's result.log when the txh lines of the level file at
// path in it differ from what its extraction listed: a translation that a
// new extraction would put aside.
std::vector<std::string> FindEarlierLEV(const TRunOptions& options, const std::string& path);

// Patches the open level file with the run of txh lines that begins at the
// block's first target line. The whole run is checked before the file is
// touched; the new file is built beside it and takes its place in one step.
// Uses the txh lines of the run (none when the log ends first); the job's
// target only names the file in the status text.
TInsertResult InsertLEV(const TInsertJob& job);

// The level file's registration.
extern const TFormat kLevFormat;

}  // namespace sorvane

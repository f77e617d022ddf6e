// The two kinds of job list that are replayed rather than taken apart: result
// logs and project lists of them (their line forms are in log_reader.h; the
// replay is app/interpreter.h).
#pragma once

#include "formats/format.h"

namespace sorvane {

extern const TFormat kResultLogFormat;
extern const TFormat kProjectListFormat;

}  // namespace sorvane

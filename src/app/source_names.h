// Sources of one extraction run whose outputs would share names. A frame
// bitmap's frames go into a folder named after its file, a package's members
// are named after its base name: two different files of one name would write
// over each other's outputs, and the log would send one's edits into both.
#pragma once

#include <string>
#include <vector>

#include "app/jobs.h"

namespace sorvane {

// The name a source's outputs are named after in a run of this kind; empty
// when its outputs never collide with another source's (fonts number their
// sheets, logs and lists write no outputs of their own).
std::string OutputNameOf(TJobKind kind, const std::string& path);

// Refuses the run when two items are different files with one output name,
// naming both. The same file listed twice is allowed: it writes the same
// outputs again.
void CheckSourceNames(TJobKind kind, const std::vector<std::string>& items);

// Refuses the run when an item's path, or the working directory its outputs
// go into, holds a carriage return, a line feed or a zero byte: the result log
// names them on lines of their own, and such a line would not read back.
// Runs that write no result log (logs, lists) are not checked.
void CheckLoggablePaths(TJobKind kind, const std::vector<std::string>& items, const std::string& workDir);

}  // namespace sorvane

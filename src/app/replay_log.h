// Reading a file to replay: a result log as it is, or a file of another
// replayed kind (a translation) through its registration's ReadAsLog.
#pragma once

#include <string>

#include "formats/handler.h"

namespace sorvane {

TReplayLog ReadReplayLog(const std::string& path);

}  // namespace sorvane

#include "formats/lev.h"

#include "platform/error.h"

namespace sorvane {

int InsertLEV(TSession&, const std::string& path, int) { ThrowInvalid("LEV files are not supported yet: " + path); }

}  // namespace sorvane

#include "formats/tbb.h"

#include "platform/error.h"

namespace sorvane {

void ExtractTBB(TSession&, const std::string& path) { ThrowInvalid("TBB files are not supported yet: " + path); }

int InsertTBB(TSession&, const std::string& path, int) { ThrowInvalid("TBB files are not supported yet: " + path); }

}  // namespace sorvane

#include "formats/tbf.h"

#include "platform/error.h"

namespace sorvane {

void ExtractTBF(TSession&, const std::string& path) { ThrowInvalid("TBF files are not supported yet: " + path); }

int InsertTBF(TSession&, const std::string& path, int) { ThrowInvalid("TBF files are not supported yet: " + path); }

}  // namespace sorvane

#pragma once

#include <string>

namespace sorvane {

class TSession;

void ExtractTBF(TSession& session, const std::string& path);
int InsertTBF(TSession& session, const std::string& path, int first);

}  // namespace sorvane

#pragma once

#include <string>

namespace sorvane {

class TSession;

void ExtractTBB(TSession& session, const std::string& path);
int InsertTBB(TSession& session, const std::string& path, int first);

}  // namespace sorvane

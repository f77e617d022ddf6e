#pragma once

#include <string>

namespace sorvane {

class TSession;

int InsertLEV(TSession& session, const std::string& path, int first);

}  // namespace sorvane

#pragma once

namespace sorvane {

// True when standard error is an interactive terminal.
bool StderrIsTerminal();

}  // namespace sorvane

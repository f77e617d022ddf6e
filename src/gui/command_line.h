// The window's command line: `sorvane [FILE...]` opens the window with the
// files in the job list (what a file manager's "Open with" passes), and
// --version / --help answer without a window. Qt has already taken away its
// own options (-platform, -style ...) when the rest is read here.
#pragma once

#include <string>
#include <vector>

namespace sorvane::gui {

struct TCommandLine {
    enum class TAction { Window, Version, Help, UsageError };
    TAction Action = TAction::Window;
    // Absolute paths, as bytes, in the order given.
    std::vector<std::string> Files;
    // What is wrong, for UsageError.
    std::string Problem;
};

// Reads args[1..]: "--" ends the options, so names beginning with "-" can
// follow it; relative names are made absolute against the current directory.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();
// "sorvane <version>" and where the project lives, one per line.
std::string VersionText();

}  // namespace sorvane::gui

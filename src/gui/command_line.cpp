/*
 * Turns the arguments into one action and a list of absolute file paths, and builds the help and
 * version texts. Parsing is a single pass that ends at the first option it acts on, so "--version
 * --bad" gives Version and the bad option is not reported.
 */
#include "gui/command_line.h"

#include "app/version.h"
#include "platform/fs.h"

namespace sorvane::gui {

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine result;
    // Cleared for good by the first "--"; a second one is then taken as a file name.
    bool options = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--version") {
            result.Action = TCommandLine::TAction::Version;
            return result;
        } else if (options && (arg == "--help" || arg == "-h")) {
            result.Action = TCommandLine::TAction::Help;
            return result;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            result.Action = TCommandLine::TAction::UsageError;
            result.Problem = "unknown option '" + arg + "'";
            return result;
        } else if (!arg.empty()) {
            // Empty arguments are dropped. A lone "-" is too short for the option test above, so
            // it counts as a file name.
            result.Files.push_back(fs::Absolute(arg));
        }
    }
    return result;
}

std::string UsageText() {
    return "Usage:\n"
           "  sorvane [FILE...]\n"
           "  sorvane --help | --version\n"
           "\n"
           "Opens the Sorvane window, with the FILEs in the job list when given\n"
           "(game files .tbv .tbb .tbf .lev, logs .log, or a project list .lst;\n"
           "all of one kind). Put -- before names that begin with '-'.\n"
           "sorvane-cli does the same work without the window.\n";
}

std::string VersionText() { return std::string("sorvane ") + kVersion + "\n" + kHomepage + "\n"; }

}  // namespace sorvane::gui

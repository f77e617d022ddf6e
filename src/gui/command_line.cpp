/*
 * Turns the arguments into one action with its file list, and builds the texts main prints when no
 * window opens. Parsing has no side effects, so main can run it again once Qt has removed its own
 * options.
 */
#include "gui/command_line.h"

#include "app/format_table.h"
#include "app/version.h"
#include "app/word_fill.h"
#include "platform/fs.h"

namespace sorvane::gui {

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine result;
    bool options = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            // Only the first "--" is dropped: "-- -a.tbv --" gives two files, "-a.tbv" and "--".
            options = false;
        } else if (options && arg == "--version") {
            // The first deciding option wins: "--version --bad" is Version, "--bad --version" a
            // UsageError.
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
            // A lone "-" also lands here as a file name; empty arguments are skipped.
            result.Files.push_back(fs::Absolute(arg));
        }
    }
    return result;
}

// The kinds the window takes come from the registrations, as in the
// command-line tool's usage.
std::string UsageText() {
    const std::string kinds =
        "Opens the Sorvane window, with the FILEs in the job list when given: game files " +
        KindExtensions(IsExtracted) + " to take apart, or " +
        KindNouns([](const TFormat& format) { return format.Replayed; }) +
        " to put back; all of one kind. Put -- before names that begin with '-'. sorvane-cli does the same work "
        "without the window.";
    // Only the paragraph goes through FillWords, so the synopsis keeps its own line breaks.
    return "Usage:\n"
           "  sorvane [FILE...]\n"
           "  sorvane --help | --version\n"
           "\n" +
           FillWords(kinds, 72, "", "");
}

std::string VersionText() { return std::string("sorvane ") + kVersion + "\n" + kHomepage + "\n"; }

}  // namespace sorvane::gui

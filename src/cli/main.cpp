// sorvane-cli: the window's runs without the window, for scripts and batch work.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/format_table.h"
#include "formats/log_formats.h"
#include "app/session.h"
#include "app/text_fit.h"
#include "app/version.h"
#include "app/word_fill.h"
#include "cli/console.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/os.h"
#include "formats/lev_text_check.h"
#include "formats/log_reader.h"
#include "platform/text_format.h"
#include "platform/textfile.h"

using namespace sorvane;

namespace {

// What a command line asks for; every option lands in one field.
struct TArgs {
    std::string Command;
    std::string WorkDir, Palette, MinLength, Encoding, Font, Relocate, MaxWidth;
    bool Overwrite = false;
    bool AllowLargeFrames = false;
    bool Help = false;
    std::vector<std::string> Files;
};

struct TOption {
    std::string_view Name;
    std::string_view Value;  // the usage's name for its value; empty for a switch
    bool Required = false;
    std::string TArgs::*Text = nullptr;  // where its value goes
    bool TArgs::*Flag = nullptr;         // or the switch it sets
};

const TOption kOptions[] = {
    {"--workdir", "DIR", true, &TArgs::WorkDir},
    {"--palette", "FILE.act", false, &TArgs::Palette},
    {"--min-length", "N", false, &TArgs::MinLength},
    {"--overwrite", "", false, nullptr, &TArgs::Overwrite},
    {"--allow-large-frames", "", false, nullptr, &TArgs::AllowLargeFrames},
    {"--text-encoding", "utf-8", false, &TArgs::Encoding},
    {"--font", "FILE.tbf", false, &TArgs::Font},
    {"--relocate", "OLD=NEW", false, &TArgs::Relocate},
    {"--max-width", "N", false, &TArgs::MaxWidth},
};

// Each command and the options it takes; any other option is a usage error.
// Every command also takes --help, which shows the usage at once.
struct TCommand {
    std::string_view Name;
    std::vector<std::string_view> Options;
    std::string_view Files;  // the usage's name for its files; empty when it takes none
};

const TCommand kCommands[] = {
    {"extract", {"--workdir", "--palette", "--min-length", "--overwrite", "--allow-large-frames", "--font", "--max-width"}, "FILE..."},
    {"insert", {"--workdir", "--text-encoding", "--font", "--max-width", "--relocate"}, "LOG_OR_LST..."},
    {"check", {"--workdir", "--text-encoding", "--font", "--max-width", "--relocate"}, "LOG_OR_LST..."},
    {"--help", {}, ""},
};

const char kUsageExtract[] =
    "All files of one run are of one kind. When DIR holds files of an earlier extraction that differ from what "
    "this one would write (your edits, perhaps), nothing is extracted unless --overwrite is given. "
    "--overwrite extracts anyway: frame BMPs and glyph sheets are written over, so edits in them are lost; a "
    "member whose name is taken goes to the next free REP<n>_ name, never over an existing file. A frame "
    "whose image would have more than 16777216 pixels (4096 x 4096) is refused unless --allow-large-frames "
    "is given; one larger than the free space of DIR's disk is refused always. The result.log replaced is "
    "kept as result.log.1 (an older .1 becomes .2, and so on). Level files also give DIR/texts.pot, a gettext "
    "template of their texts; with --font FILE.tbf its entries say each text's width in pixels and the width "
    "it may take (that width, or --max-width N).";

const char kUsageInsert[] =
    ": packages are rebuilt into DIR, frame bitmaps, fonts and level files are rewritten in place. Texts of txh "
    "lines that look like UTF-8 are warned about; --text-encoding utf-8 converts them to the game's "
    "Windows-1252. A translated PO file of texts.pot is taken like a log. --font FILE.tbf warns about texts "
    "wider in that font than they may be (the text they replace as extracted, --max-width N, or the entry's "
    "max-width comment), and missing glyphs. --relocate OLD=NEW replays a working folder moved from OLD (as the log names it) to NEW "
    "without editing the log. Every block is built first; files change only when all of them were built. "
    "check takes the same options.";

const char kUsageTail[] =
    "check    replays the logs like insert but changes no file: one line\n"
    "         per block says what insert would do, one per problem; exit\n"
    "         status 1 when insert would fail.\n"
    "\n"
    "DIR is created with its parents when missing (check makes nothing and\n"
    "needs it to exist); a relative DIR is taken from the current directory.\n"
    "Result lines go to standard output, progress to standard error when it\n"
    "is a terminal. On failure the error's message is printed and the exit\n"
    "status is 1; usage errors give 2. Ctrl+C, SIGTERM and SIGHUP stop a\n"
    "run cleanly with status 130, 143 and 129 (a second one ends it at\n"
    "once).\n";

// A paragraph under a command's name: words filled into lines of at most 71
// characters, the first starting with the name, the others indented to match.
std::string CommandParagraph(const std::string& name, const std::string& text) {
    const std::string indent(9, ' ');
    return FillWords(text, 71, (name + indent).substr(0, indent.size()), indent);
}

// "result logs (.log)": what insert and check take of a replayed kind.
std::string ReplayNoun(const TFormat& format) {
    return std::string(format.Singular) + "s (" + std::string(format.Extension) + ")";
}

// The commands' paragraphs; the kinds each command takes come from the registrations.
std::string Description() {
    std::string kinds;
    for (const TFormat* format : FormatTable)
        if (IsExtracted(*format)) kinds += (kinds.empty() ? "" : ", ") + std::string(format->UsageText);
    if (!kinds.empty()) kinds[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kinds[0])));
    return "\n" +
           CommandParagraph("extract", "takes game files apart into DIR and writes DIR/result.log. " + kinds + ". " +
                                           kUsageExtract) +
           CommandParagraph("insert", "replays " + KindList(IsReplayLog, ReplayNoun) + kUsageInsert) + kUsageTail;
}

const TOption* FindOption(std::string_view name) {
    for (const TOption& option : kOptions)
        if (option.Name == name) return &option;
    return nullptr;
}

const TCommand* FindCommand(std::string_view name) {
    if (name == "-h" || name == "help") name = "--help";
    for (const TCommand& command : kCommands)
        if (command.Name == name) return &command;
    return nullptr;
}

bool Takes(const TCommand& command, std::string_view option) {
    return std::find(command.Options.begin(), command.Options.end(), option) != command.Options.end();
}

// "a", "a and b", "a, b and c".
std::string ListText(const std::vector<std::string_view>& items, std::string_view last = " and ") {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? last : ", ";
        text += items[i];
    }
    return text;
}

// The synopsis lines from the tables, then the description.
std::string UsageText() {
    std::string text = "Usage:\n";
    for (const TCommand& command : kCommands) {
        std::string line = "  sorvane-cli " + std::string(command.Name);
        if (!command.Options.empty() || !command.Files.empty()) line.resize(std::string_view("  sorvane-cli extract").size(), ' ');
        for (std::string_view name : command.Options) {
            const TOption& option = *FindOption(name);
            std::string shown(option.Name);
            // Appended piece by piece: GCC 12 warns falsely about " " + a string (-Wrestrict).
            if (!option.Value.empty()) shown.append(" ").append(option.Value);
            line.append(option.Required ? " " : " [").append(shown).append(option.Required ? "" : "]");
        }
        if (!command.Files.empty()) line.append(" ").append(command.Files);
        text += line + "\n";
    }
    text += "  sorvane-cli --version\n";
    return text + Description();
}

int UsageError(const std::string& message) {
    std::cerr << "sorvane-cli: " << message << "\nRun sorvane-cli --help for the commands and their options.\n";
    return 2;
}

// Why the command does not take this option.
std::string OptionRefusal(const TCommand& command, const std::string& name) {
    std::vector<std::string_view> takers;
    for (const TCommand& other : kCommands)
        if (Takes(other, name)) takers.push_back(other.Name);
    if (takers.empty()) return "unknown option '" + name + "' for " + std::string(command.Name);
    return std::string(command.Name) + " takes no " + name + " option; " + ListText(takers) +
           (takers.size() == 1 ? " does" : " do");
}

// Fills args from the words after the program's name; a usage problem, or ""
// when the words make sense.
std::string ParseArgs(const std::vector<std::string>& words, TArgs& args) {
    if (words.empty()) return "no command given";
    const TCommand* command = FindCommand(words[0]);
    if (!command) return "unknown command '" + words[0] + "'";
    args.Command = command->Name;
    args.Help = args.Command == "--help";
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--help") {
            args.Help = true;
            return {};
        }
        if (!word.starts_with("--")) {
            if (command->Files.empty()) return std::string(command->Name) + " takes no arguments";
            args.Files.push_back(word);
            continue;
        }
        const TOption* option = FindOption(word);
        if (!option || !Takes(*command, word)) return OptionRefusal(*command, word);
        if (option->Flag) {
            args.*option->Flag = true;
        } else if (i + 1 >= words.size()) {
            return word + " needs a value";
        } else {
            args.*option->Text = words[++i];
        }
    }
    if (args.Help) return {};
    if (args.WorkDir.empty()) return "--workdir is required";
    if (args.Files.empty()) return "no files given";
    return {};
}

bool IsUtf8(const std::string& encoding) { return encoding == "utf-8" || encoding == "UTF-8"; }

// The option values' own rules; a usage problem, or "".
std::string CheckValues(const TArgs& args, std::size_t& minTextLength) {
    if (!args.MinLength.empty()) {
        const std::string& text = args.MinLength;
        const bool digits = text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
        minTextLength = digits ? std::stoul(text) : 0;
        if (minTextLength < 1 || minTextLength > 65535)
            return "--min-length takes a number of characters from 1 to 65535";
    }
    if (!args.Encoding.empty() && !IsUtf8(args.Encoding) && args.Encoding != "windows-1252")
        return "--text-encoding takes utf-8 (or windows-1252, the default)";
    if (!args.MaxWidth.empty()) {
        const std::string& text = args.MaxWidth;
        if (text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) == 0)
            return "--max-width takes a width in pixels from 1 to 999999";
    }
    const std::size_t equals = args.Relocate.find('=');
    if (!args.Relocate.empty() && (equals == 0 || equals == std::string::npos || equals + 1 == args.Relocate.size()))
        return "--relocate takes OLD=NEW: the folder as the log names it, and where it is now";
    return {};
}

// The text checks of every log about to be inserted, printed as warnings
// before anything is written. Returns false when a text cannot be converted.
bool CheckTexts(const std::vector<std::string>& logPaths, const lev::TTextCheckOptions& options) {
    bool ok = true;
    for (const std::string& path : logPaths) {
        lev::TTextCheckReport report;
        try {
            report = CheckReplayTexts(path, options);
        } catch (const Error&) {
            continue;  // the run reports it
        }
        for (const std::string& line : report.Warnings) std::cerr << "sorvane-cli: warning: " << line << "\n";
        for (const std::string& line : report.Errors) std::cerr << "sorvane-cli: " << line << "\n";
        ok = ok && report.Errors.empty();
    }
    return ok;
}

// The game files to take apart, all of one kind. Returns an exit status
// (2 after a usage error), 0 when the session is ready to run.
int PrepareExtract(const TArgs& args, const std::string& work, TSession& session) {
    const TJobKind kind = KindOfExtension(args.Files[0]);
    for (const auto& f : args.Files) {
        const TJobKind k = KindOfExtension(f);
        const TFormat* format = FormatOf(k);
        if (format && format->Replayed)
            return UsageError("'" + f + "' is a log to put back, not a game file: use sorvane-cli insert (or check "
                              "first) with the --workdir it was extracted to");
        if (!format || !format->Extract)
            return UsageError("'" + f + "' is not a " + KindExtensions(IsExtracted) + " file");
        if (k != kind) return UsageError("all files of one extraction run must be of one kind");
    }
    const TFormat& format = *FormatOf(kind);
    const auto asksPalette = [](const TFormat& f) { return f.AsksPalette; };
    if (format.AsksPalette && args.Palette.empty())
        return UsageError(std::string(format.Noun.substr(0, format.Noun.find(" ("))) + " need --palette FILE.act");
    if (!args.Palette.empty() && !format.AsksPalette) return UsageError("--palette applies to " + KindNouns(asksPalette));
    if (!args.MinLength.empty() && !format.TakesMinLength)
        return UsageError("--min-length applies to " + KindNouns([](const TFormat& f) { return f.TakesMinLength; }));
    const auto hasTexts = [](const TFormat& f) { return f.HasTexts; };
    if ((!args.Font.empty() || !args.MaxWidth.empty()) && !format.HasTexts)
        return UsageError("--font and --max-width apply to " + KindNouns(hasTexts));
    if (!args.Font.empty()) {
        session.Context.Options.FontPath = fs::Absolute(args.Font);
        lev::ReadFontWidths(session.Context.Options.FontPath);  // a font that cannot be read fails before any file
    }
    if (args.AllowLargeFrames && !format.FrameTargets)
        return UsageError("--allow-large-frames applies to " +
                          KindNouns([](const TFormat& f) { return f.FrameTargets; }));
    fs::PrepareWorkDir(work);
    session.FileKind = kind;
    for (const auto& f : args.Files) session.JobList.push_back(fs::Absolute(f));
    return 0;
}

// The texts of the logs about to be replayed, measured in --font when given.
bool CheckLogTexts(const std::vector<std::string>& jobs, const TArgs& args, const std::string& work, bool textsAreUtf8) {
    lev::TFontWidths widths;
    lev::TTextCheckOptions options;
    options.TextsAreUtf8 = textsAreUtf8;
    options.WorkDir = work;
    options.MaxWidth = args.MaxWidth.empty() ? 0 : std::stoull(args.MaxWidth);
    if (!args.Font.empty()) {
        widths = lev::ReadFontWidths(fs::Absolute(args.Font));
        options.Font = &widths;
    }
    std::vector<std::string> logPaths;
    for (const std::string& item : jobs) logPaths.push_back(path::IsAbsolute(item) ? item : fs::Join(work, item));
    return CheckTexts(logPaths, options);
}

// The logs to replay, and their texts checked before anything is written
// (the font and the level files are only read). Returns an exit status, 0
// when the session is ready to run.
int PrepareReplay(const TArgs& args, const std::string& work, TSession& session, TConsoleSurface& surface) {
    // Checked before any list is read: a folder that cannot be used must not
    // leave relative paths to resolve elsewhere. A check makes nothing, not
    // even the folder.
    if (args.Command == "check")
        fs::CheckWorkDir(work);
    else
        fs::PrepareWorkDir(work);
    session.FileKind = kResultLogFormat.Kind;
    for (const auto& f : args.Files) {
        const TFormat* format = FormatOf(KindOfExtension(f));
        if (format && !format->Replayed)
            return UsageError("'" + f + "' is a game file, not a log: " + args.Command + " takes " +
                              KindList(IsReplayLog, ReplayNoun) + "; extract game files first");
        if (format && format->ListsLogs) {
            // A project list stands for the logs it names, one per line. A
            // blank line names no log (an editor's trailing line, a gap between
            // groups): it is skipped rather than opened as a file named "".
            session.FileKind = format->Kind;
            for (auto& line : logs::ReadProjectList(f))
                if (line.find_first_not_of(" \t") != std::string::npos) session.JobList.push_back(std::move(line));
        } else {
            session.JobList.push_back(fs::Absolute(f));
        }
    }
    if (CheckLogTexts(session.JobList, args, work, session.Context.Options.TextsAreUtf8)) return 0;
    surface.Finish();
    std::cerr << "sorvane-cli: nothing was written: replace the characters named above, or leave out "
                 "--text-encoding utf-8 if the log is saved as Windows-1252.\n";
    return 1;
}

// How the results name a stop asked for by a signal (Windows reports
// none: its Ctrl+C is the only way there).
std::string SignalCause() {
    switch (os::StopSignalNumber()) {
    case 0:
    case 2: return "interrupted (Ctrl+C)";
    case 1: return "stopped by a hang-up (SIGHUP)";
    case 15: return "stopped by a termination request (SIGTERM)";
    default: return "stopped by signal " + Num(os::StopSignalNumber());
    }
}

// Runs the prepared session; its exit status.
int Run(const std::string& command, TSession& session, TConsoleSurface& surface) {
    // Ctrl+C, SIGTERM and SIGHUP stop like the window's Stop: the run ends
    // cleanly where it is; a second one ends the process at once.
    os::StopOnInterrupt(&session.Context.Progress.StopRequested);
    struct InterruptEnd {
        ~InterruptEnd() { os::StopOnInterrupt(nullptr); }
    } interruptEnd;
    if (command == "check")
        session.Check();
    else
        session.Run();
    surface.Finish();
    // 128 + the signal's number, as a shell reports a command it ended
    // (130 for Ctrl+C, 143 for a termination request, 129 for a hang-up).
    if (session.Stopped) {
        const int signal = os::StopSignalNumber();
        return 128 + (signal != 0 ? signal : 2);  // 2: Ctrl+C
    }
    return session.Problems > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "sorvane-cli " << kVersion << "\n" << kHomepage << "\n";
        return 0;
    }
    TArgs args;
    std::size_t minTextLength = 4;
    std::string problem = ParseArgs(os::CommandLineArguments(argc, argv), args);
    if (problem.empty() && !args.Help) problem = CheckValues(args, minTextLength);
    if (!problem.empty()) return UsageError(problem);
    if (args.Help) {
        std::cout << UsageText();
        return 0;
    }
    TConsoleSurface surface;
    const std::string work = fs::Absolute(args.WorkDir);
    TConsoleDialogs dialogs(work, args.Palette.empty() ? args.Palette : fs::Absolute(args.Palette), args.Overwrite);
    TSession session(surface, dialogs);
    session.StopCause = SignalCause;
    session.Context.Options.MinTextLength = minTextLength;
    session.Context.Options.AllowLargeFrames = args.AllowLargeFrames;
    session.Context.Options.TextsAreUtf8 = IsUtf8(args.Encoding);
    session.Context.Options.MaxWidth = args.MaxWidth.empty() ? 0 : std::stoull(args.MaxWidth);
    if (const std::size_t equals = args.Relocate.find('='); equals != std::string::npos)
        session.Context.Options.Relocations.push_back({args.Relocate.substr(0, equals), args.Relocate.substr(equals + 1)});
    // A failed extraction leaves no empty working folder of its own making.
    const bool fresh = args.Command == "extract" && os::KindAt(work) == os::EntryKind::Missing;
    int status = 0;
    try {
        status = args.Command == "extract" ? PrepareExtract(args, work, session)
                                           : PrepareReplay(args, work, session, surface);
        if (status == 0) status = Run(args.Command, session, surface);
    } catch (const std::exception& e) {
        // Error, the core's one exception type, and what the library throws.
        surface.Finish();
        std::cerr << "sorvane-cli: " << e.what() << "\n";
        status = 1;
    }
    if (status != 0 && fresh) fs::RemoveEmptyFolder(work);
    return status;
}

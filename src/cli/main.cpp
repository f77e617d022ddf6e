// sorvane-cli: the window's runs without the window, for scripts and batch work.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/format_table.h"
#include "formats/log_formats.h"
#include "app/session.h"
#include "cli/console.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/os.h"
#include "formats/lev_text_check.h"
#include "formats/log_reader.h"
#include "platform/textfile.h"

using namespace sorvane;

namespace {

const char kUsageCommands[] =
    "Usage:\n"
    "  sorvane-cli extract --workdir DIR [--palette FILE.act] [--min-length N] [--overwrite] FILE...\n"
    "  sorvane-cli insert  --workdir DIR [--text-encoding utf-8] [--font FILE.tbf] LOG_OR_LST...\n"
    "  sorvane-cli check   --workdir DIR [--text-encoding utf-8] [--font FILE.tbf] LOG_OR_LST...\n"
    "  sorvane-cli --help\n"
    "\n";

const char kUsageExtract[] =
    "All files of one run are of one kind. When DIR holds files of an earlier extraction that differ from what "
    "this one would write (your edits, perhaps), nothing is extracted unless --overwrite is given. The "
    "result.log replaced is kept as result.log.1 (an older .1 becomes .2, and so on).";

const char kUsageInsert[] =
    ": packages are rebuilt into DIR, frame bitmaps, fonts and level files are rewritten in place. Texts of txh "
    "lines that look like UTF-8 are warned about; --text-encoding utf-8 converts them to the game's "
    "Windows-1252. --font FILE.tbf warns about texts wider in that font than the texts they replace, and "
    "missing glyphs. Every block is built first; files change only when all of them were built. check takes "
    "the same options.";

const char kUsageTail[] =
    "check    replays the logs like insert but changes no file: one line\n"
    "         per block says what insert would do, one per problem; exit\n"
    "         status 1 when insert would fail.\n"
    "\n"
    "DIR is created with its parents when missing (check makes nothing and\n"
    "needs it to exist); a relative DIR is taken from the current directory.\n"
    "Result lines go to standard output, progress to standard error when it\n"
    "is a terminal. On failure the error's message is printed and the exit\n"
    "status is 1; usage errors give 2; a run stopped by Ctrl+C gives 130\n"
    "(a second Ctrl+C ends it at once).\n";

// A paragraph under a command's name: words filled into lines of at most 71
// characters, the first starting with the name, the others indented to match.
std::string CommandParagraph(const std::string& name, const std::string& text) {
    const std::string indent(9, ' ');
    std::string out = (name + indent).substr(0, indent.size());
    std::size_t lineLength = indent.size();
    bool lineEmpty = true;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!lineEmpty && lineLength + 1 + word.size() > 71) {
            out += "\n" + indent;
            lineLength = indent.size();
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
        lineEmpty = false;
    }
    return out + "\n";
}

// "result logs (.log)": what insert and check take of a replayed kind.
std::string ReplayNoun(const TFormat& format) {
    return std::string(format.Singular) + "s (" + std::string(format.Extension) + ")";
}

// The usage text; the kinds each command takes come from the registrations.
std::string Usage() {
    std::string kinds;
    for (const TFormat* format : FormatTable)
        if (IsExtracted(*format)) kinds += (kinds.empty() ? "" : ", ") + std::string(format->UsageText);
    if (!kinds.empty()) kinds[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kinds[0])));
    return std::string(kUsageCommands) +
           CommandParagraph("extract", "takes game files apart into DIR and writes DIR/result.log. " + kinds + ". " +
                                           kUsageExtract) +
           CommandParagraph("insert", "replays " + KindList(IsReplayLog, ReplayNoun) + kUsageInsert) + kUsageTail;
}

int UsageError(const std::string& message) {
    std::cerr << "sorvane-cli: " << message << "\n\n" << Usage();
    return 2;
}

// The text checks of every log about to be inserted, printed as warnings
// before anything is written. Returns false when a text cannot be converted.
bool CheckTexts(const std::vector<std::string>& logPaths, const lev::TTextCheckOptions& options) {
    bool ok = true;
    for (const std::string& path : logPaths) {
        TStringList log;
        try {
            log.LoadFromFile(path);
        } catch (const Error&) {
            continue;  // the run reports it
        }
        const lev::TTextCheckReport report = lev::CheckLogTexts(log, fs::FileNamePart(path), options);
        for (const std::string& line : report.Warnings) std::cerr << "sorvane-cli: warning: " << line << "\n";
        for (const std::string& line : report.Errors) std::cerr << "sorvane-cli: " << line << "\n";
        ok = ok && report.Errors.empty();
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError("no command given");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << Usage();
        return 0;
    }
    const std::string command = args[0];
    if (command != "extract" && command != "insert" && command != "check") return UsageError("unknown command '" + command + "'");

    std::string workDir, palette, minLength, encoding, font;
    bool overwrite = false;
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--workdir" || args[i] == "--palette" || args[i] == "--min-length" ||
            args[i] == "--text-encoding" || args[i] == "--font") {
            if (i + 1 >= args.size()) return UsageError(args[i] + " needs a value");
            std::string& value = args[i] == "--workdir"         ? workDir
                                 : args[i] == "--palette"       ? palette
                                 : args[i] == "--min-length"    ? minLength
                                 : args[i] == "--text-encoding" ? encoding
                                                                : font;
            value = args[i + 1];
            ++i;
        } else if (args[i] == "--overwrite" && command == "extract") {
            overwrite = true;
        } else if (args[i] == "--help") {
            std::cout << Usage();
            return 0;
        } else if (args[i].rfind("--", 0) == 0) {
            return UsageError("unknown option '" + args[i] + "'");
        } else {
            files.push_back(args[i]);
        }
    }
    if (workDir.empty()) return UsageError("--workdir is required");
    if (files.empty()) return UsageError("no files given");
    if (command == "extract" && (!encoding.empty() || !font.empty()))
        return UsageError("--text-encoding and --font belong to insert");
    if (command == "insert" && !minLength.empty()) return UsageError("--min-length belongs to extract");
    std::size_t minTextLength = 4;
    if (!minLength.empty()) {
        const bool digits = minLength.size() <= 5 && minLength.find_first_not_of("0123456789") == std::string::npos;
        minTextLength = digits ? std::stoul(minLength) : 0;
        if (minTextLength < 1 || minTextLength > 65535)
            return UsageError("--min-length takes a number of characters from 1 to 65535");
    }
    if (!encoding.empty() && encoding != "utf-8" && encoding != "UTF-8" && encoding != "windows-1252")
        return UsageError("--text-encoding takes utf-8 (or windows-1252, the default)");

    TConsoleSurface surface;
    const std::string work = fs::Absolute(workDir);
    TConsoleDialogs dialogs(work, palette.empty() ? palette : fs::Absolute(palette), overwrite);
    TSession session(surface, dialogs);
    session.Context.Options.MinTextLength = minTextLength;
    session.Context.Options.TextsAreUtf8 = encoding == "utf-8" || encoding == "UTF-8";
    try {
        if (command == "extract") {
            TJobKind kind = KindOfExtension(files[0]);
            for (const auto& f : files) {
                const TJobKind k = KindOfExtension(f);
                const TFormat* format = FormatOf(k);
                if (!format || !format->Extract)
                    return UsageError("'" + f + "' is not a " + KindExtensions(IsExtracted) + " file");
                if (k != kind) return UsageError("all files of one extraction run must be of one kind");
            }
            const TFormat& format = *FormatOf(kind);
            if (format.AsksPalette && palette.empty())
                return UsageError(std::string(format.Noun.substr(0, format.Noun.find(" ("))) + " need --palette FILE.act");
            if (!minLength.empty() && !format.TakesMinLength)
                return UsageError("--min-length applies to " + KindNouns([](const TFormat& f) { return f.TakesMinLength; }));
            fs::PrepareWorkDir(work);
            session.FileKind = kind;
            for (const auto& f : files) session.JobList.push_back(fs::Absolute(f));
        } else {
            // Checked before any list is read: a folder that cannot be used
            // must not leave relative paths to resolve elsewhere. A check
            // makes nothing, not even the folder.
            if (command == "check")
                fs::CheckWorkDir(work);
            else
                fs::PrepareWorkDir(work);
            session.FileKind = kResultLogFormat.Kind;
            for (const auto& f : files) {
                const TFormat* format = FormatOf(KindOfExtension(f));
                if (format && !format->Replayed)
                    return UsageError("'" + f + "' is a game file, not a log: " + command + " takes " +
                                      KindList(IsReplayLog, ReplayNoun) +
                                      "; extract game files first");
                if (format && format->ListsLogs) {
                    // A project list stands for the logs it names, one per line.
                    session.FileKind = format->Kind;
                    for (auto& line : logs::ReadProjectList(f)) session.JobList.push_back(std::move(line));
                } else {
                    session.JobList.push_back(fs::Absolute(f));
                }
            }
            // Checked before anything is written: the font and the level
            // files are only read.
            lev::TFontWidths widths;
            lev::TTextCheckOptions options;
            options.TextsAreUtf8 = session.Context.Options.TextsAreUtf8;
            options.WorkDir = work;
            if (!font.empty()) {
                widths = lev::ReadFontWidths(fs::Absolute(font));
                options.Font = &widths;
            }
            std::vector<std::string> logPaths;
            for (const std::string& item : session.JobList)
                logPaths.push_back(item.starts_with('/') ? item : fs::Join(work, item));
            if (!CheckTexts(logPaths, options)) {
                surface.Finish();
                std::cerr << "sorvane-cli: nothing was written: replace the characters named above, or leave out "
                             "--text-encoding utf-8 if the log is saved as Windows-1252.\n";
                return 1;
            }
        }
        // Ctrl+C stops like the window's Stop: the run ends cleanly where it
        // is; a second Ctrl+C ends the process at once.
        os::StopOnInterrupt(&session.Context.Progress.StopRequested);
        struct InterruptEnd {
            ~InterruptEnd() { os::StopOnInterrupt(nullptr); }
        } interruptEnd;
        if (command == "check")
            session.Check();
        else
            session.Run();
        surface.Finish();
        // 130, as a shell reports a command ended by Ctrl+C.
        if (session.Stopped) return 130;
        if (session.Problems > 0) return 1;
    } catch (const Error& e) {
        surface.Finish();
        std::cerr << "sorvane-cli: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        surface.Finish();
        std::cerr << "sorvane-cli: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

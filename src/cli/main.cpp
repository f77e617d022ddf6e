// sorvane-cli: the window's runs without the window, for scripts and batch work.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/format_table.h"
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

const char kUsage[] =
    "Usage:\n"
    "  sorvane-cli extract --workdir DIR [--palette FILE.act] [--min-length N] [--overwrite] FILE...\n"
    "  sorvane-cli insert  --workdir DIR [--text-encoding utf-8] [--font FILE.tbf] LOG_OR_LST...\n"
    "  sorvane-cli check   --workdir DIR [--text-encoding utf-8] [--font FILE.tbf] LOG_OR_LST...\n"
    "  sorvane-cli --help\n"
    "\n"
    "extract  takes game files apart into DIR and writes DIR/result.log.\n"
    "         Packages (.tbv) become member files, frame bitmaps (.tbb) BMP\n"
    "         frames, fonts (.tbf) one BMP glyph sheet (give --palette),\n"
    "         level files (.lev) one txh line per text in result.log (texts\n"
    "         of at least N characters, default 4: --min-length N).\n"
    "         All files of one run are of one kind. When DIR holds files\n"
    "         of an earlier extraction that differ from what this one would\n"
    "         write (your edits, perhaps), nothing is extracted unless\n"
    "         --overwrite is given. The result.log replaced is kept as\n"
    "         result.log.1 (an older .1 becomes .2, and so on).\n"
    "insert   replays result logs (.log) and project lists of logs (.lst):\n"
    "         packages are rebuilt into DIR, frame bitmaps, fonts and level\n"
    "         files are rewritten in place. Texts of txh lines that look like\n"
    "         UTF-8 are warned about; --text-encoding utf-8 converts them to\n"
    "         the game's Windows-1252. --font FILE.tbf warns about texts wider\n"
    "         in that font than the texts they replace, and missing glyphs.\n"
    "         Every block is built first; files change only when all of\n"
    "         them were built. check takes the same options.\n"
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

// ".tbv, .tbb or .tbf": the extensions of the kinds that can be extracted.
std::string ExtractableExtensions() {
    std::vector<std::string_view> extensions;
    for (const TFormatRow& row : FormatTable)
        if (row.Extract && !row.FilterText.empty()) extensions.push_back(row.Extension);
    std::string text;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        if (i > 0) text += i + 1 == extensions.size() ? " or " : ", ";
        text += extensions[i];
    }
    return text;
}

// A file of a game format by its extension: .tbv, .tbb, .tbf or .lev.
bool KindOfGameFile(const std::string& path) {
    const std::string name = fs::FileNamePart(path);
    for (const TFormatRow& row : FormatTable) {
        if (row.FormatName.empty() || name.size() < row.Extension.size()) continue;
        std::string end = name.substr(name.size() - row.Extension.size());
        for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (end == row.Extension) return true;
    }
    return false;
}

int UsageError(const std::string& message) {
    std::cerr << "sorvane-cli: " << message << "\n\n" << kUsage;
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
        std::cout << kUsage;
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
            std::cout << kUsage;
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
    session.MinTextLength = minTextLength;
    session.TextsAreUtf8 = encoding == "utf-8" || encoding == "UTF-8";
    try {
        if (command == "extract") {
            TJobKind kind = KindOfExtension(files[0]);
            for (const auto& f : files) {
                const TJobKind k = KindOfExtension(f);
                const TFormatRow* row = FormatRowOf(k);
                if (!row || !row->Extract) return UsageError("'" + f + "' is not a " + ExtractableExtensions() + " file");
                if (k != kind) return UsageError("all files of one extraction run must be of one kind");
            }
            if (kind == jkTBF && palette.empty()) return UsageError("fonts need --palette FILE.act");
            if (!minLength.empty() && kind != jkLEV) return UsageError("--min-length applies to level files (.lev)");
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
            session.FileKind = jkLog;
            for (const auto& f : files) {
                TJobKind k = KindOfExtension(f);
                if (k != jkList && k != jkLog && (k != 0 || KindOfGameFile(f)))
                    return UsageError("'" + f + "' is a game file, not a log: " + command +
                                      " takes result logs (.log) or project lists (.lst); extract game files first");
                if (k == jkList) {
                    // A project list stands for the logs it names, one per line.
                    session.FileKind = jkList;
                    for (auto& line : logs::ReadProjectList(f)) session.JobList.push_back(std::move(line));
                } else {
                    session.JobList.push_back(fs::Absolute(f));
                }
            }
            // Checked before anything is written: the font and the level
            // files are only read.
            lev::TFontWidths widths;
            lev::TTextCheckOptions options;
            options.TextsAreUtf8 = session.TextsAreUtf8;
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
        os::StopOnInterrupt(&session.StopRequested);
        struct InterruptEnd {
            ~InterruptEnd() { os::StopOnInterrupt(nullptr); }
        } interruptEnd;
        if (command == "check")
            session.BCheckClick();
        else
            session.BProcessClick();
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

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
#include "formats/log_reader.h"

using namespace sorvane;

namespace {

const char kUsage[] =
    "Usage:\n"
    "  sorvane-cli extract --workdir DIR [--palette FILE.act] FILE...\n"
    "  sorvane-cli insert  --workdir DIR LOG_OR_LST...\n"
    "  sorvane-cli check   --workdir DIR LOG_OR_LST...\n"
    "  sorvane-cli --help\n"
    "\n"
    "extract  takes game files apart into DIR and writes DIR/result.log.\n"
    "         Packages (.tbv) become member files, frame bitmaps (.tbb) BMP\n"
    "         frames, fonts (.tbf) one BMP glyph sheet (give --palette).\n"
    "         All files of one run are of one kind.\n"
    "insert   replays result logs (.log) and project lists of logs (.lst):\n"
    "         packages are rebuilt into DIR, frame bitmaps, fonts and level\n"
    "         files are rewritten in place. Every block is built first;\n"
    "         files change only when all of them were built.\n"
    "check    replays the logs like insert but changes no file: one line\n"
    "         per block says what insert would do, one per problem; exit\n"
    "         status 1 when insert would fail.\n"
    "\n"
    "DIR is created with its parents when missing; a relative DIR is taken\n"
    "from the current directory. Result lines go to standard output, progress\n"
    "to standard error when it is a terminal. On failure the error's message\n"
    "is printed and the exit status is 1; usage errors give 2.\n";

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

    std::string workDir, palette;
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--workdir" || args[i] == "--palette") {
            if (i + 1 >= args.size()) return UsageError(args[i] + " needs a value");
            std::string& value = args[i] == "--workdir" ? workDir : palette;
            value = args[i + 1];
            ++i;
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

    TConsoleSurface surface;
    const std::string work = fs::Absolute(workDir);
    TConsoleDialogs dialogs(work, palette.empty() ? palette : fs::Absolute(palette));
    TSession session(surface, dialogs);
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
            fs::PrepareWorkDir(work);
            session.FileKind = kind;
            for (const auto& f : files) session.JobList.push_back(fs::Absolute(f));
        } else {
            // Checked before any list is read: a folder that cannot be used
            // must not leave relative paths to resolve elsewhere.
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
        }
        if (command == "check")
            session.BCheckClick();
        else
            session.BProcessClick();
        surface.Finish();
        if (session.Problems > 0 || session.Stopped) return 1;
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

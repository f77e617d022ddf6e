/*
 * Finds out whether the files a log block names are still where the log puts them, and turns a
 * moved working folder into an old and new folder pair. BlockTargets collects the paths,
 * MissingTargetsText judges them together and words the message, and RelocationBesideLog gives the
 * same finding as data. Relocated and RelocateLine apply such pairs to a path or to a whole log
 * line. Nothing is kept between calls: each answer comes from the arguments and the file system as
 * it is at that moment.
 */
#include "app/block_targets.h"

#include <optional>

#include "formats/log_reader.h"
#include "platform/fs.h"
#include "platform/text_format.h"

namespace sorvane {
namespace {

// Stops at one character, so a path that is a lone separator stays as it is and does not become
// empty, which the callers take to mean no folder.
std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && fs::IsSeparator(path.back())) path.pop_back();
    return path;
}

// A target found under the log's own folder: the path it is at, and the
// folder the log names (Old) that now lies at the log's folder (New).
struct TFoundBesideLog {
    std::string Path, Old, New;
};

// The log's folder joined with the last names of target, the fewest that
// name an existing entry.
std::optional<TFoundBesideLog> FindBesideLog(const std::string& target, const std::string& logDir) {
    // Walks the separators from the right, moving one more folder name into the tail each time.
    // For target /a/work/sub/x.bmp and log folder /b/work it tries /b/work/x.bmp (Old
    // /a/work/sub), then /b/work/sub/x.bmp (Old /a/work).
    for (std::size_t end = target.size(); end > 0; --end) {
        if (!fs::IsSeparator(target[end - 1])) continue;
        const std::string old = WithoutTrailingSeparators(target.substr(0, end - 1));
        // The log lies in the folder it names: nothing was moved.
        if (old.empty() || old == logDir) return std::nullopt;
        const std::string candidate = fs::Join(logDir, target.substr(end));
        if (fs::Exists(candidate)) return TFoundBesideLog{candidate, old, logDir};
    }
    return std::nullopt;
}

// "#Target: path" (packages, fonts) and "#Target BMP:path" (frames).
bool IsTargetLine(const std::string& line) { return line.rfind("#Target", 0) == 0; }

}  // namespace

std::string Relocated(const std::string& path, const std::vector<TRelocation>& relocations) {
    for (const TRelocation& r : relocations) {
        const std::string old = WithoutTrailingSeparators(r.Old);
        // An empty Old would match every path, so it is skipped. The comparison is exact, letter
        // case included.
        if (old.empty() || path.compare(0, old.size(), old) != 0) continue;
        // The prefix must end where a folder name ends: Old /a/work matches /a/work/x.bmp, but not
        // /a/work2/x.bmp, where the next character is 2.
        if (path.size() > old.size() && !fs::IsSeparator(path[old.size()]) && !fs::IsSeparator(old.back())) continue;
        // The rest of path brings its own separator, so New loses its trailing ones: /a/work/x.bmp
        // with New /b/ gives /b plus /x.bmp. The result is not passed through later relocations.
        return WithoutTrailingSeparators(r.New) + path.substr(old.size());
    }
    return path;
}

std::string MissingTargetsText(const std::vector<std::string>& targets, const std::string& logPath) {
    if (targets.empty()) return {};
    // Files missing from folders that are there are taken as deleted on
    // purpose: their data comes from the source, as it always has.
    for (const std::string& target : targets) {
        // One target that exists, or one folder that does, settles the whole block as not moved. A
        // target without a folder part does so too, as there is no folder to name.
        if (!target.empty() && fs::Exists(target)) return {};
        const std::string folder = WithoutTrailingSeparators(fs::FolderPart(target));
        if (folder.empty() || fs::IsDirectory(folder)) return {};
    }
    const std::string folder = WithoutTrailingSeparators(fs::FolderPart(targets.front()));
    const bool one = targets.size() == 1;
    std::string text = "The folder " + folder + " is missing: the log names " +
                       (one ? std::string("a file") : Num(targets.size()) + " files") + " in it for this block";
    std::optional<TFoundBesideLog> found;
    // Made absolute so that a log given by its bare name still has a folder to search.
    const std::string logDir = logPath.empty() ? std::string() : WithoutTrailingSeparators(fs::FolderPart(fs::Absolute(logPath)));
    for (std::size_t i = 0; i < targets.size() && !found && !logDir.empty(); ++i)
        if (!targets[i].empty()) found = FindBesideLog(targets[i], logDir);
    if (found)
        return text + ". The working folder was moved or renamed: " + (one ? "it is" : "they are") + " in " +
               WithoutTrailingSeparators(fs::FolderPart(found->Path)) + ", beside the log. Move the folder back, " +
               "or replay with --relocate " + found->Old + "=" + found->New;
    return text + ". If the working folder was moved or renamed, move it back, or replay with --relocate OLD=NEW "
                  "naming its old and new place";
}

std::optional<TRelocation> RelocationBesideLog(const std::vector<std::string>& targets, const std::string& logPath) {
    // The text is used only as a test: a relocation is offered just where the whole block counts
    // as missing. Targets are then tried in the same order, so the pair matches the one the text
    // names.
    if (logPath.empty() || MissingTargetsText(targets, logPath).empty()) return std::nullopt;
    const std::string logDir = WithoutTrailingSeparators(fs::FolderPart(fs::Absolute(logPath)));
    for (const std::string& target : targets) {
        if (target.empty()) continue;
        if (const std::optional<TFoundBesideLog> found = FindBesideLog(target, logDir))
            return TRelocation{found->Old, found->New};
    }
    return std::nullopt;
}

void RelocateLine(std::string& line, const std::vector<TRelocation>& relocations) {
    const logs::TLogLine read = logs::ClassifyLine(line);
    // Starting at the end of the line means there is no path to relocate; lines of other kinds
    // leave it there and return unchanged below.
    std::size_t start = line.size();
    if (read.Keyword == logs::TKeyword::Source) {
        // The value is the tail of the line, so its start is counted back from the end.
        start = line.size() - read.Value.size();
    } else if (IsTargetLine(line)) {
        // "#Target: path" and "#Target BMP:path": the path follows the colon.
        start = line.find(':');
        if (start == std::string::npos) return;
        ++start;
        while (start < line.size() && logs::IsBlank(line[start])) ++start;
    }
    if (start >= line.size()) return;
    const std::string path = line.substr(start);
    const std::string moved = Relocated(path, relocations);
    if (moved != path) line = line.substr(0, start) + moved;
}

std::vector<std::string> BlockTargets(TLogLines& lines, std::int64_t source) {
    std::vector<std::string> targets;
    for (std::int64_t i = source + 1;; ++i) {
        const std::string* got = lines.Get(i);
        if (!got || !IsTargetLine(*got)) break;
        const std::string& line = *got;
        // Frame lines and other target lines are parsed by different functions. The result is a
        // view, copied into targets before the next line is read.
        std::string_view path = logs::FrameLineKind(line) == logs::TFrameLine::Neither ? logs::TargetPath(line)
                                                                                      : logs::FrameTargetPath(line);
        while (!path.empty() && logs::IsBlank(path.front())) path.remove_prefix(1);
        if (path != "NULL") targets.emplace_back(path);
    }
    return targets;
}

std::vector<std::string> MissingTargets(const std::vector<std::string>& targets) {
    std::vector<std::string> missing;
    for (const std::string& target : targets)
        if (target.empty() || !fs::Exists(target)) missing.push_back(target);
    return missing;
}

}  // namespace sorvane

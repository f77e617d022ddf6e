/*
 * Two checks that refuse an extraction by throwing, before its working folder is prepared.
 * CheckSourceNames needs only the job list, so the session calls it before asking for a folder;
 * CheckLoggablePaths also needs the folder chosen there, so it comes after that dialog.
 */
#include "app/source_names.h"

#include <map>

#include "app/format_table.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace sorvane {

namespace {

// One file whatever the spelling of its path: the same text, the same
// absolute path, or the same file on disk.
bool SameSource(const std::string& a, const std::string& b) {
    if (a == b || fs::Absolute(a) == fs::Absolute(b)) return true;
    // With an error code, a path that cannot be looked up does not throw here; the two then count
    // as different files.
    std::error_code ec;
    return std::filesystem::equivalent(fs::Native(a), fs::Native(b), ec) && !ec;
}

bool HoldsLineBreak(const std::string& path) {
    // The length 3 is needed: without it the string would end at the zero byte, and only the two
    // line breaks would be searched for.
    return path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The path with its line breaks and zero bytes shown as escapes.
std::string Shown(const std::string& path) {
    std::string shown;
    for (const char c : path) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return shown;
}

void CheckLoggable(const std::string& path, const char* what) {
    if (HoldsLineBreak(path))
        ThrowInvalid(std::string(what) + " \"" + Shown(path) +
                     "\" holds a line break or a zero byte, which the result log "
                     "cannot hold. Rename it first.");
}

}  // namespace

std::string OutputNameOf(TJobKind kind, const std::string& path) {
    const TFormat* format = FormatOf(kind);
    return format && format->OutputName ? format->OutputName(path) : std::string();
}

void CheckSourceNames(TJobKind kind, const std::vector<std::string>& items) {
    std::map<std::string, const std::string*> seen;  // output name -> first item with it
    for (const std::string& item : items) {
        const std::string name = OutputNameOf(kind, item);
        if (name.empty()) continue;
        // A name already present keeps its first item, so a later clash is reported against that
        // one. The stored pointers stay good because items is not changed during the loop.
        const auto [at, added] = seen.emplace(name, &item);
        if (added || SameSource(*at->second, item)) continue;
        ThrowInvalid("Two sources would write the same outputs: " + *at->second + " and " + item +
                     " (the outputs of both are named after \"" + name +
                     "\"). Extract them in separate runs or rename one.");
    }
}

void CheckLoggablePaths(TJobKind kind, const std::vector<std::string>& items, const std::string& workDir) {
    if (IsReplayed(kind)) return;
    for (const std::string& item : items) CheckLoggable(item, "The source");
    CheckLoggable(workDir, "The working directory");
}

}  // namespace sorvane

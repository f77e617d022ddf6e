#include "app/run_end.h"

#include <string_view>
#include <utility>
#include <vector>

#include "app/format_table.h"
#include "formats/earlier_work.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/line_store.h"
#include "platform/os.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {

std::vector<std::string> FindEarlierWork(const TRunOptions& options, TJobKind kind,
                                         const std::vector<std::string>& items) {
    const TFormat* format = FormatOf(kind);
    std::vector<std::string> found;
    if (!format || !format->FindEarlierWork) return found;
    for (const std::string& item : items) {
        std::vector<std::string> more = format->FindEarlierWork(options, item);
        found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return found;
}

std::string EarlierWorkText(const std::vector<std::string>& files) {
    const bool one = files.size() == 1;
    return (one ? std::string("1 file") : Num(files.size()) + " files") + " from an earlier extraction " +
           (one ? "differs" : "differ") + " from what this one would write, so " + (one ? "it" : "they") +
           " may hold edits: " + FirstFew(files);
}

bool KeepOldLog(const std::string& path, const TOpenFolder* folder) {
    // In a held folder, names are plain names in it; else paths.
    const bool held = folder && folder->IsOpen();
    const std::string name = held ? fs::FileNamePart(path) : path;
    auto kindAt = [&](const std::string& n) { return held ? os::KindAtIn(folder->Handle(), n) : os::KindAt(n); };
    if (kindAt(name) != os::EntryKind::File) return false;
    auto numbered = [&](int n) { return path + "." + Num(n); };
    auto numberedName = [&](int n) { return name + "." + Num(n); };
    int unused = 1;
    while (kindAt(numberedName(unused)) != os::EntryKind::Missing) ++unused;
    // Moved up from the top, so no kept log is ever written over.
    for (int n = unused - 1; n >= 1; --n) {
        std::string why;
        const bool moved = held ? os::RenameEntryIn(folder->Handle(), numberedName(n), numberedName(n + 1), &why)
                                : os::RenameEntry(numbered(n), numbered(n + 1), &why);
        if (!moved) ThrowCannotCreate(numbered(n + 1), "the kept log " + numbered(n) + " cannot be renamed: " + why);
    }
    // A copy, not a rename: the log stays in place until its replacement is
    // committed, so a run that fails or is killed leaves it as it was.
    // It streams through a fixed buffer: a log of millions of lines takes no
    // more memory than a short one.
    // A held folder is the current one (the run entered it): its log is
    // read by name from there, not by a path that may lead elsewhere now.
    TFileStream old(held ? name : path, TFileStream::Mode::Read);
    std::unique_ptr<TReplacementFile> kept =
        held ? std::make_unique<TReplacementFile>(*folder, numberedName(1), numbered(1))
             : std::make_unique<TReplacementFile>(numbered(1), TReplacementFile::Kind::Output);
    TReplacementFile& copy = *kept;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    while (old.Position() < old.Size()) {
        const std::size_t got = old.ReadSome(buffer.data(), buffer.size());
        if (got == 0) ThrowStreamRead(path + ": the file ended at " + Num(old.Position()) + " while being copied");
        copy.Stream().Write(buffer.data(), got);
    }
    copy.Commit();
    return true;
}

namespace {

// The path of a target line ("#Target: p", "#Target BMP:p"); "" for none.
std::string_view TargetOf(std::string_view line) {
    if (!line.starts_with("#Target")) return {};
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view path = line.substr(colon + 1);
    while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
    return path == "NULL" ? std::string_view() : path;
}

// The folder part of a path, without the separators that end it.
std::string_view FolderOf(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && !fs::IsSeparator(path[end - 1])) --end;
    // "w//name" names a file in w itself.
    while (end > 0 && fs::IsSeparator(path[end - 1])) --end;
    return path.substr(0, end);
}

}  // namespace

std::vector<std::string> ExtractionSummary(const std::string& workDir, const TLineStore& logLines,
                                           const std::string& logPath, bool keptOld,
                                           const std::vector<std::string>& alsoWritten) {
    // Folders in the order first written to, with their file counts.
    std::vector<std::pair<std::string, std::size_t>> folders;
    std::size_t total = 0;
    std::size_t last = 0;  // the folder of the previous file: most files share it
    const auto count = [&](std::string_view target) {
        std::string_view folder = FolderOf(target);
        if (folder == workDir)
            folder = ".";
        else if (folder.size() > workDir.size() && folder.starts_with(workDir) && folder[workDir.size()] == fs::kSep)
            folder.remove_prefix(workDir.size() + 1);
        ++total;
        if (last < folders.size() && folders[last].first == folder) {
            ++folders[last].second;
            return;
        }
        last = 0;
        while (last < folders.size() && folders[last].first != folder) ++last;
        if (last == folders.size())
            folders.emplace_back(folder, 1);
        else
            ++folders[last].second;
    };
    for (std::size_t i = 0; i < logLines.Count(); ++i) {
        const std::string_view target = TargetOf(logLines.Get(i));
        if (!target.empty()) count(target);
    }
    for (const std::string& file : alsoWritten) count(file);
    std::vector<std::string> lines;
    if (total == 0)
        lines.push_back("No file written to the working folder " + workDir + " but the log.");
    else
        lines.push_back(Num(total) + (total == 1 ? " file" : " files") + " written to the working folder " + workDir +
                        ":");
    for (const auto& [name, n] : folders)
        lines.push_back("  " + (name == "." ? std::string("the working folder itself") : name + fs::kSep) + ": " +
                        Num(n) + (n == 1 ? " file" : " files"));
    lines.push_back("The log to put them back: " + logPath +
                    (keptOld ? " (the log it replaced is kept as " + fs::FileNamePart(logPath) + ".1)" : ""));
    return lines;
}

}  // namespace sorvane

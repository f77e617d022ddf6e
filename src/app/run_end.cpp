#include "app/run_end.h"

#include <utility>
#include <vector>

#include "app/format_table.h"
#include "formats/earlier_work.h"
#include "platform/error.h"
#include "platform/fs.h"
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
std::string TargetOf(const std::string& line) {
    if (line.rfind("#Target", 0) != 0) return {};
    const auto colon = line.find(':');
    if (colon == std::string::npos) return {};
    std::string path = line.substr(colon + 1);
    while (!path.empty() && path.front() == ' ') path.erase(0, 1);
    return path == "NULL" ? std::string() : path;
}

}  // namespace

std::vector<std::string> ExtractionSummary(const std::string& workDir, const std::vector<std::string>& logLines,
                                           const std::string& logPath, bool keptOld,
                                           const std::vector<std::string>& alsoWritten) {
    // Folders in the order first written to, with their file counts.
    std::vector<std::pair<std::string, std::size_t>> folders;
    std::size_t total = 0;
    const auto count = [&](const std::string& target) {
        std::string folder = fs::FolderPart(target);
        // "w//name" names a file in w itself.
        while (!folder.empty() && fs::IsSeparator(folder.back())) folder.pop_back();
        const std::string prefix = workDir + fs::kSep;
        if (folder == workDir) folder = ".";
        else if (folder.rfind(prefix, 0) == 0) folder = folder.substr(prefix.size());
        ++total;
        bool counted = false;
        for (auto& [name, n] : folders)
            if (name == folder) {
                ++n;
                counted = true;
            }
        if (!counted) folders.emplace_back(folder, 1);
    };
    for (const std::string& line : logLines) {
        const std::string target = TargetOf(line);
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

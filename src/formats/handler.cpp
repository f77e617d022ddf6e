/*
 * Gives format handlers their shared services: fetching a block's target lines, reporting
 * progress, gathering the lines of result.log and holding finished files back. An inserter writes
 * into what NewReplacement returns and passes it to Finish, which commits it at once or queues it
 * in pending_. Later blocks see that queue through HasPending and ReadPending, and CommitPending
 * empties it. A stop request surfaces as a Stopped error from Pump, which Refuse rethrows even
 * during a check.
 */
#include "formats/handler.h"

#include <algorithm>
#include <filesystem>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/os.h"
#include "platform/text_format.h"

namespace sorvane {
namespace {

// One file under two names (a link, a relative path) is one target.
bool SameTarget(const TReplacementFile& file, const std::string& path) {
    if (file.Target() == path) return true;
    // Only an existing regular file is opened to compare identity; anything else matches by its
    // text alone.
    if (os::KindAt(file.Target()) != os::EntryKind::File) return false;
    try {
        return TFileStream(file.Target(), TFileStream::Mode::Read).IsSameFileAs(path);
    } catch (const Error&) {
        // A target that cannot be opened counts as a different file, so the caller's search goes
        // on.
        return false;
    }
}

// Whether a later block's source names the file at target: the same text,
// or one existing file under two names.
bool NamesSameFile(const std::string& source, const std::string& target) {
    if (source == target) return true;
    std::error_code ec;
    // This overload reports a missing file through ec rather than throwing, so names that cannot
    // be compared count as different.
    return std::filesystem::equivalent(fs::Native(source), fs::Native(target), ec) && !ec;
}

}  // namespace

const std::string& TargetLine(const TInsertJob& job, std::int64_t i, std::int64_t needed, const char* unit,
                              const std::function<std::string()>& what) {
    const std::int64_t at = job.First + i;
    if (const std::string* line = job.Lines.Get(at)) return *line;
    const std::int64_t count = job.Lines.Count();
    const std::string log = job.LogPath.empty() ? std::string("the log") : job.LogPath;
    const std::string source = fs::FileNamePart(job.SourcePath);
    throw Error("A #Target line is missing: " + log + " ends at line " + Num(count) + ", before the line for " +
                    what() + " of " + source + ". Extract " + source +
                    " again for a whole log, or add the missing lines",
                "the block of " + source + " needs " + Num(needed) + " #Target line" + (needed == 1 ? "" : "s") +
                    " (one per " + unit + ") from line " + Num(job.First + 1) + " on; the log has " +
                    Num(count - std::min(count, job.First)));
}

void TProgressReporter::Pump() {
    Surface.Pump();
    // Tested after pumping, so a request raised during that call is seen at once. The flag is not
    // cleared here.
    if (StopRequested.load()) throw Error(TErrorKind::Stopped, "Stopped", "at the user's request");
}

void TProgressReporter::BeginItem(const std::string& status, int max) {
    Surface.SetCurrentMessage(status);
    Surface.SetProgress(0);
    Surface.SetProgressMax(max);
    Pump();
}

TResultLines::~TResultLines() = default;

std::vector<std::string> TResultLines::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(lines_.Count());
    for (std::size_t i = 0; i < lines_.Count(); ++i) lines.emplace_back(lines_.Get(i));
    return lines;
}

std::string_view TResultLines::Get(std::int64_t i) const {
    if (i < 0 || static_cast<std::uint64_t>(i) >= lines_.Count())
        ThrowListIndex(i, "the list holds " + Num(lines_.Count()) + " lines");
    return lines_.Get(static_cast<std::size_t>(i));
}

void TResultLines::Clear() {
    lines_.Clear();
    spool_.reset();
}

TLineSpool& TResultLines::Spool() {
    // The spool is made once; each later call only opens a new segment at the current held count.
    // With 5 lines held, what is spooled next lands between the fifth and the sixth.
    if (!spool_) {
        const std::string& workDir = options_.WorkDir;
        const std::string beside = fs::Join(workDir.empty() ? "." : workDir, "result.log");
        spool_ = options_.WorkFolder ? std::make_unique<TLineSpool>(*options_.WorkFolder, "result.log", beside)
                                     : std::make_unique<TLineSpool>(beside);
    }
    spool_->BeginSegment(lines_.Count());
    return *spool_;
}

void TResultLines::CutTo(std::size_t count) {
    lines_.CutTo(count);
    if (spool_) spool_->CutTo(count);
}

void TResultLines::Save(const std::string& path) {
    // Made in the held working folder when path names a file directly in it.
    const bool inFolder = options_.WorkFolder && fs::FolderPart(path) == fs::FolderPart(fs::Join(options_.WorkDir, "x"));
    std::unique_ptr<TReplacementFile> file =
        inFolder ? std::make_unique<TReplacementFile>(*options_.WorkFolder, fs::FileNamePart(path), path)
                 : std::make_unique<TReplacementFile>(path, TReplacementFile::Kind::Output);
    if (spool_)
        spool_->WriteMerged(lines_, file->Stream());
    else
        lines_.Write(file->Stream(), 0, lines_.Count());
    file->Commit();
}

std::unique_ptr<TReplacementFile> TOutputs::NewReplacement(const std::string& target, TReplacementFile::Kind kind) {
    if (!Checking) return std::make_unique<TReplacementFile>(target, kind);
    // For sources a, b, a with one block begun, target a matches at index 2 and is built for real;
    // once all three have begun, nothing is left to scan and the bytes are only counted.
    for (std::size_t k = SourcesBegun; k < RunSources.size(); ++k) {
        if (!NamesSameFile(RunSources[k], target)) continue;
        auto file = std::make_unique<TReplacementFile>(target, kind);
        file->SkipEarlyWriteBack();
        return file;
    }
    return TReplacementFile::CountingOnly(target, kind);
}

void TOutputs::Finish(std::unique_ptr<TReplacementFile> file) {
    if (!Staged && !Checking) {
        file->Commit();
        return;
    }
    // Keeps one entry per target, placed by its latest finish: finishing a, b, a leaves b, a.
    std::erase_if(pending_, [&](const auto& p) { return SameTarget(*p, file->Target()); });
    pending_.push_back(std::move(file));
}

bool TOutputs::HasPending(const std::string& target) const {
    return std::any_of(pending_.begin(), pending_.end(), [&](const auto& p) { return SameTarget(*p, target); });
}

std::unique_ptr<TFileStream> TOutputs::ReadPending(const std::string& target) {
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
        if (SameTarget(**it, target)) return (*it)->ReadBack();
    return nullptr;
}

void TOutputs::Refuse() {
    try {
        // Rethrown to sort the current exception by type; with none being handled, this would
        // terminate the program. Exceptions other than Error pass straight through.
        throw;
    } catch (const Error& e) {
        if (!Checking || e.Kind() == TErrorKind::Stopped) throw;
        Problems.push_back(e.what());
    }
}

void TOutputs::CommitPending() {
    // Committed files leave the list one by one, so an error part-way
    // discards only the ones not yet in place.
    while (!pending_.empty()) {
        // Commit must precede the erase, which destroys the file object. If it throws, the entry
        // is still at the front of the queue.
        pending_.front()->Commit();
        pending_.erase(pending_.begin());
    }
}

}  // namespace sorvane

#include "formats/tbv.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "formats/earlier_work.h"
#include "formats/log_reader.h"
#include "formats/handler.h"
#include "formats/safe_name.h"
#include "formats/tbv_reader.h"
#include "formats/tbv_writer.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/parallel_files.h"
#include "platform/text_format.h"

namespace sorvane {
namespace tbv {
namespace {

// Upper case in Windows-1252, the code page of the game's names.
char UpperCase(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
    switch (u) {
    case 0x9A: return static_cast<char>(0x8A);
    case 0x9C: return static_cast<char>(0x8C);
    case 0x9E: return static_cast<char>(0x8E);
    case 0xFF: return static_cast<char>(0x9F);
    default: return c;
    }
}

}  // namespace

std::string MemberExtension(const std::string& name) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    if (ext.find_first_of("\\:/") != std::string::npos) return {};
    for (char& c : ext) c = UpperCase(c);
    return ext;
}

std::string BaseName(const std::string& packageName) {
    const auto dot = packageName.find('.');
    return dot == std::string::npos ? std::string() : packageName.substr(0, dot);
}

}  // namespace tbv

namespace {

using namespace tbv;

// The name a member is written under: base + "_" + its name made safe, so
// that no name reaches outside its folder, in the folder of its extension.
struct TMemberPlace {
    std::string Folder;
    std::string FileName;
    bool Renamed;  // the name had to change to be a file name on every system
};

TMemberPlace MemberPlace(const std::string& workDir, const std::string& base, const std::string& member) {
    // The whole file name is made safe, so that a device name or a dot at its
    // end is judged where it matters; the folder is the safe extension.
    const TSafeName file = MakeSafeFileName(base + "_" + member);
    const TSafeName folder = MakeSafeFileName(MemberExtension(SafeFileName(member)));
    return {fs::Join(workDir, folder.Name), file.Name, file.Changed || folder.Changed};
}

// Writes members out: the folder of each extension made once per item and
// held open while its files are made, each file made with one exclusive
// opening at its own name, and "REP<n>_" put in front when that name is
// taken (a file, folder or link lies there). Every folder is opened from the
// held-open working folder without following links, and every file made by
// name in its held-open folder, so a link put at a folder's path during the
// run leads nothing outside. Small members are made on worker threads
// (TParallelFiles), with the outcome of making them one after another.
class TMemberWriter {
public:
    // made(index, member name, path) is called for each member once its
    // file is whole, in order.
    using TMade = std::function<void(std::uint32_t, const std::string&, const std::string&)>;
    TMemberWriter(std::string workDir, std::string base, TMade made)
        // "/.": a working folder the user named by a link is still entered.
        : workDir_(std::move(workDir)), base_(std::move(base)), work_(workDir_ + fs::kSep + "."),
          report_(std::move(made)),
          files_([this](const TParallelFiles::TFile& file) { report_(file.Index, file.Label, file.Path); },
                 [this](TParallelFiles::TFile& file) { MakeAtRepName(file); }) {}

    // Writes member `index`, or hands it to the workers.
    void Write(TStream& package, const TMemberRecord& member, std::uint32_t index) {
        SetPlace(member.Name);
        std::unique_ptr<TOpenFolder> transient;
        const TOpenFolder& folder = Folder(folderName_, folderPath_, &transient);
        const bool plainName = fileName_.find(fs::kSep) == std::string::npos;
        if (plainName && folder.IsOpen() && !transient && member.Size <= TParallelFiles::kMaxBytes) {
            TParallelFiles::TFile& file = files_.Next();
            file.Folder = &folder;
            file.Name = fileName_;
            file.Path = path_;
            file.Label = member.Name;
            file.Index = index;
            file.Bytes.resize(member.Size);
            package.Seek(member.DataOffset);
            if (member.Size > 0) package.Read(file.Bytes.data(), member.Size);
            files_.Add();
            return;
        }
        files_.Settle();
        std::unique_ptr<TNewFile> out = plainName ? (folder.IsOpen() ? TNewFile::CreateExclusiveIn(folder, fileName_, path_)
                                                                     : TNewFile::CreateIn(folder, fileName_, path_))
                                                  : TNewFile::CreateExclusive(path_);
        std::string path = path_;
        if (!out)
            out = OpenRepFile(folder, fileName_, path_, &path, [&](const std::string& repPath) {
                return DiffersFromStream(repPath, package, member.DataOffset, member.Size);
            });
        // A member that could not be written whole is removed, so no torn file remains.
        package.Seek(member.DataOffset);
        out->Stream().CopyFrom(package, member.Size, TCopyWrites::Direct);
        out->Finish();
        report_(index, member.Name, path);
    }

    // Waits until every member handed over is written and reported; raises
    // the first failure.
    void Settle() { files_.Settle(); }

    std::vector<std::string> RepNames;
    std::vector<std::string> SafeNames;  // "name as file name" of each member renamed

private:
    // A file at a REP name whose bytes differ from the member's (an edit) is
    // passed over for the next number; anything else there (the same bytes,
    // a link) is replaced by a new file, never written through. `ownPath`
    // is the member's own path; *path is set to the REP file's.
    std::unique_ptr<TNewFile> OpenRepFile(const TOpenFolder& folder, const std::string& fileName,
                                          const std::string& ownPath, std::string* path,
                                          const std::function<bool(const std::string&)>& differs) {
        const std::string folderPath = ownPath.substr(0, ownPath.size() - fileName.size());
        for (;;) {
            if (repeat_ >= kMaxRepeats)
                ThrowCannotCreate(ownPath, "the names REP0_ to REP" + Num(kMaxRepeats - 1) + "_" + fileName +
                                               " all hold other files; extract into another --workdir");
            const std::string repName = "REP" + Num(repeat_++) + "_" + fileName;
            const std::string repPath = folderPath + repName;
            if (differs(repPath)) continue;
            *path = repPath;
            RepNames.push_back(repName);
            return TNewFile::CreateIn(folder, repName, repPath);
        }
    }

    // A member handed to the workers whose own name was taken, made at a REP
    // name from the bytes it holds.
    void MakeAtRepName(TParallelFiles::TFile& file) {
        std::string path;
        const std::unique_ptr<TNewFile> out = OpenRepFile(
            *file.Folder, file.Name, file.Path, &path,
            [&](const std::string& repPath) { return DiffersFromBytes(repPath, file.Bytes); });
        if (!file.Bytes.empty()) out->Stream().WriteThrough(file.Bytes.data(), file.Bytes.size());
        out->Finish();
        file.Path = path;
    }

    // The member's place as MemberPlace gives it, built in buffers kept from
    // member to member: a package of many members makes no strings for each.
    void SetPlace(const std::string& member) {
        joined_.assign(base_).append("_").append(member);
        const bool fileChanged = MakeSafeFileName(joined_, &fileName_);
        MakeSafeFileName(member, &safeMember_);
        const bool folderChanged = MakeSafeFileName(MemberExtension(safeMember_), &folderName_);
        // A member without an extension lies in the working folder itself.
        folderPath_.assign(workDir_);
        if (!folderName_.empty()) folderPath_.append(1, fs::kSep).append(folderName_);
        path_.assign(folderPath_).append(1, fs::kSep).append(fileName_);
        if (fileChanged || folderChanged) SafeNames.push_back(member + " as " + fileName_);
    }

    // Made on first use; held open unless many are open already (a package
    // of countless extensions must not run out of handles): past that, the
    // folder is opened for each member from the held working folder.
    const TOpenFolder& Folder(const std::string& ext, const std::string& path,
                              std::unique_ptr<TOpenFolder>* transient) {
        if (ext.empty()) return work_;
        if (last_ && lastExt_ == ext) return *last_;
        auto found = folders_.find(ext);
        if (found != folders_.end()) {
            lastExt_ = ext;
            last_ = found->second.get();
            return *last_;
        }
        if (made_.insert(ext).second) fs::MakeOutputFolder(path);
        auto folder = std::make_unique<TOpenFolder>(work_, ext);
        if (folders_.size() >= kMaxHeldFolders) {
            *transient = std::move(folder);
            return **transient;
        }
        return *folders_.emplace(ext, std::move(folder)).first->second;
    }

    static constexpr std::size_t kMaxHeldFolders = 256;
    static constexpr int kMaxRepeats = 100000;
    std::string workDir_;
    std::string base_;
    TOpenFolder work_;
    std::map<std::string, std::unique_ptr<TOpenFolder>> folders_;
    std::set<std::string> made_;
    // The folder of the member before: most members share theirs.
    std::string lastExt_;
    const TOpenFolder* last_ = nullptr;
    int repeat_ = 0;
    std::string joined_, fileName_, safeMember_, folderName_, folderPath_, path_;
    TMade report_;
    // Last: its workers end, and its unreported files go, before the folders close.
    TParallelFiles files_;
};

// One line for the members that went to "REP" names: how many, which, and
// that the files at their own names are not the ones the new log names.
std::string RepLine(const std::string& packageName, const std::vector<std::string>& names) {
    const std::string count = names.size() == 1 ? "1 member" : Num(names.size()) + " members";
    return count + " of " + packageName + " went to new names (" + FirstFew(names) +
           ") because their names were taken; the earlier files stay as they were and are not in the new "
           "result.log.";
}

// One line for the members whose names had to change to be file names.
std::string SafeNamesLine(const std::string& packageName, const std::vector<std::string>& names) {
    const std::string count = names.size() == 1 ? "1 member" : Num(names.size()) + " members";
    return count + " of " + packageName + " went to changed file names (" + FirstFew(names) + ") because " +
           kSafeNameReason + "; the rebuild takes them from there.";
}

}  // namespace

void ExtractTBV(const TExtractJob& job) {
    const std::string& path = job.Path;
    TProgressReporter& progress = job.Progress;
    TFileStream package(path, TFileStream::Mode::Read);
    TPackageReader reader(package, path);
    const std::string packageName = fs::FileNamePart(path);
    const std::string base = BaseName(packageName);
    const std::uint16_t count = reader.Count();
    // The texts shown for each member are built in the same buffers each time.
    std::string status, result, counter;
    TMemberWriter writer(job.Options.WorkDir, base,
                         [&](std::uint32_t i, const std::string& name, const std::string& memberPath) {
                             progress.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
                             result.assign(name).append(" extracted.");
                             progress.Surface.AddResult(result);
                             counter.clear();
                             AppendNum(counter, i);
                             AppendNum(counter.append(" of "), count);
                             progress.Surface.SetExtracted(counter);
                             job.Lines.Add("#Target: ", memberPath);
                         });

    progress.BeginItem("Processing " + packageName + "...");
    for (std::uint32_t i = 0; i < count; ++i) {
        try {
            const TMemberRecord member = reader.Member(i);
            status.assign("Extracting ").append(member.Name).append(" from ").append(packageName).append("...");
            progress.Surface.SetCurrentMessage(status);
            progress.Pump();
            writer.Write(package, member, i);
        } catch (...) {
            // The members before this one are written whole and reported, as
            // when each is written before the next is read.
            writer.Settle();
            throw;
        }
    }
    writer.Settle();
    progress.Pump();
    if (!writer.SafeNames.empty()) progress.Surface.AddResult(SafeNamesLine(packageName, writer.SafeNames));
    if (!writer.RepNames.empty()) progress.Surface.AddResult(RepLine(packageName, writer.RepNames));
}

std::vector<std::string> FindEarlierTBV(const TRunOptions& options, const std::string& path) {
    std::vector<std::string> found;
    // A working directory without folders holds no member files.
    TFolderNames names;
    if (names.Empty(options.WorkDir)) return found;
    TFileStream package(path, TFileStream::Mode::Read);
    TPackageReader reader(package, path);
    const std::string base = BaseName(fs::FileNamePart(path));
    // The names the extraction would take, REP names included (a file that
    // bears one is replaced), followed as it would follow them.
    std::set<std::string> written;
    int repeat = 0;
    for (std::uint32_t i = 0; i < reader.Count(); ++i) {
        const TMemberRecord member = reader.Member(i);
        const TMemberPlace place = MemberPlace(options.WorkDir, base, member.Name);
        const std::string ownPath = fs::Join(place.Folder, place.FileName);
        const bool taken = written.count(ownPath) > 0 || names.Has(place.Folder, place.FileName);
        // Each file is compared once, with the first member that meets it.
        if (written.insert(ownPath).second && taken &&
            DiffersFromStream(ownPath, package, member.DataOffset, member.Size))
            found.push_back(ownPath);
        if (!taken) continue;
        const std::string repName = "REP" + Num(repeat++) + "_" + place.FileName;
        const std::string repPath = fs::Join(place.Folder, repName);
        if (written.insert(repPath).second && names.Has(place.Folder, repName) &&
            DiffersFromStream(repPath, package, member.DataOffset, member.Size))
            found.push_back(repPath);
    }
    return found;
}


// ---- rebuild ----

namespace {

std::string TargetPathOf(const std::string& line) { return std::string(logs::TargetPath(line)); }

// With the working directory in the source's own folder the output would
// replace the package while its members are still to be read.
void CheckOutputPath(const TFileStream& source, const std::string& path) {
    if (source.IsSameFileAs(path))
        ThrowCannotCreate(path, "it is the source package itself, which is open for reading");
    if (fs::IsDirectory(path)) ThrowCannotCreate(path, "a folder of that name is in the way");
}

// Member i of the rebuilt package: its name field from the source record,
// its data from the target file when one exists there, else from the source.
// Only the bytes used are read: a member taken from its file costs its
// record's 28 bytes, not its data. Counts what it did in `count`.
struct TMemberCount {
    std::uint32_t fromFiles = 0;
    std::uint32_t newSize = 0;  // of those, the ones whose size differs from the source's
    std::vector<std::string> missing;  // the targets not there
};

// Returns whether the member's data comes from its file. readsData: the
// member files' bytes are wanted (not for a check, which only counts them):
// their first bytes are read as they are opened.
bool RebuildMember(TPackageReader& reader, TStream& source, std::uint32_t i, const std::string& target,
                   bool readsData, TPackageWriter& writer, TMemberCount& count) {
    const std::uint32_t tag = reader.Entry(i).Tag;
    if (const auto replacement = TFileStream::OpenToReadOnce(target, readsData)) {
        if (replacement->Size() > 0xFFFFFFFFu)
            ThrowInvalid("The rebuilt package cannot hold the member file " + target + ": " +
                         Num(replacement->Size()) + " does not fit in 32 bits");
        const TMemberRecord head = reader.RecordHead(i, false);
        const auto size = static_cast<std::uint32_t>(replacement->Size());
        writer.AddMember(tag, head.NameField, size, *replacement);
        ++count.fromFiles;
        if (size != head.Size) ++count.newSize;
        return true;
    }
    count.missing.push_back(target);
    const TMemberRecord head = reader.RecordHead(i);
    reader.CheckData(i, head);
    source.Seek(head.DataOffset);
    writer.AddMember(tag, head.NameField, head.Size, source);
    return false;
}

}  // namespace

TInsertResult InsertTBV(const TInsertJob& job) {
    const std::string& path = job.Target;
    TProgressReporter& progress = job.Progress;
    TFileStream& source = job.Source;
    CheckOutputPath(source, path);
    // Two packages of one name would both go to path, the second silently
    // replacing the first: the replay is refused before anything is written.
    if (job.Outputs.HasPending(path))
        ThrowInvalid(fs::FileNamePart(path) + " is rebuilt twice by this replay (an earlier block already built " +
                     path + "); the second would replace the first. Replay the two packages' logs in separate "
                     "runs, each with its own --workdir");
    // Checked before any output exists.
    TPackageReader reader(source, source.Path());
    const std::uint16_t count = reader.Count();

    // Built apart and put in place only when complete: a failed rebuild
    // leaves no half package, and an older one at path stays as it was.
    auto output = job.Outputs.NewReplacement(path, TReplacementFile::Kind::Output);
    progress.BeginItem((job.Outputs.Checking ? "Checking " : "Processing ") + fs::FileNamePart(path) + "...");
    TPackageWriter writer(output->Stream(), reader.Header(), reader.HeaderLength());

    std::int64_t line = job.First;
    TMemberCount done;
    const bool readsData = dynamic_cast<TCountingStream*>(&output->Stream()) == nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string target = TargetPathOf(TargetLine(job, line - job.First, count, "member", [&] {
            return "member " + Num(std::uint64_t{i} + 1) + " (" + reader.Member(i).Name + ")";
        }));
        // What the package will hold; it is built when the whole replay was.
        std::string what;
        try {
            what = RebuildMember(reader, source, i, target, readsData, writer, done)
                       ? "from its file."
                       : "from the source package (no file).";
        } catch (const Error&) {
            // A check names every member that cannot go in.
            job.Outputs.Refuse();
            what = "refused.";
        }
        progress.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        const std::string name = fs::FileNamePart(target);
        progress.Surface.AddResult((name.empty() ? "Member " + Num(i) : name) + ": " + what);
        ++line;
        progress.Pump();
    }
    TInsertResult result;
    result.LinesUsed = line - job.First;
    if (!job.Outputs.Problems.empty()) return result;  // a check: the block would be refused
    writer.Finish();
    result.Note = "members: " + Num(done.fromFiles) + " of " + Num(count) + " from files (" + Num(done.newSize) +
                  " of a new size); package " + Num(source.Size()) + " -> " + Num(output->Stream().Size()) + " bytes";
    result.Built.push_back(path);
    result.Missing = std::move(done.missing);
    job.Outputs.Finish(std::move(output));
    return result;
}

}  // namespace sorvane

namespace sorvane {
namespace {

std::string PackageOutputName(const std::string& path) { return tbv::BaseName(fs::FileNamePart(path)); }

}  // namespace

const TFormat kTbvFormat{
    .Kind = jkTBV,
    .Extension = ".tbv",
    .FormatName = "TBV",
    .Noun = "packages (.tbv)",
    .Singular = "package",
    .FilterText = "Sierra packages (*.tbv)",
    .UsageText = "packages (.tbv) become member files",
    .Extract = ExtractTBV,
    .Insert = InsertTBV,
    .FindEarlierWork = FindEarlierTBV,
    .ReplaceText = "members whose names are taken go to REP names (the files there stay, but the new result.log "
                   "does not name them)",
    .OutputName = PackageOutputName,
    .PassesOverLineAfterBlock = true,
    .BuildsInWorkDir = true,
};

}  // namespace sorvane

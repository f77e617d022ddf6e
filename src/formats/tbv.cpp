#include "formats/tbv.h"

#include "formats/log_reader.h"
#include "formats/run_context.h"
#include "formats/safe_name.h"
#include "formats/tbv_reader.h"
#include "formats/tbv_writer.h"
#include "platform/error.h"
#include "platform/fs.h"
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

// Where a member is written: the folder of its extension (made when missing),
// base + "_" + name, with "REP<n>_" in front when that name is taken. The
// member name is made safe first, so no name reaches outside its folder.
std::string PlaceMember(const std::string& workDir, const std::string& base, const std::string& member,
                        int& repeat) {
    const std::string safeName = SafeFileName(member);
    const std::string folder = fs::Join(workDir, MemberExtension(safeName));
    fs::MakeOutputFolder(folder);
    std::string fileName = base + "_" + safeName;
    if (fs::Exists(fs::Join(folder, fileName))) {
        fileName = "REP" + std::to_string(repeat) + "_" + fileName;
        ++repeat;
    }
    return fs::Join(folder, fileName);
}

// A member that could not be written whole is removed, so no torn file remains.
void CopyOut(TStream& package, const TMemberRecord& member, const std::string& memberPath) {
    TNewFile out(memberPath);
    package.Seek(member.DataOffset);
    out.Stream().CopyFrom(package, member.Size);
    out.Finish();
}

}  // namespace

void ExtractTBV(TRunContext& s, const std::string& path) {
    TFileStream package(path, TFileStream::Mode::Read);
    TPackageReader reader(package, path);
    const std::string packageName = fs::FileNamePart(path);
    const std::string base = BaseName(packageName);
    const std::uint16_t count = reader.Count();
    int repeat = 0;

    s.BeginItem("Processing " + packageName + "...");
    for (std::uint32_t i = 0; i < count; ++i) {
        const TMemberRecord member = reader.Member(i);
        s.Surface.SetCurrentMessage("Extracting " + member.Name + " from " + packageName + "...");
        s.Pump();

        const std::string memberPath = PlaceMember(s.WorkDir, base, member.Name, repeat);
        CopyOut(package, member, memberPath);

        s.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        s.Surface.AddResult(member.Name + " extracted.");
        s.Surface.SetExtracted(std::to_string(i) + " of " + std::to_string(count));
        s.Pump();
        s.ResultLog.Add("#Target: " + memberPath);
    }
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

// Member i of the rebuilt package: its name field from the source, its data
// from the target file when one exists there, else from the source.
// Returns whether the member's data came from a file.
bool RebuildMember(TPackageReader& reader, TStream& source, std::uint32_t i, const TMemberRecord& head,
                   const std::string& target, TPackageWriter& writer) {
    const std::uint32_t tag = reader.Entry(i).Tag;
    if (fs::Exists(target)) {
        TFileStream replacement(target, TFileStream::Mode::Read);
        if (replacement.Size() > 0xFFFFFFFFu)
            ThrowInvalid("The rebuilt package cannot hold the member file " + target + ": " +
                         Num(replacement.Size()) + " does not fit in 32 bits");
        writer.AddMember(tag, head.NameField, static_cast<std::uint32_t>(replacement.Size()), replacement);
        return true;
    } else {
        reader.CheckData(i, head);
        source.Seek(head.DataOffset);
        writer.AddMember(tag, head.NameField, head.Size, source);
        return false;
    }
}

}  // namespace

int InsertTBV(TRunContext& s, const std::string& path, int first) {
    if (!s.SourceStream) ThrowInvalid("No source package is open for " + path);
    TFileStream& source = *s.SourceStream;
    CheckOutputPath(source, path);
    // Checked before any output exists.
    TPackageReader reader(source, source.Path());
    const std::uint16_t count = reader.Count();

    // Built apart and put in place only when complete: a failed rebuild
    // leaves no half package, and an older one at path stays as it was.
    auto output = s.NewReplacement(path, TReplacementFile::Kind::Output);
    s.BeginItem("Processing " + fs::FileNamePart(path) + "...");
    TPackageWriter writer(output->Stream(), reader.Header(), reader.HeaderLength());

    std::int64_t line = first;
    std::uint32_t fromFiles = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TMemberRecord head = reader.RecordHead(i);
        const std::string target = TargetPathOf(s.LogLines.Get(line));
        if (RebuildMember(reader, source, i, head, target, writer)) ++fromFiles;
        s.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        s.Surface.AddResult(fs::FileNamePart(target) + " inserted.");
        ++line;
        s.Pump();
    }
    s.BlockNote = "members: " + Num(fromFiles) + " of " + Num(count) + " from files; package " + Num(source.Size()) +
                  " -> " + Num(output->Stream().Size()) + " bytes";
    s.Finish(std::move(output));
    return static_cast<int>(line);
}

}  // namespace sorvane

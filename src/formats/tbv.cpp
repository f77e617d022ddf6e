#include <cstring>
#include <vector>

#include "formats/run_context.h"
#include "formats/tbv.h"
#include "platform/byteorder.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace sorvane {
namespace tbv {

std::string MemberName(const char (&field)[kNameSize]) {
    std::size_t n = 0;
    while (n < kNameSize && field[n] != '\0') ++n;
    return std::string(field, n);
}

std::string SafeMemberName(const std::string& name) {
    std::string safe = name;
    for (char& c : safe) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) c = '_';
    }
    return safe;
}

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

// The member count, after making sure the package can hold it and its
// directory: a short package is refused before anything is written.
std::uint16_t ReadMemberCount(TStream& package, const std::string& name) {
    using namespace tbv;
    if (package.Size() < kCountOffset + 2)
        ThrowStreamRead(name + ": " + std::to_string(package.Size()) +
                        " bytes cannot hold the member count at offset 11");
    package.Seek(kCountOffset);
    const std::uint16_t count = package.ReadU16();
    const std::uint64_t directoryEnd = kDirectoryOffset + kEntrySize * count;
    if (package.Size() < directoryEnd)
        ThrowStreamRead(name + ": the directory of " + std::to_string(count) + " members ends at offset " +
                        std::to_string(directoryEnd) + ", the file has " + std::to_string(package.Size()) +
                        " bytes");
    return count;
}

// Refuses a member whose data would reach past the end of the package.
void CheckMemberData(const TStream& package, const std::string& name, std::uint32_t index,
                     const std::string& member, std::uint32_t size) {
    if (size > package.Remaining())
        ThrowStreamRead(name + ": member " + std::to_string(index) + " (" + member + ") claims " +
                        std::to_string(size) + " bytes at offset " + std::to_string(package.Position()) +
                        ", the file has " + std::to_string(package.Remaining()) + " after it");
}

}  // namespace

void ExtractTBV(TRunContext& s, const std::string& path) {
    using namespace tbv;
    TFileStream package(path, TFileStream::Mode::Read);
    int repeat = 0;
    const std::string packageName = fs::FileNamePart(path);
    const std::string base = BaseName(packageName);

    const std::uint16_t count = ReadMemberCount(package, path);

    s.BeginItem("Processing " + packageName + "...");

    // The directory (at most 512 KiB) is read in one go, so the reads of the
    // records that follow run sequentially through the file's read cache.
    std::vector<std::uint8_t> directory(kEntrySize * count);
    package.Seek(kDirectoryOffset);
    package.Read(directory.data(), directory.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        // Bytes 0-3 of an entry are its Tag, which only the rebuild carries along.
        const std::uint32_t recordOffset = LoadU32(directory.data() + kEntrySize * i + 4);

        package.Seek(recordOffset);
        char field[kNameSize];
        package.Read(field, kNameSize);
        const std::uint32_t size = package.ReadU32();
        const std::string name = MemberName(field);
        CheckMemberData(package, path, i, name, size);

        s.Surface.SetCurrentMessage("Extracting " + name + " from " + packageName + "...");
        s.Surface.Pump();

        const std::string safeName = SafeMemberName(name);
        const std::string ext = MemberExtension(safeName);
        const std::string folder = fs::Join(s.WorkDir, ext);
        if (!fs::Exists(folder)) fs::CreateDir(folder);
        std::string fileName = base + "_" + safeName;
        if (fs::Exists(fs::Join(folder, fileName))) {
            fileName = "REP" + std::to_string(repeat) + "_" + fileName;
            ++repeat;
        }
        const std::string memberPath = fs::Join(folder, fileName);

        TFileStream member(memberPath, TFileStream::Mode::Create);
        member.CopyFrom(package, size);
        member.Close();

        s.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        s.Surface.AddResult(name + " extracted.");
        s.Surface.SetExtracted(std::to_string(i) + " of " + std::to_string(count));
        s.Surface.Pump();
        s.ResultLog.Add("#Target: " + memberPath);
    }
}


// ---- rebuild ----

namespace {

// The path a package target line names: the line without its first 9
// characters ("#Target: "), which are not compared.
std::string TargetPathOf(const std::string& line) {
    constexpr std::size_t kPrefix = 9;
    return line.size() > kPrefix ? line.substr(kPrefix) : std::string();
}

// Offsets and sizes are 32-bit in the package; a rebuild that would need more
// is refused rather than written with wrapped values.
std::uint32_t Fits32(std::uint64_t value, const std::string& what) {
    if (value > 0xFFFFFFFFu)
        ThrowInvalid("The rebuilt package cannot hold " + what + ": " + std::to_string(value) +
                     " does not fit in 32 bits");
    return static_cast<std::uint32_t>(value);
}

}  // namespace

int InsertTBV(TRunContext& s, const std::string& path, int first) {
    using namespace tbv;
    if (!s.SourceStream) ThrowInvalid("No source package is open for " + path);
    TFileStream& source = *s.SourceStream;
    const std::string& sourceName = source.Path();

    // With the working directory in the source's own folder the output would
    // replace the package while its members are still to be read.
    if (source.IsSameFileAs(path))
        ThrowCannotCreate(path, "it is the source package itself, which is open for reading");
    if (fs::IsDirectory(path)) ThrowCannotCreate(path, "a folder of that name is in the way");

    // Checked before any output exists.
    const std::uint16_t count = ReadMemberCount(source, sourceName);
    const std::uint64_t directoryEnd = kDirectoryOffset + kEntrySize * count;

    // Built apart and put in place only when complete: a failed rebuild
    // leaves no half package, and an older one at path stays as it was.
    TReplacementFile output(path);
    TFileStream& out = output.Stream();

    s.BeginItem("Processing " + fs::FileNamePart(path) + "...");
    // The header and directory are read once. The new directory is built in
    // that copy and written when every record offset is known, so the output
    // is written front to back and the source read once.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(directoryEnd));
    source.Seek(0);
    source.Read(head.data(), head.size());
    out.Write(head.data(), head.size());

    std::int64_t line = first;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Bytes 0-3 of an entry are its Tag, carried along unchanged.
        std::uint8_t* entry = head.data() + kDirectoryOffset + kEntrySize * i;
        const std::uint32_t recordOffset = LoadU32(entry + 4);

        if (std::uint64_t{recordOffset} + kNameSize + 4 > source.Size())
            ThrowStreamRead(sourceName + ": the record of member " + std::to_string(i) + " at offset " +
                            std::to_string(recordOffset) + " reaches past the end of the file (" +
                            std::to_string(source.Size()) + " bytes)");
        const std::uint32_t newOffset = Fits32(out.Position(), "a record offset");
        StoreU32(entry + 4, newOffset);

        const std::string target = TargetPathOf(s.LogLines.Get(line));
        const bool fromFile = fs::Exists(target);
        // The record's name and size. When the data comes from a file, no
        // more of the source than these 28 bytes is read.
        std::uint8_t record[kNameSize + 4];
        source.Seek(recordOffset);
        if (fromFile)
            source.ReadUncached(record, sizeof record);
        else
            source.Read(record, sizeof record);
        out.Write(record, kNameSize);

        if (fromFile) {
            TFileStream replacement(target, TFileStream::Mode::Read);
            out.WriteU32(Fits32(replacement.Size(), "the member file " + target));
            out.CopyFrom(replacement, replacement.Size());
        } else {
            const std::uint32_t size = LoadU32(record + kNameSize);
            char field[kNameSize];
            std::memcpy(field, record, kNameSize);
            CheckMemberData(source, sourceName, i, MemberName(field), size);
            out.WriteU32(size);
            out.CopyFrom(source, size);
        }

        s.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        s.Surface.AddResult(fs::FileNamePart(target) + " inserted.");
        ++line;
        s.Surface.Pump();
    }
    out.Seek(kDirectoryOffset);
    out.Write(head.data() + kDirectoryOffset, static_cast<std::size_t>(kEntrySize * count));
    output.Commit();
    return static_cast<int>(line);
}

}  // namespace sorvane

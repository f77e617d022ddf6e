#include "app/session.h"
#include "formats/tbv.h"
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

void ExtractTBV(TSession& s, const std::string& path) {
    using namespace tbv;
    TFileStream package(path, TFileStream::Mode::Read);
    int repeat = 0;
    const std::string packageName = fs::FileNamePart(path);
    const std::string base = BaseName(packageName);

    // A package too short for its count or directory is refused before any
    // member is written.
    if (package.Size() < kCountOffset + 2)
        ThrowStreamRead(path + ": " + std::to_string(package.Size()) +
                        " bytes cannot hold the member count at offset 11");
    package.Seek(kCountOffset);
    const std::uint16_t count = package.ReadU16();
    const std::uint64_t directoryEnd = kDirectoryOffset + kEntrySize * count;
    if (package.Size() < directoryEnd)
        ThrowStreamRead(path + ": the directory of " + std::to_string(count) + " members ends at offset " +
                        std::to_string(directoryEnd) + ", the file has " + std::to_string(package.Size()) +
                        " bytes");

    s.Surface.SetCurrentMessage("Processing " + packageName + "...");
    s.Surface.SetProgress(0);
    s.Surface.SetProgressMax(100);

    std::uint64_t entryPos = kDirectoryOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
        package.Seek(entryPos);
        package.ReadU32();  // Tag: carried along by the rebuild, not used here
        const std::uint32_t recordOffset = package.ReadU32();
        entryPos = package.Position();

        package.Seek(recordOffset);
        char field[kNameSize];
        package.Read(field, kNameSize);
        const std::uint32_t size = package.ReadU32();
        const std::string name = MemberName(field);
        if (size > package.Remaining())
            ThrowStreamRead(path + ": member " + std::to_string(i) + " (" + name + ") claims " +
                            std::to_string(size) + " bytes at offset " + std::to_string(package.Position()) +
                            ", the file has " + std::to_string(package.Remaining()) + " after it");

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


int InsertTBV(TSession&, const std::string& path, int) {
    ThrowInvalid("Rebuilding packages is not available yet: " + path);
}

}  // namespace sorvane

#include "formats/earlier_work.h"

#include <algorithm>
#include <cstring>

#include "platform/error.h"
#include "platform/os.h"
#include "platform/text_format.h"

namespace sorvane {

const std::set<std::string>& TFolderNames::Names(const std::string& folder) {
    auto it = folders_.find(folder);
    if (it != folders_.end()) return it->second;
    std::vector<std::string> names;
    os::ListFolder(folder, &names);
    return folders_.emplace(folder, std::set<std::string>(names.begin(), names.end())).first->second;
}

bool TFolderNames::Has(const std::string& folder, const std::string& name) { return Names(folder).count(name) > 0; }

bool TFolderNames::Empty(const std::string& folder) { return Names(folder).empty(); }

namespace {

constexpr std::size_t kCompareChunk = 64 * 1024;

// The file at path opened for comparing; nullptr when no regular file lies
// there (a folder or link is not earlier work of ours) or it cannot be read.
std::unique_ptr<TFileStream> OpenEarlier(const std::string& path) {
    if (os::KindAt(path) != os::EntryKind::File) return nullptr;
    try {
        return std::make_unique<TFileStream>(path, TFileStream::Mode::Read);
    } catch (const Error&) {
        // Unreadable: it will be written over or beside as before; treating
        // it as an edit would block every run on a file no one can open.
        return nullptr;
    }
}

}  // namespace

bool DiffersFromStream(const std::string& path, TStream& source, std::uint64_t offset, std::uint64_t size) {
    std::unique_ptr<TFileStream> earlier = OpenEarlier(path);
    if (!earlier) return false;
    if (earlier->Size() != size) return true;
    std::vector<std::uint8_t> a(kCompareChunk), b(kCompareChunk);
    source.Seek(offset);
    for (std::uint64_t done = 0; done < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunk, size - done));
        earlier->Read(a.data(), n);
        source.Read(b.data(), n);
        if (std::memcmp(a.data(), b.data(), n) != 0) return true;
        done += n;
    }
    return false;
}

bool DiffersFromBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<TFileStream> earlier = OpenEarlier(path);
    if (!earlier) return false;
    if (earlier->Size() != bytes.size()) return true;
    std::vector<std::uint8_t> a(bytes.size());
    earlier->Read(a.data(), a.size());
    return a != bytes;
}

std::string FirstFew(const std::vector<std::string>& paths, std::size_t shown) {
    std::string text;
    const std::size_t n = std::min(shown, paths.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text += (i + 1 == n && paths.size() == n) ? " and " : ", ";
        text += paths[i];
    }
    if (paths.size() > n) text += " and " + Num(paths.size() - n) + " more";
    return text;
}

}  // namespace sorvane

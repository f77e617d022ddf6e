// The package reader on any bytes: a model or "Stream read error", never a
// crash or a huge allocation. Whatever it accepts can be extracted (every
// member's data lies inside the input), and a package written from its model
// reads back equal, with the records back to back after the directory.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formats/tbv_reader.h"
#include "formats/tbv_writer.h"
#include "platform/error.h"
#include "platform/stream.h"

using namespace sorvane;

namespace {

// Members may share one record, so a small input can describe a large
// package; rebuilding more than this would only slow the target down.
constexpr std::uint64_t kMaxRebuilt = 1 << 20;

[[noreturn]] void Fail(const char* what, std::uint64_t i) {
    std::fprintf(stderr, "%s (member %llu)\n", what, static_cast<unsigned long long>(i));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    tbv::TPackage package;
    try {
        package = tbv::ReadPackage(in, "fuzz.tbv");
    } catch (const Error&) {
        return 0;
    }
    if (package.Directory.size() != package.Members.size()) Fail("directory and members differ", 0);
    std::uint64_t total = tbv::kDirectoryOffset + tbv::kEntrySize * package.Members.size();
    for (std::size_t i = 0; i < package.Members.size(); ++i) {
        const tbv::TMemberRecord& m = package.Members[i];
        if (m.DataOffset != std::uint64_t{package.Directory[i].RecordOffset} + tbv::kRecordHeadSize)
            Fail("data does not follow the record head", i);
        if (m.DataOffset > size || m.Size > size - m.DataOffset) Fail("member data outside the input", i);
        if (m.Name.size() > tbv::kNameSize) Fail("name longer than its field", i);
        total += tbv::kRecordHeadSize + m.Size;
    }
    if (total > kMaxRebuilt) return 0;

    TMemoryStream out;
    tbv::TPackageWriter writer(out, package.Header);
    for (std::size_t i = 0; i < package.Members.size(); ++i) {
        const tbv::TMemberRecord& m = package.Members[i];
        in.Seek(m.DataOffset);
        writer.AddMember(package.Directory[i].Tag, m.NameField, m.Size, in);
    }
    writer.Finish();
    if (out.Size() != total) Fail("rebuilt package has the wrong size", 0);

    const tbv::TPackage again = tbv::ReadPackage(out, "rebuilt.tbv");
    if (again.Header != package.Header) Fail("header changed", 0);
    if (again.Members.size() != package.Members.size()) Fail("member count changed", 0);
    std::uint64_t expectedOffset = tbv::kDirectoryOffset + tbv::kEntrySize * package.Members.size();
    for (std::size_t i = 0; i < package.Members.size(); ++i) {
        const tbv::TMemberRecord& a = package.Members[i];
        const tbv::TMemberRecord& b = again.Members[i];
        if (again.Directory[i].Tag != package.Directory[i].Tag) Fail("tag changed", i);
        if (again.Directory[i].RecordOffset != expectedOffset) Fail("record not back to back", i);
        if (b.NameField != a.NameField || b.Name != a.Name || b.Size != a.Size) Fail("record changed", i);
        if (!std::equal(data + a.DataOffset, data + a.DataOffset + a.Size, out.Data() + b.DataOffset))
            Fail("data changed", i);
        expectedOffset += tbv::kRecordHeadSize + a.Size;
    }
    return 0;
}

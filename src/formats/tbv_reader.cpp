/*
 * Loads a package's header and directory when the reader is built, then turns directory entries
 * into member records one index at a time. RecordHead follows an entry's offset to the name field
 * and size, CheckData holds that size against the bytes left in the file, and Member does both.
 * ReadPackage runs this path over the whole directory. Reads move the position of the caller's
 * stream, so seek to DataOffset before copying a member's data.
 */
#include "formats/tbv_reader.h"

#include <algorithm>

#include "platform/byteorder.h"
#include "platform/error.h"
#include "formats/text_sniff.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane::tbv {

std::string MemberName(const TNameField& field) {
    // The bound is tested before the byte, so a field without a zero byte gives 24 characters and
    // nothing behind it is read.
    std::size_t n = 0;
    while (n < kNameSize && field[n] != '\0') ++n;
    return std::string(field.data(), n);
}

TPackageReader::TPackageReader(TStream& package, std::string name) : package_(package), name_(std::move(name)) {
    const std::uint64_t size = package_.Size();
    // RefuseTextFile can throw its own error first; if it returns, the same test below throws the
    // general one.
    if (size < kCountOffset + 2) RefuseTextFile(package_, name_, "package");
    if (size < kCountOffset + 2)
        ThrowStreamRead(name_ + ": " + Num(size) + " bytes cannot hold the member count at offset 11");
    // Read apart: the bytes around it are read with the directory below.
    std::uint8_t countBytes[2];
    package_.Seek(kCountOffset);
    package_.ReadApart(countBytes, sizeof countBytes);
    const std::uint16_t count = LoadU16(countBytes);
    // An empty package needs no directory, however short its header.
    const std::uint64_t directoryEnd =
        count == 0 ? std::min<std::uint64_t>(size, kDirectoryOffset) : kDirectoryOffset + kEntrySize * count;
    // An empty package of 20 bytes gives 20 here; one with 3 members has its directory end at 41 +
    // 24 = 65 and gives 41.
    headerLength_ = static_cast<std::size_t>(std::min<std::uint64_t>(directoryEnd, kDirectoryOffset));
    if (size < directoryEnd) RefuseTextFile(package_, name_, "package");
    if (size < directoryEnd)
        ThrowStreamRead(name_ + ": the directory of " + Num(count) + " members ends at offset " + Num(directoryEnd) +
                        ", the file has " + Num(size) + " bytes");

    // Header and directory (at most 512 KiB) in one read of exactly their
    // bytes; the records are read afterwards, forward, as they are wanted.
    std::vector<std::uint8_t> bytes(directoryEnd);
    package_.Seek(0);
    package_.ReadApart(bytes.data(), bytes.size());
    // With a short header the rest of header_ keeps its zeros.
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(headerLength_), header_.begin());
    directory_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes.data() + kDirectoryOffset + kEntrySize * i;
        directory_[i] = {LoadU32(entry), LoadU32(entry + 4)};
    }
}

TMemberRecord TPackageReader::RecordHead(std::uint32_t i, bool dataFollows) {
    const std::uint32_t offset = Entry(i).RecordOffset;
    // The sum is 64-bit, so an offset close to 4 GiB cannot wrap round and pass.
    if (offset + kRecordHeadSize > package_.Size())
        ThrowStreamRead(name_ + ": the record of member " + Num(i) + " at offset " + Num(offset) +
                        " reaches past the end of the file (" + Num(package_.Size()) + " bytes)");
    TMemberRecord record;
    std::uint8_t head[kRecordHeadSize];
    package_.Seek(offset);
    // Records at 1000 and 5000 lie 4000 apart, within 16384, so they count as close. The order
    // test comes first because the unsigned difference would wrap for a next record lying earlier
    // in the file.
    const bool nextClose = i + 1 < directory_.size() && directory_[i + 1].RecordOffset > offset &&
                           directory_[i + 1].RecordOffset - offset <= kCloseRecords;
    if (dataFollows || nextClose)
        package_.Read(head, sizeof head);
    else
        package_.ReadApart(head, sizeof head);
    std::copy_n(head, kNameSize, reinterpret_cast<std::uint8_t*>(record.NameField.data()));
    record.Size = LoadU32(head + kNameSize);
    record.Name = MemberName(record.NameField);
    record.DataOffset = offset + kRecordHeadSize;
    return record;
}

void TPackageReader::CheckData(std::uint32_t i, const TMemberRecord& record) const {
    // In a file of 100 bytes, a record at 60 has its data at 88 and 12 bytes after it: a size of
    // 12 passes, 13 is refused.
    const std::uint64_t after = package_.Size() - record.DataOffset;  // the head lies inside
    if (record.Size > after)
        ThrowStreamRead(name_ + ": member " + Num(i) + " (" + record.Name + ") claims " + Num(record.Size) +
                        " bytes at offset " + Num(record.DataOffset) + ", the file has " + Num(after) +
                        " after it");
}

TMemberRecord TPackageReader::Member(std::uint32_t i) {
    TMemberRecord record = RecordHead(i);
    CheckData(i, record);
    return record;
}

// One bad record throws out of the loop, so no partial model is returned. Members hold sizes and
// offsets, not the data itself.
TPackage ReadPackage(TStream& package, const std::string& name) {
    TPackageReader reader(package, name);
    TPackage model;
    model.Header = reader.Header();
    model.Directory.reserve(reader.Count());
    model.Members.reserve(reader.Count());
    for (std::uint32_t i = 0; i < reader.Count(); ++i) {
        model.Directory.push_back(reader.Entry(i));
        model.Members.push_back(reader.Member(i));
    }
    return model;
}

}  // namespace sorvane::tbv

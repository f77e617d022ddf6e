// Reading a package (.tbv): the header and directory up front, each member's
// record on demand. Everything read is checked against the package's size;
// nothing is written and nothing is reported.
//
//   0    11  header bytes (not interpreted)   11  2  member count
//   13   28  header bytes (not interpreted)   41  8 x count directory
//   directory entry: 4-byte Tag (carried along), 4-byte record offset
//   record: 24-byte name field (zero-ended unless full), 4-byte size, data
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvane {

class TStream;

namespace tbv {

inline constexpr std::uint64_t kCountOffset = 11;
inline constexpr std::uint64_t kDirectoryOffset = 41;
inline constexpr std::uint64_t kEntrySize = 8;
inline constexpr std::size_t kNameSize = 24;
inline constexpr std::uint64_t kRecordHeadSize = kNameSize + 4;
// How close behind a record head the next one must begin for a head read to
// fill the read cache (a quarter of it: a read then brings several heads).
inline constexpr std::uint64_t kCloseRecords = 16 * 1024;

using THeader = std::array<std::uint8_t, kDirectoryOffset>;
using TNameField = std::array<char, kNameSize>;

struct TDirectoryEntry {
    std::uint32_t Tag = 0;
    std::uint32_t RecordOffset = 0;
};

struct TMemberRecord {
    TNameField NameField{};  // as stored, bytes after the zero byte included
    std::string Name;        // up to the first zero byte
    std::uint32_t Size = 0;
    std::uint64_t DataOffset = 0;  // the first data byte, right after the size
};

// The member name of a 24-byte name field: up to its first zero byte.
std::string MemberName(const TNameField& field);

class TPackageReader {
public:
    // Reads the header and the directory. "Stream read error" naming the
    // package when it cannot hold its count or its directory.
    TPackageReader(TStream& package, std::string name);

    std::uint16_t Count() const { return static_cast<std::uint16_t>(directory_.size()); }
    const THeader& Header() const { return header_; }
    // 41, or less for an empty package that ends inside its header.
    std::size_t HeaderLength() const { return headerLength_; }
    const TDirectoryEntry& Entry(std::uint32_t i) const { return directory_.at(i); }

    // The name field and size of member i, its record checked to lie within
    // the package; the data is not checked. When the data is not read next
    // (dataFollows false), only the record's 28 bytes are read, unless the
    // next record begins close behind (small members): then the read cache
    // is filled, so the heads of small members cost one read per cache
    // window rather than one each, and the data of a big one is never read.
    TMemberRecord RecordHead(std::uint32_t i, bool dataFollows = true);
    // Refuses a record whose data reaches past the end of the package.
    void CheckData(std::uint32_t i, const TMemberRecord& record) const;
    // The record head with its data checked: a member that can be copied out.
    TMemberRecord Member(std::uint32_t i);

private:
    TStream& package_;
    std::string name_;
    THeader header_{};
    std::size_t headerLength_ = kDirectoryOffset;
    std::vector<TDirectoryEntry> directory_;
};

// A whole package as read: every record read and checked.
struct TPackage {
    THeader Header{};
    std::vector<TDirectoryEntry> Directory;
    std::vector<TMemberRecord> Members;
};

TPackage ReadPackage(TStream& package, const std::string& name);

}  // namespace tbv
}  // namespace sorvane

// Writing a package (.tbv): the header as given, then the members' records
// back to back in directory order right after the directory, each directory
// entry keeping its Tag and naming its record's new offset.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/tbv_reader.h"

namespace sorvane {

class TStream;

namespace tbv {

class TPackageWriter {
public:
    // Writes the header (its member count included) and room for the
    // directory at the start of out.
    TPackageWriter(TStream& out, const THeader& header, std::size_t headerLength = kDirectoryOffset);

    // Appends the next member's record: the name field as given, the size,
    // then exactly `size` bytes copied from data's position. Offsets past
    // 4 GiB are refused rather than written wrapped.
    void AddMember(std::uint32_t tag, const TNameField& nameField, std::uint32_t size, TStream& data);

    // Writes the directory entries of the members added. Until then they are
    // held here: written once, the directory's page is not dirtied again for
    // every member while the records stream out behind it.
    void Finish();

    std::uint32_t Added() const { return added_; }
    std::uint16_t Count() const { return count_; }

private:
    TStream& out_;
    std::uint16_t count_;
    std::uint32_t added_ = 0;
    std::vector<std::uint8_t> directory_;
};

}  // namespace tbv
}  // namespace sorvane

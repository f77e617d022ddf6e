/*
 * Streams a package out in one forward pass and goes back once for the directory. The constructor
 * empties the output and reserves zeroed entries, AddMember appends a record and notes its offset
 * in memory, and Finish writes the entries over the zeros. Call Finish after the last AddMember.
 */
#include "formats/tbv_writer.h"

#include <algorithm>
#include <vector>

#include "platform/byteorder.h"
#include "platform/error.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane::tbv {

TPackageWriter::TPackageWriter(TStream& out, const THeader& header, std::size_t headerLength)
    : out_(out), count_(LoadU16(header.data() + kCountOffset)) {
    out_.SetSize(0);
    out_.Seek(0);
    out_.Write(header.data(), std::min(headerLength, header.size()));
    directory_.assign(kEntrySize * count_, 0);
    out_.Write(directory_.data(), directory_.size());
}

void TPackageWriter::AddMember(std::uint32_t tag, const TNameField& nameField, std::uint32_t size, TStream& data) {
    if (added_ >= count_)
        ThrowInvalid("The rebuilt package has room for " + Num(count_) + " members, not more");
    // The end of the output is the next offset: with 2 members the first record begins at 41 + 16
    // = 57.
    const std::uint64_t recordOffset = out_.Size();
    if (recordOffset > 0xFFFFFFFFu)
        ThrowInvalid("The rebuilt package cannot hold a record offset: " + Num(recordOffset) +
                     " does not fit in 32 bits");
    out_.Seek(recordOffset);
    out_.Write(nameField.data(), nameField.size());
    out_.WriteU32(size);
    out_.CopyFrom(data, size);

    // Filled in after the copy, so a copy that throws leaves the entry and added_ untouched.
    std::uint8_t* entry = directory_.data() + kEntrySize * added_;
    StoreU32(entry, tag);
    StoreU32(entry + 4, static_cast<std::uint32_t>(recordOffset));
    ++added_;
}

void TPackageWriter::Finish() {
    const std::uint64_t end = out_.Size();
    out_.Seek(kDirectoryOffset);
    out_.Write(directory_.data(), directory_.size());
    out_.Seek(end);
}

}  // namespace sorvane::tbv

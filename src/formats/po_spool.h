// Records of two byte strings kept in a nameless temporary file instead of
// memory, written one after the other through a fixed buffer and read back
// by position through a window: a PO file's txh lines and their names wait
// here until every entry is known and their order can be made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"

namespace sorvane::po {

class TRecordSpool {
public:
    // The temporary file is made in the folder of besideFile.
    explicit TRecordSpool(const std::string& besideFile);
    ~TRecordSpool();
    TRecordSpool(const TRecordSpool&) = delete;
    TRecordSpool& operator=(const TRecordSpool&) = delete;

    // Appends a record; returns its position.
    std::uint64_t Add(std::string_view a, std::string_view b);
    // The record at a position Add returned; the views are valid until the
    // next Add or Get. Reads in ascending positions go through the file once.
    void Get(std::uint64_t at, std::string_view* a, std::string_view* b);

private:
    void Put(const void* bytes, std::size_t n);
    void Flush();
    void ReadWindow(std::uint64_t at, std::size_t n);

    std::string where_;  // for messages
    os::TempFile temp_;
    std::vector<char> out_;
    std::size_t outUsed_ = 0;
    std::uint64_t flushed_ = 0;  // bytes in the file; the buffer's follow them
    std::vector<char> window_;
    std::uint64_t windowAt_ = 0;
    std::size_t windowLength_ = 0;
};

}  // namespace sorvane::po

// Lines of a text file held in a nameless temporary file instead of memory,
// so that a block of millions of lines (a level file's txh lines) streams
// through a fixed buffer. The spool keeps segments, each anchored between
// two lines of an in-memory list; writing the file merges both in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_store.h"
#include "platform/os.h"
#include "platform/stream.h"

namespace sorvane {

class TLineSpool {
public:
    // The temporary file is made in the folder of `besideFile` (the file the
    // lines end up in, so it takes the same disk). It has no name where the
    // system allows, else a hidden one; either way it is gone when the spool
    // is destroyed, and a nameless one also when the process is killed.
    explicit TLineSpool(const std::string& besideFile);
    // The same in a folder held open, beside the file `name` there;
    // `besideFile` names it in messages.
    TLineSpool(const TOpenFolder& folder, const std::string& name, const std::string& besideFile);
    ~TLineSpool();
    TLineSpool(const TLineSpool&) = delete;
    TLineSpool& operator=(const TLineSpool&) = delete;

    // Starts a segment that goes right before line `anchor` of the list (the
    // list's count when the segment follows its lines so far).
    void BeginSegment(std::size_t anchor);
    // Appends one line, made of `head` and `text`, ended by CR LF, to the
    // current segment.
    void Add(std::string_view head, std::string_view text);
    // The list was cut back to `count` lines: the segments anchored after
    // them are dropped.
    void CutTo(std::size_t count);
    bool Empty() const { return segments_.empty(); }
    // Writes the list's lines, each ended by CR LF, with the segments at
    // their places.
    void WriteMerged(const std::vector<std::string>& lines, TStream& out);
    void WriteMerged(const TLineStore& lines, TStream& out);

private:
    // WriteMerged for `count` lines, of which writeLines(from, to) writes a run.
    template <class WriteLines>
    void Merge(std::size_t count, WriteLines writeLines, TStream& out);
    void Put(std::string_view bytes);
    void Flush();

    struct TSegment {
        std::size_t Anchor = 0;
        std::uint64_t Begin = 0, End = 0;  // bytes in the temporary file
    };
    std::string where_;  // for messages
    os::TempFile temp_;
    std::vector<TSegment> segments_;
    std::vector<char> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t written_ = 0;  // bytes in the temporary file
};

}  // namespace sorvane

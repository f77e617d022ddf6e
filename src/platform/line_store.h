// Lines of text kept back to back in large blocks, each followed by CR LF as
// in the file they end up in: adding a line allocates nothing but a new block
// now and then, no line is moved when more come, and writing them out takes
// one write per block. A run of many thousand members collects its result.log
// lines here at a few bytes over their length each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class TStream;

class TLineStore {
public:
    std::size_t Count() const { return refs_.size(); }
    bool Empty() const { return refs_.empty(); }
    // Adds one line made of the parts, one after the other (no line end in them).
    void Add(std::string_view a, std::string_view b = {}, std::string_view c = {});
    // Line i (i < Count()), without its line end; valid until the line is cut.
    std::string_view Get(std::size_t i) const;
    // Drops every line from count on.
    void CutTo(std::size_t count);
    void Clear();
    // Writes lines [from, to), each ended by CR LF.
    void Write(TStream& out, std::size_t from, std::size_t to) const;

private:
    struct TRef {
        std::uint32_t Block;
        std::uint32_t Begin;
        std::uint32_t Length;  // without the CR LF that follows
    };
    // Blocks are reserved whole and only appended to, so their bytes never
    // move; a line longer than a block gets a block of its own size.
    static constexpr std::size_t kBlockSize = 256 * 1024;
    std::vector<std::string> blocks_;
    std::deque<TRef> refs_;
};

}  // namespace sorvane

/*
 * Text bytes sit in blocks_, while refs_ records for each line its block, start and length. Add
 * extends both, Get and Write find bytes through refs_, and CutTo trims both together so that the
 * next Add continues right after the last kept line.
 */
#include "platform/line_store.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/stream.h"

namespace sorvane {

void TLineStore::Add(std::string_view a, std::string_view b, std::string_view c) {
    const std::size_t length = a.size() + b.size() + c.size();
    if (length > 0xFFFFFFFFu - 2) ThrowInvalid("A line of " + std::to_string(length) + " bytes is too long for a log");
    // Room for CR LF is counted too, so the append below never reallocates a block and views from
    // Get stay valid.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < length + 2) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockSize, length + 2));
    }
    std::string& block = blocks_.back();
    // Taken before the append, while the block's size is still this line's start.
    refs_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size()),
                     static_cast<std::uint32_t>(length)});
    block.append(a).append(b).append(c).append("\r\n");
}

std::string_view TLineStore::Get(std::size_t i) const {
    const TRef& ref = refs_[i];
    return std::string_view(blocks_[ref.Block]).substr(ref.Begin, ref.Length);
}

void TLineStore::CutTo(std::size_t count) {
    if (count >= refs_.size()) return;
    if (count == 0) {
        Clear();
        return;
    }
    const TRef last = refs_[count - 1];
    refs_.resize(count);
    blocks_.resize(last.Block + std::size_t{1});
    // With "ab" and "cde" stored, CutTo(1) leaves 0 + 2 + 2 = 4 bytes.
    blocks_.back().resize(last.Begin + std::size_t{last.Length} + 2);
}

void TLineStore::Clear() {
    blocks_.clear();
    refs_.clear();
}

// The caller keeps to within Count(); an empty range writes nothing.
void TLineStore::Write(TStream& out, std::size_t from, std::size_t to) const {
    // Lines that follow each other in one block are one run of bytes.
    while (from < to) {
        const TRef& first = refs_[from];
        std::size_t next = from + 1;
        while (next < to && refs_[next].Block == first.Block) ++next;
        const TRef& last = refs_[next - 1];
        const std::size_t end = last.Begin + std::size_t{last.Length} + 2;
        out.Write(blocks_[first.Block].data() + first.Begin, end - first.Begin);
        from = next;
    }
}

}  // namespace sorvane

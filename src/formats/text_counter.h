// How often each text was seen so far, for hundreds of thousands of texts:
// an open-addressing table of hashes and places in one byte arena, so a
// text costs its bytes and a slot, and a lookup touches one slot and, on an
// equal hash, the bytes it compares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class TTextCounter {
public:
    // Counts the text once more; its count so far, this one included.
    std::uint32_t Add(std::string_view text);

private:
    struct TSlot {
        std::uint64_t Hash = 0;
        std::uint64_t At = 0;  // its bytes in arena_
        std::uint32_t Length = 0;
        std::uint32_t Count = 0;  // 0: empty
    };
    void Grow();

    std::vector<TSlot> slots_;  // a power of two long
    std::size_t used_ = 0;
    std::string arena_;
};

}  // namespace sorvane

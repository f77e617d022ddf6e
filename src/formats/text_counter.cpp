/*
 * Counts repeated texts by linear probing: Add finds or claims a slot, and Grow places the slots
 * anew while the arena bytes stay where they are.
 */
#include "formats/text_counter.h"

#include <functional>

namespace sorvane {

std::uint32_t TTextCounter::Add(std::string_view text) {
    // Checked before the lookup, so a repeat can trigger it too: with 1024 slots and 768 used, 769
    // * 4 > 3072 doubles the table. The slots kept free end the probe loop for a new text.
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
    const std::uint64_t hash = std::hash<std::string_view>{}(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        TSlot& slot = slots_[i];
        if (slot.Count == 0) {
            slot = {hash, arena_.size(), static_cast<std::uint32_t>(text.size()), 1};
            arena_.append(text);
            ++used_;
            return 1;
        }
        if (slot.Hash == hash && slot.Length == text.size() &&
            std::string_view(arena_).substr(static_cast<std::size_t>(slot.At), slot.Length) == text)
            return ++slot.Count;
    }
}

void TTextCounter::Grow() {
    std::vector<TSlot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const TSlot& slot : old) {
        if (slot.Count == 0) continue;
        // The stored hash is enough here: the texts are already distinct, so the first free slot
        // will do.
        std::size_t i = static_cast<std::size_t>(slot.Hash) & mask;
        while (slots_[i].Count != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

}  // namespace sorvane

/*
 * Generates level-file data from a seed. One generator writes edit lines and, in the same pass,
 * the file they should lead to; the other plants texts between zero bytes and reports where they
 * lie. Both give each item a stretch of equal size, which keeps neighbours from overlapping.
 */
#include "support/lev_gen.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>

namespace sorvane::test {

std::string TxhLine(std::uint32_t offset, std::uint16_t length, const std::string& text) {
    char head[32];
    std::snprintf(head, sizeof head, "txh %08X %04X ", static_cast<unsigned>(offset), static_cast<unsigned>(length));
    return head + text;
}

LevelEdit MakeLevelEdit(std::size_t size, std::size_t count, std::uint32_t seed) {
    LevelEdit edit;
    edit.before = Pattern(size, seed);
    std::mt19937 rng(seed);
    const std::size_t step = size / (count + 1);
    std::size_t copied = 0;  // bytes of `before` consumed so far
    for (std::size_t i = 0; i < count; ++i) {
        // With step 100 the first offset lies in 50..100 and the length is at most 50, so the
        // range ends by 150, the earliest offset of the next one.
        std::size_t offset = (i + 1) * step - std::uniform_int_distribution<std::size_t>(0, step / 2)(rng);
        if (i % 7 == 3) offset = copied;  // touches the range before
        // The cap keeps the length within the four hex digits of a line.
        const std::size_t room = std::min<std::size_t>(step / 2, 0xFFFF);
        const auto length = static_cast<std::uint16_t>(i % 5 == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, room)(rng));
        std::string text;
        if (i % 11 != 0) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 40)(rng);
            for (std::size_t k = 0; k < n; ++k)
                text += static_cast<char>(std::uniform_int_distribution<int>('!', '~')(rng));
        }
        edit.lines.push_back(TxhLine(static_cast<std::uint32_t>(offset), length, text));
        // Copies the untouched bytes between the previous range and this one; the replaced range
        // itself is skipped by moving copied past it.
        edit.after.insert(edit.after.end(), edit.before.begin() + static_cast<std::ptrdiff_t>(copied),
                          edit.before.begin() + static_cast<std::ptrdiff_t>(offset));
        edit.after.insert(edit.after.end(), text.begin(), text.end());
        copied = offset + length;
    }
    edit.after.insert(edit.after.end(), edit.before.begin() + static_cast<std::ptrdiff_t>(copied), edit.before.end());
    return edit;
}

Bytes MakeTextLevel(std::size_t size, std::size_t count, std::uint32_t seed, std::vector<PlacedText>* placed) {
    static const char* const kWords[] = {"the",  "gate",         "is",       "locked",   "key",  "village",
                                         "Gr\xF6\xDF" "e", "\xFC" "ber", "ch\xE2teau", "ferm\xE9" "e", "Stra\xDF" "e", "cl\xE9",
                                         "door", "Welcome",      "to",       "a",        "quest", "\xE9t\xE9"};
    Bytes level = Pattern(size, seed);
    std::mt19937 rng(seed);
    const std::size_t step = size / count;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = "Text" + std::to_string(i);
        while (text.size() < 6 || (text.size() < 60 && rng() % 4 != 0))
            text += std::string(" ") + kWords[rng() % std::size(kWords)];
        // The two bytes held back are the zeros around the text. With step 20 a text has at most
        // 18 bytes: zero at 0, text at 1..18, zero at 19. The step must be at least 3 for any text
        // to remain.
        if (text.size() + 2 > step) text.resize(step - 2);
        while (text.back() == ' ') text.pop_back();
        const std::size_t offset = i * step + 1;
        level[offset - 1] = 0;
        std::copy(text.begin(), text.end(), level.begin() + static_cast<std::ptrdiff_t>(offset));
        level[offset + text.size()] = 0;
        placed->push_back({offset, text});
    }
    return level;
}

}  // namespace sorvane::test

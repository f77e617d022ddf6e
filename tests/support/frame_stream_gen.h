// Builds compressed frame streams from a list of tokens (literal bytes and
// back-references), for the decoder's tests, fuzz seeds and benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvane::test {

struct FrameToken {
    bool reference = false;
    std::uint8_t literal = 0;
    std::uint16_t distance = 1, length = 3;  // of a reference: 1..1024 and 3..66
};

inline FrameToken Lit(std::uint8_t b) { return {false, b, 1, 3}; }
inline FrameToken Ref(std::uint16_t distance, std::uint16_t length) { return {true, 0, distance, length}; }

// The stream of the tokens; header -1 picks the smallest header that holds
// the count (0, 1 or 2), any other value is written as given.
inline std::vector<std::uint8_t> EncodeFrameStream(const std::vector<FrameToken>& tokens, int header = -1) {
    const std::uint64_t n = tokens.size();
    if (header < 0) header = n < 256 ? 0 : n < 65536 ? 1 : 2;
    std::vector<std::uint8_t> s{static_cast<std::uint8_t>(header)};
    const int countBytes = header == 0 ? 1 : header == 1 ? 2 : 4;
    for (int k = countBytes - 1; k >= 0; --k) s.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
    std::vector<std::uint8_t> flags((n + 7) / 8, 0), data;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const FrameToken& t = tokens[i];
        if (!t.reference) {
            data.push_back(t.literal);
            continue;
        }
        flags[i / 8] = static_cast<std::uint8_t>(flags[i / 8] | (0x80 >> (i % 8)));
        const unsigned w = (unsigned{t.distance} - 1u) << 6 | (unsigned{t.length} - 3u);
        data.push_back(static_cast<std::uint8_t>(w >> 8));
        data.push_back(static_cast<std::uint8_t>(w));
    }
    s.insert(s.end(), flags.begin(), flags.end());
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

}  // namespace sorvane::test

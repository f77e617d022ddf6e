/*
 * Converts colour tables between byte streams and TPalette, and maps colours to palette entries.
 * PackPalette squeezes four-byte entries into the three-byte triples that MakePalette reads.
 * TColorToIndex caches its searches and counts the inexact ones.
 */
#include "imaging/palette.h"

#include <algorithm>
#include <limits>

#include "platform/stream.h"

namespace sorvane {
namespace {

// A palette record counts its entries in 16 bits; no palette is longer.
constexpr std::uint32_t kMaxPaletteEntries = 0xFFFF;

}  // namespace

// Drops the fourth byte of each entry and any incomplete entry at the end: 10 bytes hold 2 entries
// and leave 6 bytes.
std::uint32_t PackPalette(TMemoryStream& stream) {
    std::vector<std::uint8_t>& bytes = stream.Bytes();
    const std::size_t count = bytes.size() / 4;
    // In place, front to back: entry k moves from 4k to 3k, never ahead of
    // bytes still to be read.
    for (std::size_t k = 0; k < count; ++k) {
        bytes[3 * k] = bytes[4 * k];
        bytes[3 * k + 1] = bytes[4 * k + 1];
        bytes[3 * k + 2] = bytes[4 * k + 2];
    }
    bytes.resize(3 * count);
    stream.Seek(bytes.size());
    return static_cast<std::uint32_t>(count);
}

TPalette MakePalette(std::uint32_t count, const TMemoryStream& stream) {
    const std::vector<std::uint8_t>& bytes = stream.Bytes();
    TPalette palette(std::min(count, kMaxPaletteEntries));
    // Entries past the stream's last whole triple stay black.
    const std::size_t held = std::min<std::size_t>(palette.size(), bytes.size() / 3);
    for (std::size_t i = 0; i < held; ++i)
        palette[i] = TColor{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    return palette;
}

}  // namespace sorvane

namespace sorvane {

TColorToIndex::TColorToIndex(const TPalette& palette) : palette_(palette) {}

// An empty palette gives 0 and counts nothing.
unsigned TColorToIndex::Index(TColor c) {
    if (palette_.empty()) return 0;
    const std::uint32_t key = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    auto it = cache_.find(key);
    std::uint32_t v = 0;
    if (it != cache_.end()) {
        v = it->second;
    } else {
        int best = 0;
        int bestDist = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            const int dr = int{palette_[i].r} - c.r, dg = int{palette_[i].g} - c.g, db = int{palette_[i].b} - c.b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDist) {
                bestDist = d;
                best = static_cast<int>(i);
                if (d == 0) break;
            }
        }
        // Bit 16 marks an inexact match, the low 16 bits hold the index: entry 5 found inexactly
        // is 0x10005. Caching the mark lets repeated lookups count in nearest_ too. Indexes must
        // therefore stay below 0x10000.
        v = static_cast<std::uint32_t>(best) | (bestDist == 0 ? 0u : 0x10000u);
        cache_.emplace(key, v);
    }
    if (v & 0x10000u) ++nearest_;
    return v & 0xFFFFu;
}

// Compares the first n entries, missing ones as black, so an empty palette equals one holding just
// black.
bool SamePalette(const TPalette& a, const TPalette& b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const TColor ca = i < a.size() ? a[i] : TColor{};
        const TColor cb = i < b.size() ? b[i] : TColor{};
        if (ca != cb) return false;
    }
    return true;
}

}  // namespace sorvane

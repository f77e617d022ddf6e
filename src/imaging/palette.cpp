#include "imaging/palette.h"

#include <algorithm>

#include "platform/stream.h"

namespace sorvane {
namespace {

// A palette record counts its entries in 16 bits; no palette is longer.
constexpr std::uint32_t kMaxPaletteEntries = 0xFFFF;

}  // namespace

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

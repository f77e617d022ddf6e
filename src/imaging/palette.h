// Palettes: runs of red, green, blue triples; TBB palette blocks of four-byte
// entries; ACT files of 256 triples.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "imaging/image.h"

namespace sorvane {

class TMemoryStream;

// Replaces four-byte entries (red, green, blue, unused) by triples; returns
// the entry count, size div 4. Leftover bytes after the last entry are dropped.
std::uint32_t PackPalette(TMemoryStream& stream);

// A palette of count entries from the first count triples of the stream,
// read from its start. Entries the stream does not hold are black.
TPalette MakePalette(std::uint32_t count, const TMemoryStream& stream);

}  // namespace sorvane

namespace sorvane {

// Maps colours to indices of a palette: the lowest index holding the exact
// colour, else the nearest entry by squared distance (lowest of equals).
// Counts how many colours took a nearest entry. Results are cached.
class TColorToIndex {
public:
    explicit TColorToIndex(const TPalette& palette);
    unsigned Index(TColor c);
    std::uint64_t NearestCount() const { return nearest_; }

private:
    TPalette palette_;
    std::unordered_map<std::uint32_t, std::uint32_t> cache_;  // colour -> index, | 0x10000 when nearest
    std::uint64_t nearest_ = 0;
};

// Two indexed palettes agree entry for entry over n entries, entries a
// palette lacks reading as black.
bool SamePalette(const TPalette& a, const TPalette& b, std::size_t n);

}  // namespace sorvane

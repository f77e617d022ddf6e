// Palettes: runs of red, green, blue triples; TBB palette blocks of four-byte
// entries; ACT files of 256 triples.
#pragma once

#include <cstdint>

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

// A small BMP writer for tests: builds files in the layouts paint programs
// write (any header size, top-down rows, short tables, bit fields, RLE), so
// that the loader can be fed each variant, and damaged ones, byte by byte.
#pragma once

#include <cstdint>
#include <vector>

#include "support/fixtures.h"

namespace sorvane::test {

struct BmpRgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct BmpSpec {
    std::uint32_t headerSize = 40;  // 12, 40, 52, 56, 108, 124
    std::int32_t width = 0;
    std::int32_t height = 0;        // negative: top-down
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;  // 0 RGB, 1 RLE8, 2 RLE4, 3 bit fields
    std::vector<BmpRgb> table;      // written after the header (and masks)
    bool clrUsedFromTable = true;   // else clrUsed below is written as is
    std::uint32_t clrUsed = 0;
    // Red, green, blue masks: in the header when it has room (52 bytes or
    // more), else right after a 40-byte header when compression is 3.
    std::uint32_t masks[3] = {0, 0, 0};
    std::uint32_t sizeImage = 0;    // 0: the length of pixels
    Bytes pixels;                   // the stored pixel data, as it will be in the file
};

// File header + header + masks + table + pixels, with offsets and sizes filled in.
Bytes MakeBmp(const BmpSpec& spec);
// Offset of the pixel data in a file that MakeBmp wrote.
std::uint32_t BmpPixelOffset(const Bytes& file);

// Stored rows: each given row (file order) padded with zeros to 4 bytes.
Bytes PadRows(const std::vector<Bytes>& rows);
// An edit as a paint program would make it: the first pixel byte of the BMP
// file at path changes.
void EditFirstPixel(const std::string& path);

}  // namespace sorvane::test

/*
 * Builds BMP files in memory from a spec, with little-endian fields. MakeBmp collects the info
 * header, masks and colour table in one buffer first, because the file header placed before them
 * must state their total length. BmpPixelOffset reads that offset back, and EditFirstPixel relies
 * on it to alter a file on disk.
 */
#include "support/bmp_gen.h"

namespace sorvane::test {

namespace {

void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}

}  // namespace

Bytes MakeBmp(const BmpSpec& s) {
    Bytes header;
    Put32(header, s.headerSize);
    if (s.headerSize == 12) {
        // The 12-byte header stores 16-bit dimensions, so only the low halves of width and height
        // are kept.
        Put16(header, static_cast<std::uint32_t>(s.width));
        Put16(header, static_cast<std::uint32_t>(s.height));
        Put16(header, s.planes);
        Put16(header, s.bits);
    } else {
        Put32(header, static_cast<std::uint32_t>(s.width));
        Put32(header, static_cast<std::uint32_t>(s.height));
        Put16(header, s.planes);
        Put16(header, s.bits);
        Put32(header, s.compression);
        Put32(header, s.sizeImage != 0 ? s.sizeImage : static_cast<std::uint32_t>(s.pixels.size()));
        Put32(header, 2835);
        Put32(header, 2835);
        Put32(header, s.clrUsedFromTable ? static_cast<std::uint32_t>(s.table.size()) : s.clrUsed);
        Put32(header, 0);
        if (s.headerSize >= 52)
            for (std::uint32_t m : s.masks) Put32(header, m);
        while (header.size() < s.headerSize) header.push_back(0);  // alpha mask, colour space ...
        // These masks follow the 40-byte header without being part of it, so header.size() grows
        // to 52 and, with no table, the pixel offset becomes 66.
        if (s.headerSize == 40 && s.compression == 3)
            for (std::uint32_t m : s.masks) Put32(header, m);
    }
    for (const BmpRgb& c : s.table) {
        header.push_back(c.b);
        header.push_back(c.g);
        header.push_back(c.r);
        if (s.headerSize != 12) header.push_back(0);
    }
    Bytes file{'B', 'M'};
    const auto offBits = static_cast<std::uint32_t>(14 + header.size());
    Put32(file, static_cast<std::uint32_t>(offBits + s.pixels.size()));
    Put32(file, 0);
    Put32(file, offBits);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), s.pixels.begin(), s.pixels.end());
    return file;
}

std::uint32_t BmpPixelOffset(const Bytes& file) { return U32At(file, 10); }

Bytes PadRows(const std::vector<Bytes>& rows) {
    Bytes out;
    for (const Bytes& row : rows) {
        // Earlier rows left out.size() a multiple of 4, so padding the total pads this row: 3
        // bytes gain one zero.
        out.insert(out.end(), row.begin(), row.end());
        while (out.size() % 4 != 0) out.push_back(0);
    }
    return out;
}

void EditFirstPixel(const std::string& path) {
    Bytes bmp = ReadFile(path);
    // XOR with 0x55 always changes the byte, and a second edit restores it. at() throws when there
    // are no pixels.
    bmp.at(BmpPixelOffset(bmp)) ^= 0x55;
    WriteFile(path, bmp);
}

}  // namespace sorvane::test

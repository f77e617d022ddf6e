// Windows BMP files.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/image.h"

namespace sorvane {

class TStream;

// Writes the image in its own pixel format: 1, 4 and 8 bits with their colour
// table, 15 bits as 16-bit 5-5-5, 24 and 32 bits; bottom-up rows padded to 4
// bytes; the 40-byte header. Replaces any file of that name.
void SaveBmp(const TImage& image, const std::string& path);
void SaveBmp(const TImage& image, TStream& out);

// Reads what paint programs write (see bmp.cpp). Keeps the file's pixel
// format; 16-bit files other than 5-5-5 (5-6-5 ...) load as 24-bit. "Cannot open file %s" when the file cannot be opened; "Bitmap image
// is not valid" for anything that is not a well-formed BMP.
TImage LoadBmp(const std::string& path);
TImage LoadBmp(TStream& in);

// What the headers of a BMP claim, checked as LoadBmp checks them, without
// reading a pixel: an image's size can be refused before it is decoded.
struct TBmpSize {
    std::int64_t Width = 0, Height = 0;
    TPixelFormat Format = TPixelFormat::pf8bit;  // as LoadBmp would load it
};
TBmpSize ReadBmpSize(TStream& in);

}  // namespace sorvane

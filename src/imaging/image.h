// Device-independent images: a pixel format, a size, rows of pixel bytes with
// row 0 at the top, and a palette for the indexed formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvane {

enum class TPixelFormat : std::uint8_t {
    pf1bit,   // indexed, 8 pixels per byte, most significant bit first
    pf4bit,   // indexed, 2 pixels per byte, high nibble first
    pf8bit,   // indexed, 1 byte per pixel
    pf15bit,  // 16-bit little-endian pixels: bits 14-10 red, 9-5 green, 4-0 blue
    pf24bit,  // bytes blue, green, red
    pf32bit,  // bytes blue, green, red, unused
};

int BitsPerPixel(TPixelFormat format);
bool IsIndexed(TPixelFormat format);

struct TColor {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const TColor&, const TColor&) = default;
};

// Colour table of an indexed image, entry 0 first.
using TPalette = std::vector<TColor>;

// The standard 256-colour halftone palette an image gets when it becomes
// 8-bit. Holds pure black, pure red and pure blue.
const TPalette& HalftonePalette();

class TImage {
public:
    TImage() = default;
    TImage(TPixelFormat format, int width, int height);
    // An image whose pixel store is rows: its rows top row first, RowBytes()
    // each. A shorter vector is completed with zeros, a longer one cut; no
    // second copy of the pixels is made.
    TImage(TPixelFormat format, int width, int height, std::vector<std::uint8_t>&& rows);

    TPixelFormat PixelFormat() const { return format_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Bytes of one row as stored here: whole bytes, no padding.
    std::size_t RowBytes() const { return rowBytes_; }
    std::uint8_t* Row(int y);
    const std::uint8_t* Row(int y) const;

    // Changes the size; the pixels become the format's blank content (zeros).
    void SetSize(int width, int height);
    // Changes the format; the pixels become blank. An indexed format gets its
    // default table: black and white for 1 bit, the 16 standard colours for
    // 4 bits, the halftone palette for 8 bits.
    void SetPixelFormat(TPixelFormat format);

    const TPalette& Palette() const { return palette_; }
    void SetPalette(TPalette palette);

    // Colour of one pixel; a position outside the image reads as white (not black).
    TColor PixelColor(int x, int y) const;
    // Sets one pixel to a colour (nearest palette entry for indexed formats).
    void SetPixelColor(int x, int y, TColor color);

    // Fills the rectangle [x0, x1) x [y0, y1), clipped to the image.
    void FillRect(int x0, int y0, int x1, int y1, TColor color);
    // Draws src with its top-left pixel at (x, y), converting pixel formats:
    // indexed to direct through src's palette, direct to indexed by nearest
    // palette colour, 15 to 24 bits by the standard expansion and back.
    // Parts outside this image are dropped.
    void Draw(int x, int y, const TImage& src);
    // Copies src's rectangle [sx, sx + w) x [sy, sy + h) to (dx, dy) without
    // colour conversion; both images must have one pixel format. Clipped on
    // both sides: nothing is read or written outside either image.
    void CopyRect(int dx, int dy, const TImage& src, int sx, int sy, int w, int h);

private:
    void SetSize(int width, int height, std::vector<std::uint8_t>&& pixels);

    TPixelFormat format_ = TPixelFormat::pf24bit;
    int width_ = 0, height_ = 0;
    std::size_t rowBytes_ = 0;
    std::vector<std::uint8_t> pixels_;
    TPalette palette_;
};

}  // namespace sorvane

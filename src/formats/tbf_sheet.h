// The glyph sheet as extraction draws it, and an edited band read back
// against it. Band k holds glyph 192 + k: its red cell at the band's top
// left, its image opaque at its offsets, blue where no cell lies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/tbf_reader.h"
#include "imaging/image.h"

namespace sorvane {

class TColorToIndex;

namespace tbf {

struct TSheetColours;

// How the sheet's colour table was made: the ACT colours themselves, or
// (sheets of version-1 records) the halftone palette, nearest colour each.
enum class TSheetStyle { Exact, Halftone };

struct TSheetPaint {
    TImage Sheet;  // 8 bits per pixel
    // Per pixel, row by row, when asked for: 1 + the band of the glyph whose
    // image shows there (0 for cell or background), and that image's value.
    std::vector<std::uint8_t> Owner;
    std::vector<std::uint8_t> Value;
};

// Draws glyphs 192 to 255 onto a width x height sheet, bands `pitch` rows
// apart; step() runs after each band.
TSheetPaint PaintSheet(TFontReader& reader, const TPalette& act, TSheetStyle style, int width, int height,
                       int pitch, bool withOwners, const std::function<void()>& step);

struct TBandEdit {
    TGlyphRecord Glyph;               // DataEnd left as it was
    std::vector<std::uint8_t> Image;  // Width x Height bytes
    std::uint64_t Changed = 0;        // pixels whose colour differs from what was drawn
};

// Glyph `band` read from an edited band of the sheet. A pixel showing what
// extraction drew there keeps its meaning (the glyph's own value, or
// nothing); any other pixel is ink unless black, the cell red, the
// background blue or in the band's last row, its value found by toValue.
// The ink's top-left gives the offsets as drawn; the cell grows only where
// ink reaches past it and past the old image. Pixels inside the box that are
// not ink become 0.
TBandEdit ReadEditedBand(const TImage& sheet, const TSheetPaint& drawn, int band, int pitch,
                         const TGlyphRecord& old, TColorToIndex& toValue);

// The results line of an edited glyph, e.g.
// "glyph C5: 3 pixels changed; cell 9 × 12 kept".
std::string EditedGlyphLine(int code, const TGlyphRecord& old, const TBandEdit& edit);
// The line of a glyph placed by the ink rule of sheets without a record,
// or "" when its record comes out as it was.
std::string InkPlacedGlyphLine(int code, const TGlyphRecord& old, const TGlyphRecord& now);

}  // namespace tbf
}  // namespace sorvane

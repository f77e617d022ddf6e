// The colour table of a glyph sheet: the ACT palette's own colours, so that
// a pixel of the sheet, kept as an index or saved as red, green and blue,
// names the glyph value it was drawn from. Entry v holds the colour of value
// v; the cell red, the background blue and black take entries whose colour
// is already held at a lower one. Only when the ACT holds 256 different
// colours and lacks one of the three does a value give up its entry: it is
// then drawn in the nearest colour left and shares it (Shared says which).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace sorvane::tbf {

inline constexpr TColor kSheetRed{255, 0, 0};
inline constexpr TColor kSheetBlue{0, 0, 255};
inline constexpr TColor kSheetBlack{0, 0, 0};

struct TSheetColours {
    TPalette Table;                        // 256 entries: the sheet's colour table
    std::array<std::uint8_t, 256> Drawn{};  // the entry each glyph value is drawn in
    std::uint8_t Red = 0, Blue = 0;        // the entries of the cell and the background
    // Values that had to share a colour for want of room, one group per
    // colour: first the value that colour is read back as (its own), then
    // those drawn in it besides.
    std::vector<std::vector<int>> Shared;

    TColor ColourOf(int value) const { return Table[Drawn[static_cast<std::size_t>(value)]]; }
};

// The table for a 256-entry ACT palette (missing entries read as black).
TSheetColours MakeSheetColours(const TPalette& act);

// One results line naming the values that share a colour, or "" when none do.
std::string SharedColoursNote(const TSheetColours& colours, const std::string& sheetName);

}  // namespace sorvane::tbf

// The record beside a glyph sheet: what insertion needs to tell untouched
// glyph bands from edited ones and to turn colours back into the font's
// pixel values. Extraction writes it as "<sheet>.sorvane" next to the
// sheet (Menu.bmp -> Menu.bmp.sorvane); the sheet itself stays a plain BMP.
//
// A text file of lines ending in "\n":
//   SORVANE GLYPH SHEET <version>  magic and version: 2, or 1 for sheets
//                                  drawn in the halftone palette
//   size <width> <height> <pitch>  the sheet as drawn, in pixels; band pitch
//   act <1536 hex digits>          the ACT palette: 256 triples red, green, blue
//   band <k> <16 hex digits>       k = 0..63, in order: the band's fingerprint
//   sum <16 hex digits>            FNV-1a 64 of every byte before this line
// A band's fingerprint is the FNV-1a 64 hash of its pitch rows (cut at the
// sheet's bottom), every pixel as red, green, blue, so it does not depend on
// the depth or palette the sheet is saved with. Anything else (another
// version, a missing or extra line, a wrong sum) makes the record damaged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "imaging/image.h"

namespace sorvane::tbf {

inline constexpr int kRecordBands = 64;

inline constexpr int kRecordVersion = 2;

// A record is about 3.3 KB; a file larger than this is not read at all.
inline constexpr std::uint64_t kRecordMaxBytes = 64 * 1024;

struct TSheetRecord {
    int Version = 1;  // extraction writes kRecordVersion
    int Width = 0, Height = 0, Pitch = 0;
    TPalette Act;  // 256 entries
    std::array<std::uint64_t, kRecordBands> Bands{};
};

// "<sheet>.sorvane".
std::string SheetRecordPath(const std::string& sheetPath);

// The fingerprint of the band starting at row `top`, `pitch` rows high.
std::uint64_t BandFingerprint(const TImage& sheet, int top, int pitch);

std::string EncodeSheetRecord(const TSheetRecord& record);
// The record, or nothing when the text is not a whole record of this
// version (1 or 2); *why then says what is wrong. Lines may end in "\r\n"
// (an editor or a checkout on Windows): they count as "\n".
std::optional<TSheetRecord> DecodeSheetRecord(const std::string& text, std::string* why);

}  // namespace sorvane::tbf

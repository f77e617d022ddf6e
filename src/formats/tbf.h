// Bitmap fonts (.tbf): 256 glyphs of 8-bit pixels. After a small header, the
// font name (ended by a zero byte) and 8 more bytes comes a table of 256
// 16-byte glyph records, then the glyph images one after another.
//
//   0   4  not interpreted          8   2  not interpreted
//   4   4  BodySize (file size - 8) 10  n+1 font name, zero byte
//   11+n 8 not interpreted          19+n 4096 glyph table
//   4115+n  data area
//
// Glyphs 192 to 255 go onto one BMP glyph sheet, one band per glyph from top
// to bottom, and come back from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sorvane {

class TRunContext;
class TStream;

namespace tbf {

inline constexpr std::uint64_t kBodySizePos = 4;
inline constexpr std::uint64_t kNamePos = 10;
inline constexpr std::size_t kNameBlock = 256;
// From the name's first byte's offset (10) to the table: n + 9 more bytes.
inline constexpr std::uint64_t kTableAfterName = 19;
inline constexpr std::size_t kGlyphCount = 256;
inline constexpr std::size_t kRecordSize = 16;
inline constexpr std::size_t kTableSize = kGlyphCount * kRecordSize;
// Glyphs on the sheet, and the first glyph whose cell is measured.
inline constexpr int kFirstSheetGlyph = 192;
inline constexpr int kSheetGlyphs = 64;
inline constexpr int kFirstMeasuredGlyph = 33;
// The numbered sheet names were built in a 256-byte buffer.
inline constexpr std::size_t kMaxCandidatePath = 255;
// A sheet is held whole in memory twice (24 and 8 bits); fonts claiming more
// are refused rather than allocated. Game sheets are far smaller.
inline constexpr std::uint64_t kMaxSheetPixels = std::uint64_t{1} << 24;
// The longest side a BMP may have for our reader; a longer sheet could be
// written but never read back.
inline constexpr std::uint64_t kMaxSheetSide = 32768;

struct TGlyphRecord {
    std::uint16_t XOffset = 0;
    std::uint16_t YOffset = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint16_t CellWidth = 0;
    std::uint16_t CellHeight = 0;
    std::uint32_t DataEnd = 0;  // from the data area's start, past this image
};

// The parts of a font both directions need.
struct TFontLayout {
    std::string FontName;  // up to the first zero byte of the 256-byte block
    std::uint64_t TableOffset = 0;
    std::uint64_t DataStart = 0;
    std::array<TGlyphRecord, kGlyphCount> Glyphs{};
};

// Reads the name block and the glyph table. A name without a zero byte in its
// 256 bytes is taken as those 256 bytes and the table follows at 256 + 19.
// "Stream read error" naming the file when it ends before its table.
TFontLayout ReadFontLayout(TStream& font, const std::string& fileName);
std::array<std::uint8_t, kTableSize> EncodeTable(const std::array<TGlyphRecord, kGlyphCount>& glyphs);

// The band pitch of the sheet: the largest CellHeight of glyphs 33 to 255,
// plus 1. Band k starts at row k x pitch, in extraction and insertion alike.
int BandPitch(const TFontLayout& layout);
// The widest cell of glyphs 33 to 255: the sheet's width.
int SheetWidth(const TFontLayout& layout);

// The font name made safe as one file name in the working directory:
// separators, ':' and control characters become '_', and so do leading dots
// (no hidden files, no "." or ".."); an empty name becomes "_".
std::string SafeSheetName(const std::string& fontName);

}  // namespace tbf

// Draws glyphs 192 to 255 of the font at path onto a new 8-bit BMP sheet in
// the working directory, coloured by the session's ACT palette, and appends
// its "#Target: " line to the result log.
void ExtractTBF(TRunContext& run, const std::string& path);

// Measures glyphs 192 to 255 on the sheet named by LogLines[first] and
// rewrites the open source font with them, replacing the file in one step.
// Returns first + 1.
int InsertTBF(TRunContext& run, const std::string& path, int first);

}  // namespace sorvane

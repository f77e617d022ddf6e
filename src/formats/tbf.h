// Bitmap fonts (.tbf), 256 glyphs of 8-bit pixels (read by tbf_reader.h,
// rebuilt by tbf_writer.h). Glyphs 192 to 255 go onto one BMP glyph sheet, one band per glyph from top
// to bottom, and come back from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/tbf_reader.h"

namespace sorvane {

namespace tbf {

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

// The band pitch of the sheet: the largest CellHeight of glyphs 33 to 255,
// plus 1. Band k starts at row k x pitch, in extraction and insertion alike.
int BandPitch(const TFontLayout& layout);
// The widest cell of glyphs 33 to 255: the sheet's width.
int SheetWidth(const TFontLayout& layout);

// The font name made safe as one file name in the working directory:
// separators, ':' and control characters become '_', and so do leading dots
// (no hidden files, no "." or ".."); an empty name becomes "_". A longer
// name is cut to kMaxSheetNameBytes, leaving room for "_FF.bmp.sorvane".
inline constexpr std::size_t kMaxSheetNameBytes = 240;
std::string SafeSheetName(const std::string& fontName);

}  // namespace tbf

// Draws glyphs 192 to 255 of the font at path onto a new 8-bit BMP sheet in
// the working directory, coloured by the run's ACT palette, and appends
// its "#Target: " line to the result log.
void ExtractTBF(const TExtractJob& job);
// The glyph sheet at the font's own sheet name (before any numbered name)
// when its content differs from the sheet this extraction would draw.
std::vector<std::string> FindEarlierTBF(const TRunOptions& options, const std::string& path);

// Measures glyphs 192 to 255 on the sheet named by the block's one target
// line and rewrites the open source font with them, replacing the file in
// one step.
TInsertResult InsertTBF(const TInsertJob& job);

// The font's registration.
extern const TFormat kTbfFormat;

}  // namespace sorvane

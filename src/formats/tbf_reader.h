// Reading a bitmap font (.tbf): the name block and the glyph table up front,
// each glyph's image on demand. Every image handed out is checked to lie
// within the font; nothing is written and nothing is reported.
//
//   0   4  not interpreted          8   2  not interpreted
//   4   4  BodySize (file size - 8) 10  n+1 font name, zero byte
//   11+n 8 not interpreted          19+n 4096 glyph table
//   4115+n  data area: the images one after another, each Width x Height
//           bytes starting where the glyph before it ends (its DataEnd)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvane {

class TStream;

namespace tbf {

inline constexpr std::uint64_t kBodySizeOffset = 4;
inline constexpr std::uint64_t kNameOffset = 10;
inline constexpr std::size_t kNameBlock = 256;
// From the name's first byte's offset (10) to the table: n + 9 more bytes.
inline constexpr std::uint64_t kTableAfterName = 19;
inline constexpr std::size_t kGlyphCount = 256;
inline constexpr std::size_t kRecordSize = 16;
inline constexpr std::size_t kTableSize = kGlyphCount * kRecordSize;

struct TGlyphRecord {
    std::uint16_t XOffset = 0;
    std::uint16_t YOffset = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint16_t CellWidth = 0;
    std::uint16_t CellHeight = 0;
    std::uint32_t DataEnd = 0;  // from the data area's start, past this image

    friend bool operator==(const TGlyphRecord&, const TGlyphRecord&) = default;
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

// Where the image of glyph c starts: the data area plus the DataEnd of the
// glyph before it (the data area itself for glyph 0). Images are followed as
// the records say, gaps and overlaps included.
std::uint64_t ImageStart(const TFontLayout& layout, int c);
std::uint64_t ImageSize(const TGlyphRecord& g);

class TFontReader {
public:
    TFontReader(TStream& font, std::string fileName);

    const TFontLayout& Layout() const { return layout_; }
    const TGlyphRecord& Glyph(int c) const { return layout_.Glyphs.at(static_cast<std::size_t>(c)); }

    // Refuses the font when an image of glyphs first to last reaches past
    // its end: "Stream read error" naming the glyph and the file.
    void CheckImages(int first, int last) const;
    // Where the image of glyph c ends (its DataEnd in the file), checked to
    // lie within the font.
    std::uint64_t ImageEnd(int c) const;
    // The Width x Height bytes of glyph c, top row first, checked first.
    const std::vector<std::uint8_t>& ReadImage(int c);

private:
    TStream& font_;
    std::string fileName_;
    TFontLayout layout_;
    std::vector<std::uint8_t> image_;  // the last image read, reused
};

}  // namespace tbf
}  // namespace sorvane

/*
 * Turns the head of a font stream into a layout and serves single glyph images from it on demand.
 * The name is read first, because its length decides where the glyph table lies and so where the
 * image data starts. Images are then located through the table's DataEnd values, which count from
 * DataStart. Sizes and offsets are tested against the stream's size before the reads that depend
 * on them, and a failed test ends in an exception.
 */
#include "formats/tbf_reader.h"

#include "platform/byteorder.h"
#include "platform/error.h"
#include "formats/text_sniff.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane::tbf {

TFontLayout ReadFontLayout(TStream& font, const std::string& fileName) {
    TFontLayout layout;
    const std::uint64_t size = font.Size();
    if (size < kNameOffset + kNameBlock) RefuseTextFile(font, fileName, "font");
    // Tested again because RefuseTextFile may return; the general message then serves.
    if (size < kNameOffset + kNameBlock)
        ThrowStreamRead(fileName + ": " + Num(size) + " bytes cannot hold the 256-byte name block at offset 10");
    std::uint8_t block[kNameBlock];
    font.Seek(kNameOffset);
    font.Read(block, kNameBlock);
    // A name filling the whole block has no zero byte, so n stops at kNameBlock.
    std::size_t n = 0;
    while (n < kNameBlock && block[n] != 0) ++n;
    layout.FontName.assign(reinterpret_cast<const char*>(block), n);

    // The table slides with the name: a 5-byte name puts it at 5 + kTableAfterName, whatever else
    // the name block holds.
    layout.TableOffset = n + kTableAfterName;
    layout.DataStart = layout.TableOffset + kTableSize;
    if (size < layout.DataStart) RefuseTextFile(font, fileName, "font");
    if (size < layout.DataStart)
        ThrowStreamRead(fileName + ": the glyph table runs from offset " + Num(layout.TableOffset) + " to " +
                        Num(layout.DataStart) + ", the file has " + Num(size) + " bytes");
    std::array<std::uint8_t, kTableSize> table{};
    font.Seek(layout.TableOffset);
    font.Read(table.data(), table.size());
    for (std::size_t c = 0; c < kGlyphCount; ++c) {
        const std::uint8_t* r = table.data() + c * kRecordSize;
        TGlyphRecord& g = layout.Glyphs[c];
        g.XOffset = LoadU16(r);
        g.YOffset = LoadU16(r + 2);
        g.Width = LoadU16(r + 4);
        g.Height = LoadU16(r + 6);
        g.CellWidth = LoadU16(r + 8);
        g.CellHeight = LoadU16(r + 10);
        g.DataEnd = LoadU32(r + 12);
    }
    return layout;
}

// The inverse of the decoding loop in ReadFontLayout; field offsets must change in both together.
// DataEnd is stored as given, so the caller sets it beforehand.
std::array<std::uint8_t, kTableSize> EncodeTable(const std::array<TGlyphRecord, kGlyphCount>& glyphs) {
    std::array<std::uint8_t, kTableSize> table{};
    for (std::size_t c = 0; c < kGlyphCount; ++c) {
        std::uint8_t* r = table.data() + c * kRecordSize;
        const TGlyphRecord& g = glyphs[c];
        StoreU16(r, g.XOffset);
        StoreU16(r + 2, g.YOffset);
        StoreU16(r + 4, g.Width);
        StoreU16(r + 6, g.Height);
        StoreU16(r + 8, g.CellWidth);
        StoreU16(r + 10, g.CellHeight);
        StoreU32(r + 12, g.DataEnd);
    }
    return table;
}

// A glyph starts where the one before it ends: if glyph 0 has DataEnd 50, glyph 1 starts at
// DataStart + 50.
std::uint64_t ImageStart(const TFontLayout& layout, int c) {
    return c == 0 ? layout.DataStart : layout.DataStart + layout.Glyphs.at(static_cast<std::size_t>(c - 1)).DataEnd;
}

// Widened before multiplying, since 65535 x 65535 overflows a 32-bit int.
std::uint64_t ImageSize(const TGlyphRecord& g) { return std::uint64_t{g.Width} * g.Height; }

// ReadFontLayout uses font_ and fileName_, so both must be declared before layout_.
TFontReader::TFontReader(TStream& font, std::string fileName)
    : font_(font), fileName_(std::move(fileName)), layout_(ReadFontLayout(font_, fileName_)) {}

void TFontReader::CheckImages(int first, int last) const {
    const std::uint64_t fileSize = font_.Size();
    for (int c = first; c <= last; ++c) {
        const TGlyphRecord& g = Glyph(c);
        // An empty image needs no bytes, wherever it would start.
        if (ImageSize(g) == 0) continue;
        const std::uint64_t start = ImageStart(layout_, c);
        // Testing start first keeps the unsigned fileSize - start from wrapping round.
        if (start > fileSize || ImageSize(g) > fileSize - start) RefuseTextFile(font_, fileName_, "font");
        if (start > fileSize || ImageSize(g) > fileSize - start)
            ThrowStreamRead(fileName_ + ": glyph " + Num(static_cast<std::uint64_t>(c)) + " (" + Num(g.Width) +
                            " x " + Num(g.Height) + ") needs " + Num(ImageSize(g)) + " bytes at offset " +
                            Num(start) + ", the file has " + Num(fileSize) + " bytes");
    }
}

// Taken from DataEnd alone, not from Width x Height; InsertTBF uses it to find where the images
// before the sheet's glyphs end.
std::uint64_t TFontReader::ImageEnd(int c) const {
    const std::uint64_t end = layout_.DataStart + Glyph(c).DataEnd;
    if (end > font_.Size()) RefuseTextFile(font_, fileName_, "font");
    if (end > font_.Size())
        ThrowStreamRead(fileName_ + ": the image of glyph " + Num(static_cast<std::uint64_t>(c)) +
                        " ends at offset " + Num(end) + ", the file has " + Num(font_.Size()) + " bytes");
    return end;
}

// The reference is to image_, which the next call overwrites.
const std::vector<std::uint8_t>& TFontReader::ReadImage(int c) {
    CheckImages(c, c);
    image_.resize(ImageSize(Glyph(c)));
    // An empty image may have a start past the end of the file, so no seek is made.
    if (image_.empty()) return image_;
    font_.Seek(ImageStart(layout_, c));
    font_.Read(image_.data(), image_.size());
    return image_;
}

}  // namespace sorvane::tbf

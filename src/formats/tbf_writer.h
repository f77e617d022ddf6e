// Writing a rebuilt bitmap font (.tbf): the source up to the end of one
// glyph's image kept byte for byte, then new images for the glyphs after it,
// packed one after another, and the table and BodySize brought up to date.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "formats/tbf_reader.h"

namespace sorvane {

class TStream;

namespace tbf {

class TFontWriter {
public:
    // Copies the source's first `keep` bytes (header, name, table and the
    // images kept) to the start of out. `keep` must lie within the source.
    TFontWriter(TStream& out, TStream& source, TFontLayout layout, std::uint64_t keep, std::string fileName);

    // Glyph c gets `record` (its DataEnd is set here) and an image of
    // Width x Height bytes, row y taken from row(y). Glyphs are added in
    // ascending code order behind the kept bytes.
    using TRowSource = std::function<const std::uint8_t*(int y)>;
    void AddGlyph(int c, const TGlyphRecord& record, const TRowSource& row);

    // Writes the table, and BodySize where it no longer equals the size - 8.
    void Finish(std::uint32_t oldBodySize);

    const TFontLayout& Layout() const { return layout_; }

private:
    TStream& out_;
    TFontLayout layout_;
    std::uint64_t end_;
    std::string fileName_;
};

}  // namespace tbf
}  // namespace sorvane

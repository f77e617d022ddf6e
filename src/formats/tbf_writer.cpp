#include "formats/tbf_writer.h"

#include <limits>

#include "platform/error.h"
#include "platform/stream.h"

namespace sorvane::tbf {

TFontWriter::TFontWriter(TStream& out, TStream& source, TFontLayout layout, std::uint64_t keep,
                         std::string fileName)
    : out_(out), layout_(std::move(layout)), end_(keep), fileName_(std::move(fileName)) {
    source.Seek(0);
    out_.Seek(0);
    out_.CopyFrom(source, keep);
}

void TFontWriter::AddGlyph(int c, const TGlyphRecord& record, const TRowSource& row) {
    TGlyphRecord& g = layout_.Glyphs.at(static_cast<std::size_t>(c));
    g = record;
    out_.Seek(end_);
    // An image of no bytes (Width or Height 0) asks for no rows at all.
    if (ImageSize(g) > 0)
        for (int y = 0; y < g.Height; ++y) out_.Write(row(y), g.Width);
    end_ += ImageSize(g);
    // DataEnd counts from the data area and BodySize from offset 8, both in
    // 32 bits: a font that would need more is refused, not wrapped.
    if (end_ - layout_.DataStart > std::numeric_limits<std::uint32_t>::max() ||
        end_ - 8 > std::numeric_limits<std::uint32_t>::max())
        ThrowInvalid("Font " + fileName_ + " would grow past the 4 GiB its glyph offsets can address");
    g.DataEnd = static_cast<std::uint32_t>(end_ - layout_.DataStart);
}

void TFontWriter::Finish(std::uint32_t oldBodySize) {
    const auto table = EncodeTable(layout_.Glyphs);
    out_.Seek(layout_.TableOffset);
    out_.Write(table.data(), table.size());
    const std::uint64_t bodySize = end_ - 8;
    if (bodySize != oldBodySize) {
        out_.Seek(kBodySizeOffset);
        out_.WriteU32(static_cast<std::uint32_t>(bodySize));
    }
}

}  // namespace sorvane::tbf

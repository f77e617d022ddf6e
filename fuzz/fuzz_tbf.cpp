// The font reader on any bytes: a layout or "Stream read error", never a
// crash or a huge allocation. Every glyph image it hands out is Width x Height
// bytes from inside the input, and a font whose glyphs 192 to 255 are
// rebuilt unchanged reads back with the same records (but packed images) and
// the same image bytes.
#include <algorithm>
#include <array>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formats/tbf_reader.h"
#include "formats/tbf_writer.h"
#include "platform/byteorder.h"
#include "platform/error.h"
#include "platform/stream.h"

using namespace sorvane;

namespace {

constexpr int kFirstRebuilt = 192;

[[noreturn]] void Fail(const char* what, int c) {
    std::fprintf(stderr, "%s (glyph %d)\n", what, c);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    std::optional<tbf::TFontReader> reader;
    try {
        reader.emplace(in, "fuzz.tbf");
    } catch (const Error&) {
        return 0;
    }
    const tbf::TFontLayout& layout = reader->Layout();
    if (layout.DataStart > size || layout.FontName.size() > tbf::kNameBlock) Fail("layout outside the input", -1);

    // Which images lie inside the input is known from the table; the reader
    // must hand out exactly those. Only the first image outside is asked
    // for: each refusal is an exception, and 256 of them per input (with the
    // sanitizers' work on every throw) made this target slow.
    std::array<std::vector<std::uint8_t>, tbf::kGlyphCount> images;
    std::array<bool, tbf::kGlyphCount> readable{};
    bool refusalSeen = false;
    for (int c = 0; c < static_cast<int>(tbf::kGlyphCount); ++c) {
        const std::uint64_t start = tbf::ImageStart(layout, c);
        const std::uint64_t imageSize = tbf::ImageSize(reader->Glyph(c));
        // An image of no bytes needs none, wherever it would start.
        const bool inside = imageSize == 0 || (start <= size && imageSize <= size - start);
        if (!inside) {
            if (refusalSeen) continue;
            refusalSeen = true;
            try {
                reader->ReadImage(c);
            } catch (const Error&) {
                continue;
            }
            Fail("image outside the input handed out", c);
        }
        try {
            images[static_cast<std::size_t>(c)] = reader->ReadImage(c);
        } catch (const Error&) {
            Fail("image inside the input refused", c);
        }
        readable[static_cast<std::size_t>(c)] = true;
        const auto& img = images[static_cast<std::size_t>(c)];
        if (img.size() != imageSize) Fail("image is not Width x Height", c);
        if (!img.empty() && !std::equal(img.begin(), img.end(), data + start))
            Fail("image bytes differ from the input", c);
    }

    std::uint64_t keep = 0;
    try {
        keep = reader->ImageEnd(kFirstRebuilt - 1);
    } catch (const Error&) {
        return 0;
    }
    if (keep > size) Fail("kept bytes outside the input", kFirstRebuilt - 1);
    for (int c = kFirstRebuilt; c < 256; ++c)
        if (!readable[static_cast<std::size_t>(c)]) return 0;

    TMemoryStream out;
    tbf::TFontWriter writer(out, in, layout, keep, "rebuilt.tbf");
    for (int c = kFirstRebuilt; c < 256; ++c) {
        const auto& img = images[static_cast<std::size_t>(c)];
        const tbf::TGlyphRecord& g = reader->Glyph(c);
        writer.AddGlyph(c, g, [&](int y) { return img.data() + std::size_t{g.Width} * static_cast<std::size_t>(y); });
    }
    writer.Finish(LoadU32(data + tbf::kBodySizeOffset));
    if (LoadU32(out.Data() + tbf::kBodySizeOffset) != out.Size() - 8) Fail("BodySize is not the size - 8", -1);

    tbf::TFontReader again(out, "rebuilt.tbf");
    if (again.Layout().FontName != layout.FontName || again.Layout().DataStart != layout.DataStart)
        Fail("name block changed", -1);
    if (!std::equal(data, data + tbf::kBodySizeOffset, out.Data())) Fail("header changed", -1);
    std::uint64_t end = keep;
    for (int c = 0; c < 256; ++c) {
        tbf::TGlyphRecord a = reader->Glyph(c);
        const tbf::TGlyphRecord& b = again.Glyph(c);
        if (c >= kFirstRebuilt) {
            end += tbf::ImageSize(a);
            a.DataEnd = static_cast<std::uint32_t>(end - layout.DataStart);
        }
        if (!(a == b)) Fail("record changed", c);
        if (c >= kFirstRebuilt && again.ReadImage(c) != images[static_cast<std::size_t>(c)]) Fail("image changed", c);
    }
    if (out.Size() != end) Fail("images not packed", -1);
    return 0;
}

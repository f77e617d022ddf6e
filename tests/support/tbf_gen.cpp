/*
 * Builds font files byte by byte, reads single records and images back out of them, and runs the
 * font extractor and inserter on such files through a session. MakeTbf fixes the layout, and the
 * readers find the table again from the length of the name, so the two sides must change together.
 * Palette helpers supply the colours for extraction and for drawing sheets. Inserting goes through
 * the session's line list and an open source stream, which is closed again afterwards.
 */
#include "support/tbf_gen.h"
#include "support/handler_calls.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "formats/tbf.h"
#include "platform/stream.h"

namespace sorvane::test {

Bytes MakeTbf(const TbfFont& font) {
    if (font.glyphs.size() != 256) throw std::logic_error("tbf_gen: a font has 256 glyphs");
    if (font.name.size() > 256) throw std::logic_error("tbf_gen: the name block holds 256 bytes");
    const Bytes pattern = Pattern(16, 77);
    Bytes out;
    out.insert(out.end(), pattern.begin(), pattern.begin() + 4);
    out.resize(8);  // BodySize, set at the end
    out.push_back(pattern[4]);
    out.push_back(pattern[5]);
    out.insert(out.end(), font.name.begin(), font.name.end());
    // The name's end: a zero byte, except when the name fills its block.
    out.push_back(font.name.size() == 256 ? 0xEE : 0);
    // Bit 0 is set so that none of these eight bytes is zero. TbfTableOffset counts them, the ten
    // bytes before the name and its end byte as its fixed 19.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(pattern[6 + static_cast<std::size_t>(i)] | 1));
    // The name block read at 10 must hold 256 bytes even for short fonts.
    const std::size_t table = out.size();
    // Room for 256 records of 16 bytes, filled in below as the end of each image becomes known.
    out.resize(table + 4096);
    const std::size_t data = out.size();
    for (std::size_t c = 0; c < 256; ++c) {
        const TbfGlyph& g = font.glyphs[c];
        const std::size_t size = std::size_t{g.width} * g.height;
        Bytes pixels = g.pixels;
        if (pixels.empty() && size > 0) {
            pixels = Pattern(size, static_cast<std::uint32_t>(c + 1));
            // Keep pattern pixels away from 0 so they are never "no ink".
            for (auto& p : pixels) p = static_cast<std::uint8_t>(p | 0x10);
        }
        // Pixels given by the test must match exactly; an empty list passes here only for a glyph
        // with no area.
        if (pixels.size() != size) throw std::logic_error("tbf_gen: pixels do not match width x height");
        out.insert(out.end(), pixels.begin(), pixels.end());
        out.insert(out.end(), g.gapAfter, static_cast<std::uint8_t>(0xA0 + c % 16));
        const std::size_t r = table + c * 16;
        PutU16(out, r, g.xOffset);
        PutU16(out, r + 2, g.yOffset);
        PutU16(out, r + 4, g.width);
        PutU16(out, r + 6, g.height);
        PutU16(out, r + 8, g.cellWidth);
        PutU16(out, r + 10, g.cellHeight);
        // Taken after the gap, so the end of one record is the start of the next image. A first
        // glyph of 2 x 3 with a gap of 1 stores 7, and glyph 1 starts 7 bytes into the data.
        PutU32(out, r + 12, static_cast<std::uint32_t>(out.size() - data));
    }
    out.insert(out.end(), font.tail.begin(), font.tail.end());
    // By default the size leaves out the first 8 bytes, this field included; a size set in the
    // font replaces it, even a wrong one.
    PutU32(out, 4, font.bodySize ? *font.bodySize : static_cast<std::uint32_t>(out.size() - 8));
    return out;
}

// Each image is one pixel smaller than its cell both ways, so 8 x 10 cells hold 7 x 9 images; a
// cell side of 0 or 1 gives an empty image.
TbfFont UniformFont(const std::string& name, std::uint16_t cellW, std::uint16_t cellH) {
    TbfFont font;
    font.name = name;
    for (auto& g : font.glyphs) {
        g.cellWidth = cellW;
        g.cellHeight = cellH;
        g.xOffset = 1;
        g.width = static_cast<std::uint16_t>(cellW > 1 ? cellW - 1 : 0);
        g.height = static_cast<std::uint16_t>(cellH > 1 ? cellH - 1 : 0);
    }
    return font;
}

// A name of 3 bytes puts the table at 22. The count stops at the first zero byte, so a name with a
// zero inside would give too low an offset.
std::size_t TbfTableOffset(const Bytes& font) {
    std::size_t n = 0;
    while (n < 256 && font.at(10 + n) != 0) ++n;
    return n + 19;
}

std::size_t TbfDataStart(const Bytes& font) { return TbfTableOffset(font) + 4096; }

TbfRecord TbfRecordAt(const Bytes& font, int code) {
    const std::size_t r = TbfTableOffset(font) + static_cast<std::size_t>(code) * 16;
    return {U16At(font, r),     U16At(font, r + 2),  U16At(font, r + 4), U16At(font, r + 6),
            U16At(font, r + 8), U16At(font, r + 10), U32At(font, r + 12)};
}

Bytes TbfImage(const Bytes& font, int code) {
    // Records hold only ends, so the start comes from the record before; code 0 has none and
    // starts at the data itself.
    const std::size_t start = TbfDataStart(font) + (code == 0 ? 0 : TbfRecordAt(font, code - 1).dataEnd);
    const TbfRecord r = TbfRecordAt(font, code);
    const std::size_t size = std::size_t{r.width} * r.height;
    if (start + size > font.size()) throw std::runtime_error("tbf_gen: image outside the file");
    return Bytes(font.begin() + static_cast<std::ptrdiff_t>(start),
                 font.begin() + static_cast<std::ptrdiff_t>(start + size));
}

// Always 256 RGB triples: a shorter palette leaves black entries at the end, and entries past 256
// are dropped.
Bytes MakeAct(const TPalette& palette) {
    Bytes act(768, 0);
    for (std::size_t i = 0; i < std::min<std::size_t>(256, palette.size()); ++i) {
        act[3 * i] = palette[i].r;
        act[3 * i + 1] = palette[i].g;
        act[3 * i + 2] = palette[i].b;
    }
    return act;
}

// Distinct halftone colours in palette order, passing over black, pure red and pure blue.
std::vector<TColor> SheetInks(std::size_t count) {
    std::vector<TColor> inks;
    for (const TColor& c : HalftonePalette()) {
        if (inks.size() == count) break;
        if (c == TColor{0, 0, 0} || c == TColor{255, 0, 0} || c == TColor{0, 0, 255}) continue;
        if (std::find(inks.begin(), inks.end(), c) == inks.end()) inks.push_back(c);
    }
    if (inks.size() != count) throw std::logic_error("tbf_gen: the halftone palette lacks colours");
    return inks;
}

TPalette TestActPalette() {
    const TPalette& halftone = HalftonePalette();
    TPalette act(256);
    // The step of 37 scatters the order, so an index here seldom means the same colour as in the
    // halftone palette: with 256 entries, 7 takes entry 270 % 256 = 14.
    for (std::size_t v = 0; v < 256; ++v) act[v] = halftone.at((v * 37 + 11) % halftone.size());
    const auto inks = SheetInks(5);
    // The sheet inks overwrite entries 0 to 4, which guarantees that they are in the palette.
    std::copy(inks.begin(), inks.end(), act.begin());
    return act;
}

void ExtractFont(SessionRig& rig, const std::string& fontPath, const std::string& workDir,
                 const std::string& actPath) {
    rig.session.Context.Options.WorkDir = workDir;
    rig.session.Context.Options.PalettePath = actPath;
    CallExtract(rig.session, ExtractTBF, fontPath);
}

int InsertSheetLine(SessionRig& rig, const std::string& fontPath, const std::string& line) {
    TSession& s = rig.session;
    InsertLines(s).Clear();
    InsertLines(s).Add(line);
    s.Context.SourceStream = std::make_unique<TFileStream>(fontPath, TFileStream::Mode::ReadWriteExclusive);
    s.Context.SourcePath = fontPath;
    // Closes the exclusively opened font on return and also when the inserter throws, so that the
    // test can open the file again.
    struct Closer {
        TSession& s;
        ~Closer() { s.Context.SourceStream.reset(); }
    } closer{s};
    return CallInsert(s, InsertTBF, "not used", 0);
}

int InsertSheet(SessionRig& rig, const std::string& fontPath, const std::string& sheetPath) {
    return InsertSheetLine(rig, fontPath, "#Target: " + sheetPath);
}

CurrentDirKeeper::CurrentDirKeeper() {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) saved_ = cwd.string();
}

CurrentDirKeeper::~CurrentDirKeeper() {
    std::error_code ec;
    if (!saved_.empty()) std::filesystem::current_path(saved_, ec);
    // Falls back to the temporary folder when no folder was saved or the saved one can't be
    // entered any more.
    if (saved_.empty() || ec) std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
}

}  // namespace sorvane::test

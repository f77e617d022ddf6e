#include "formats/tbf.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "formats/log_reader.h"
#include "formats/run_context.h"
#include "formats/safe_name.h"
#include "formats/tbf_writer.h"
#include "imaging/bmp.h"
#include "imaging/image.h"
#include "imaging/palette.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"

namespace sorvane {
namespace tbf {

int BandPitch(const TFontLayout& layout) {
    int maxH = 0;
    for (std::size_t c = kFirstMeasuredGlyph; c < kGlyphCount; ++c) maxH = std::max<int>(maxH, layout.Glyphs[c].CellHeight);
    return maxH + 1;
}

int SheetWidth(const TFontLayout& layout) {
    int maxW = 0;
    for (std::size_t c = kFirstMeasuredGlyph; c < kGlyphCount; ++c) maxW = std::max<int>(maxW, layout.Glyphs[c].CellWidth);
    return maxW;
}

std::string SafeSheetName(const std::string& fontName) {
    // The name starts the file name, so a bare "." or ".." or a hidden file
    // could result where a member name always follows a prefix.
    if (fontName.empty()) return "_";
    std::string safe = SafeFileName(fontName);
    for (char& c : safe) {
        if (c != '.') break;
        c = '_';
    }
    return safe;
}

}  // namespace tbf

namespace {

using namespace tbf;

constexpr int kLastSheetGlyph = kFirstSheetGlyph + kSheetGlyphs - 1;
constexpr TColor kBlue{0, 0, 255};
constexpr TColor kRed{255, 0, 0};

struct TSheetSize {
    int Width;
    int Height;
};

// The sheet the font needs, refused when it is empty or too large to be held
// or read back.
TSheetSize CheckSheetSize(const TFontLayout& layout, const std::string& path) {
    const int width = SheetWidth(layout);
    const std::uint64_t height = std::uint64_t{kSheetGlyphs} * static_cast<std::uint64_t>(BandPitch(layout));
    if (width == 0)
        ThrowInvalid("Font " + path + " has no glyph sheet to draw: the cells of glyphs 33 to 255 are 0 pixels wide");
    if (std::uint64_t(width) > kMaxSheetSide || height > kMaxSheetSide ||
        std::uint64_t(width) * height > kMaxSheetPixels)
        ThrowInvalid("Font " + path + " needs a glyph sheet of " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels; sheets are at most " + std::to_string(kMaxSheetSide) +
                     " pixels a side and " + std::to_string(kMaxSheetPixels) + " pixels in all");
    return {width, static_cast<int>(height)};
}

// Band k of the sheet: glyph 192 + k's red cell at the band's top left and
// its image drawn opaque at its offsets, in the ACT colours.
void DrawBand(TImage& sheet, int top, const TGlyphRecord& g, const std::vector<std::uint8_t>& pixels, TImage& glyph) {
    glyph.SetSize(g.Width, g.Height);
    for (int y = 0; y < g.Height; ++y)
        std::copy_n(pixels.data() + std::size_t{g.Width} * static_cast<std::size_t>(y), g.Width, glyph.Row(y));
    sheet.FillRect(0, top, g.CellWidth, top + g.CellHeight, kRed);
    if (g.Width > 0 && g.Height > 0) sheet.Draw(g.XOffset, top + g.YOffset, glyph);
}

std::string HexCounter(unsigned counter) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", counter);
    return buf;
}

// The first of Name.bmp, Name_00.bmp, Name_01.bmp, ... that names nothing yet.
std::string ChooseSheetPath(const std::string& workDir, const std::string& name) {
    std::string candidate = fs::Join(workDir, name + ".bmp");
    for (unsigned counter = 0; fs::Exists(candidate); ++counter) {
        candidate = fs::Join(workDir, name + "_" + HexCounter(counter) + ".bmp");
        if (candidate.size() > kMaxCandidatePath)
            ThrowInvalid("The glyph sheet's name " + candidate + " is longer than " +
                         std::to_string(kMaxCandidatePath) + " characters");
    }
    return candidate;
}

// The sheet in 8 bits: the halftone palette keeps black, red and blue exact.
// A sheet that could not be written whole is removed, so no torn file remains.
void SaveNewSheet(const TImage& sheet, const std::string& path) {
    TImage sheet8(TPixelFormat::pf8bit, sheet.Width(), sheet.Height());
    sheet8.Draw(0, 0, sheet);
    TNewFile out(path);
    SaveBmp(sheet8, out.Stream());
    out.Finish();
}

}  // namespace

void ExtractTBF(TRunContext& s, const std::string& path) {
    TFileStream font(path, TFileStream::Mode::Read);
    TMemoryStream act;
    act.LoadFromFile(s.PalettePath);

    TFontReader reader(font, path);
    reader.CheckImages(kFirstSheetGlyph, kLastSheetGlyph);
    const TSheetSize size = CheckSheetSize(reader.Layout(), path);
    const int pitch = BandPitch(reader.Layout());

    TImage glyph(TPixelFormat::pf8bit, 0, 0);
    glyph.SetPalette(MakePalette(256, act));
    TImage sheet(TPixelFormat::pf24bit, size.Width, size.Height);
    sheet.FillRect(0, 0, size.Width, size.Height, kBlue);

    s.Surface.SetProgress(0);
    s.Surface.SetProgressMax(kSheetGlyphs);
    for (int c = kFirstSheetGlyph, top = 0; c <= kLastSheetGlyph; ++c, top += pitch) {
        DrawBand(sheet, top, reader.Glyph(c), reader.ReadImage(c), glyph);
        s.Surface.SetProgress(s.Surface.Progress() + 1);
        s.Pump();
    }

    const std::string sheetPath = ChooseSheetPath(s.WorkDir, SafeSheetName(reader.Layout().FontName));
    SaveNewSheet(sheet, sheetPath);
    s.Surface.AddResult(fs::FileNamePart(sheetPath) + " extracted.");
    s.Pump();
    s.ResultLog.Add("#Target: " + sheetPath);
}

namespace {

// Ink is any colour but exact black, whatever the palette index.
bool IsInk(const TImage& sheet, int x, int y) { return sheet.PixelColor(x, y) != TColor{0, 0, 0}; }

struct TBox {
    int left, top, right, bottom;  // right and bottom just outside
    bool Empty() const { return right <= left || bottom <= top; }
};

// The box of ink in the first `rows` rows of the band at `bandTop`, across
// the sheet's full width.
TBox FindInk(const TImage& sheet, int bandTop, int rows) {
    TBox box{sheet.Width(), rows, 0, 0};
    for (int j = 0; j < rows; ++j) {
        for (int x = 0; x < sheet.Width(); ++x) {
            if (!IsInk(sheet, x, bandTop + j)) continue;
            box.top = std::min(box.top, j);
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, j + 1);
        }
    }
    return box;
}

// The record of a glyph measured on its band: the box of ink becomes its
// image; a blank band gives no image and keeps the placement and the cell.
TGlyphRecord Measure(TGlyphRecord g, const TBox& box) {
    if (box.Empty()) {
        g.Width = 0;
        g.Height = 0;
        return g;
    }
    g.YOffset = static_cast<std::uint16_t>(box.top);
    if (box.left != 0) g.XOffset = 1;
    g.Width = static_cast<std::uint16_t>(box.right - box.left);
    g.Height = static_cast<std::uint16_t>(box.bottom - box.top);
    g.CellWidth = static_cast<std::uint16_t>(g.XOffset + g.Width);
    return g;
}

// Refuses a sheet whose rows cannot be glyph bytes or that cannot hold the
// font's bands, before the font is touched.
void CheckSheet(const TImage& sheet, const std::string& sheetPath, const TFontLayout& layout, int pitch,
                const std::string& fontPath) {
    if (sheet.PixelFormat() != TPixelFormat::pf8bit)
        ThrowInvalid("The glyph sheet " + sheetPath + " has " + std::to_string(BitsPerPixel(sheet.PixelFormat())) +
                     " bits per pixel; glyphs are read from 8-bit sheets only");
    if (sheet.Width() > std::numeric_limits<std::uint16_t>::max())
        ThrowInvalid("The glyph sheet " + sheetPath + " is " + std::to_string(sheet.Width()) +
                     " pixels wide; a glyph can be at most 65535");
    std::int64_t rowsNeeded = 0;
    for (int k = 0; k < kSheetGlyphs; ++k) {
        const auto& g = layout.Glyphs[static_cast<std::size_t>(kFirstSheetGlyph + k)];
        rowsNeeded = std::max<std::int64_t>(rowsNeeded, std::int64_t{k} * pitch + g.CellHeight);
    }
    if (sheet.Height() < rowsNeeded)
        ThrowInvalid("The glyph sheet " + sheetPath + " has " + std::to_string(sheet.Height()) +
                     " rows; the 64 glyph bands of " + fontPath + " need " + std::to_string(rowsNeeded));
}

// The sheet named by the target line, loaded and checked against the font.
TImage LoadSheet(const std::string& line, const TFontLayout& layout, const std::string& fontPath) {
    const std::string sheetPath(logs::TargetPath(line));
    TImage sheet = LoadBmp(sheetPath);
    CheckSheet(sheet, sheetPath, layout, BandPitch(layout), fontPath);
    return sheet;
}

}  // namespace

int InsertTBF(TRunContext& s, const std::string&, int first) {
    if (!s.SourceStream) ThrowInvalid("No font is open for insertion");
    TFileStream& font = *s.SourceStream;
    const std::string fontPath = font.Path();

    const TFontReader reader(font, fontPath);
    const std::uint64_t keep = reader.ImageEnd(kFirstSheetGlyph - 1);
    // Bands lie where extraction drew them, so an unedited sheet goes back to
    // the same rows; each band's own CellHeight rows are scanned.
    const TImage sheet = LoadSheet(s.LogLines.Get(first), reader.Layout(), fontPath);
    const int pitch = BandPitch(reader.Layout());
    font.Seek(kBodySizePos);
    const std::uint32_t oldBodySize = font.ReadU32();

    auto replacement = s.NewReplacement(fontPath);
    TFontWriter writer(replacement->Stream(), font, reader.Layout(), keep, fontPath);
    s.Surface.SetProgress(0);
    s.Surface.SetProgressMax(kSheetGlyphs);
    for (int c = kFirstSheetGlyph, bandTop = 0; c <= kLastSheetGlyph; ++c, bandTop += pitch) {
        const TGlyphRecord& old = reader.Glyph(c);
        const TBox box = FindInk(sheet, bandTop, old.CellHeight);
        writer.AddGlyph(c, Measure(old, box), [&](int y) { return sheet.Row(bandTop + box.top + y) + box.left; });
        s.Surface.SetProgress(s.Surface.Progress() + 1);
        s.Pump();
    }
    writer.Finish(oldBodySize);
    s.BlockNote = "glyph bands: " + std::to_string(kLastSheetGlyph - kFirstSheetGlyph + 1) + " read from the sheet; " +
                  std::to_string(font.Size()) + " -> " + std::to_string(replacement->Stream().Size()) + " bytes";
    s.Finish(std::move(replacement));

    s.Surface.AddResult(fs::FileNamePart(s.SourcePath) + " processed.");
    s.Pump();
    return first + 1;
}

}  // namespace sorvane

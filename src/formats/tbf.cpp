#include "formats/tbf.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "formats/run_context.h"
#include "imaging/bmp.h"
#include "imaging/image.h"
#include "imaging/palette.h"
#include "platform/byteorder.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {
namespace tbf {
namespace {


}  // namespace

TFontLayout ReadFontLayout(TStream& font, const std::string& fileName) {
    TFontLayout layout;
    const std::uint64_t size = font.Size();
    if (size < kNamePos + kNameBlock)
        ThrowStreamRead(fileName + ": " + Num(size) + " bytes cannot hold the 256-byte name block at offset 10");
    std::uint8_t block[kNameBlock];
    font.Seek(kNamePos);
    font.Read(block, kNameBlock);
    std::size_t n = 0;
    while (n < kNameBlock && block[n] != 0) ++n;
    layout.FontName.assign(reinterpret_cast<const char*>(block), n);

    layout.TableOffset = n + kTableAfterName;
    layout.DataStart = layout.TableOffset + kTableSize;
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
    if (fontName.empty()) return "_";
    std::string safe = fontName;
    for (char& c : safe) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) c = '_';
    }
    for (char& c : safe) {
        if (c != '.') break;
        c = '_';
    }
    return safe;
}

}  // namespace tbf

namespace {

using namespace tbf;

constexpr TColor kBlue{0, 0, 255};
constexpr TColor kRed{255, 0, 0};

// Where the image of glyph c starts: the data area plus the DataEnd of the
// glyph before it. Images are followed as the records say, gaps included.
std::uint64_t ImageStart(const TFontLayout& layout, int c) {
    return layout.DataStart + layout.Glyphs[static_cast<std::size_t>(c - 1)].DataEnd;
}

std::uint64_t ImageSize(const TGlyphRecord& g) { return std::uint64_t{g.Width} * g.Height; }

// Every image the sheet draws must lie within the file, so a bad chain is
// refused before anything is written.
void CheckSheetImages(const TFontLayout& layout, std::uint64_t fileSize, const std::string& fileName) {
    for (int c = kFirstSheetGlyph; c < kFirstSheetGlyph + kSheetGlyphs; ++c) {
        const TGlyphRecord& g = layout.Glyphs[static_cast<std::size_t>(c)];
        const std::uint64_t start = ImageStart(layout, c);
        if (start > fileSize || ImageSize(g) > fileSize - start)
            ThrowStreamRead(fileName + ": glyph " + std::to_string(c) + " (" + std::to_string(g.Width) + " x " +
                            std::to_string(g.Height) + ") needs " + std::to_string(ImageSize(g)) +
                            " bytes at offset " + std::to_string(start) + ", the file has " +
                            std::to_string(fileSize) + " bytes");
    }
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

// A sheet that could not be written whole is removed, so no torn file remains.
void SaveNewSheet(const TImage& sheet, const std::string& path) {
    TNewFile out(path);
    SaveBmp(sheet, out.Stream());
    out.Finish();
}

}  // namespace

void ExtractTBF(TRunContext& s, const std::string& path) {
    TFileStream font(path, TFileStream::Mode::Read);
    TMemoryStream act;
    act.LoadFromFile(s.PalettePath);

    const TFontLayout layout = ReadFontLayout(font, path);
    CheckSheetImages(layout, font.Size(), path);

    const int width = SheetWidth(layout);
    const int pitch = BandPitch(layout);
    const std::uint64_t height = std::uint64_t{kSheetGlyphs} * static_cast<std::uint64_t>(pitch);
    if (width == 0)
        ThrowInvalid("Font " + path + " has no glyph sheet to draw: the cells of glyphs 33 to 255 are 0 pixels wide");
    if (std::uint64_t(width) > kMaxSheetSide || height > kMaxSheetSide ||
        std::uint64_t(width) * height > kMaxSheetPixels)
        ThrowInvalid("Font " + path + " needs a glyph sheet of " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels; sheets are at most " + std::to_string(kMaxSheetSide) +
                     " pixels a side and " + std::to_string(kMaxSheetPixels) + " pixels in all");

    TImage glyph(TPixelFormat::pf8bit, 0, 0);
    glyph.SetPalette(MakePalette(256, act));
    TImage sheet(TPixelFormat::pf24bit, width, static_cast<int>(height));
    sheet.FillRect(0, 0, width, static_cast<int>(height), kBlue);

    s.Surface.SetProgress(0);
    s.Surface.SetProgressMax(kSheetGlyphs);
    int top = 0;
    for (int c = kFirstSheetGlyph; c < kFirstSheetGlyph + kSheetGlyphs; ++c) {
        const TGlyphRecord& g = layout.Glyphs[static_cast<std::size_t>(c)];
        font.Seek(ImageStart(layout, c));
        glyph.SetSize(g.Width, g.Height);
        for (int y = 0; y < g.Height; ++y) font.Read(glyph.Row(y), g.Width);
        sheet.FillRect(0, top, g.CellWidth, top + g.CellHeight, kRed);
        if (g.Width > 0 && g.Height > 0) sheet.Draw(g.XOffset, top + g.YOffset, glyph);
        top += pitch;
        s.Surface.SetProgress(s.Surface.Progress() + 1);
        s.Surface.Pump();
    }

    // To 8 bits: the halftone palette keeps black, red and blue exact.
    TImage sheet8(TPixelFormat::pf8bit, width, static_cast<int>(height));
    sheet8.Draw(0, 0, sheet);
    sheet = TImage();

    const std::string sheetPath = ChooseSheetPath(s.WorkDir, SafeSheetName(layout.FontName));
    SaveNewSheet(sheet8, sheetPath);
    s.Surface.AddResult(fs::FileNamePart(sheetPath) + " extracted.");
    s.Surface.Pump();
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

}  // namespace

int InsertTBF(TRunContext& s, const std::string&, int first) {
    if (!s.SourceStream) ThrowInvalid("No font is open for insertion");
    TFileStream& font = *s.SourceStream;
    const std::string fontPath = font.Path();
    const std::uint64_t oldSize = font.Size();

    TFontLayout layout = ReadFontLayout(font, fontPath);
    const std::uint64_t keep = layout.DataStart + layout.Glyphs[kFirstSheetGlyph - 1].DataEnd;
    if (keep > oldSize)
        ThrowStreamRead(fontPath + ": the image of glyph 191 ends at offset " + Num(keep) + ", the file has " +
                        Num(oldSize) + " bytes");

    const std::string& line = s.LogLines.Get(first);
    const std::string sheetPath = line.size() > 9 ? line.substr(9) : std::string();
    const TImage sheet = LoadBmp(sheetPath);
    // Bands lie where extraction drew them, so an unedited sheet goes back to
    // the same rows; each band's own CellHeight rows are scanned.
    const int pitch = BandPitch(layout);
    CheckSheet(sheet, sheetPath, layout, pitch, fontPath);

    font.Seek(kBodySizePos);
    const std::uint32_t oldBodySize = font.ReadU32();

    TReplacementFile replacement(fontPath);
    TFileStream& out = replacement.Stream();
    font.Seek(0);
    out.Seek(0);
    out.CopyFrom(font, keep);

    s.Surface.SetProgress(0);
    s.Surface.SetProgressMax(kSheetGlyphs);
    std::uint64_t end = keep;
    for (int k = 0; k < kSheetGlyphs; ++k) {
        TGlyphRecord& g = layout.Glyphs[static_cast<std::size_t>(kFirstSheetGlyph + k)];
        const int bandTop = k * pitch;
        const TBox box = FindInk(sheet, bandTop, g.CellHeight);
        if (box.Empty()) {
            // A blank band: no image, the placement and the cell stay.
            g.Width = 0;
            g.Height = 0;
        } else {
            g.YOffset = static_cast<std::uint16_t>(box.top);
            if (box.left != 0) g.XOffset = 1;
            g.Width = static_cast<std::uint16_t>(box.right - box.left);
            g.Height = static_cast<std::uint16_t>(box.bottom - box.top);
            g.CellWidth = static_cast<std::uint16_t>(g.XOffset + g.Width);
            for (int j = box.top; j < box.bottom; ++j) out.Write(sheet.Row(bandTop + j) + box.left, g.Width);
            end += ImageSize(g);
        }
        if (end - layout.DataStart > std::numeric_limits<std::uint32_t>::max() ||
            end - 8 > std::numeric_limits<std::uint32_t>::max())
            ThrowInvalid("Font " + fontPath + " would grow past the 4 GiB its glyph offsets can address");
        g.DataEnd = static_cast<std::uint32_t>(end - layout.DataStart);
        s.Surface.SetProgress(s.Surface.Progress() + 1);
        s.Surface.Pump();
    }

    const auto table = EncodeTable(layout.Glyphs);
    out.Seek(layout.TableOffset);
    out.Write(table.data(), table.size());
    const std::uint64_t bodySize = end - 8;
    if (bodySize != oldBodySize) {
        out.Seek(kBodySizePos);
        out.WriteU32(static_cast<std::uint32_t>(bodySize));
    }
    replacement.Commit();

    s.Surface.AddResult(fs::FileNamePart(s.SourcePath) + " processed.");
    s.Surface.Pump();
    return first + 1;
}

}  // namespace sorvane

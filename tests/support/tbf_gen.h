// Generator and reader of bitmap fonts (.tbf) for the tests, written from the
// format's description: header, name, glyph table, images in code order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "support/fixtures.h"

namespace sorvane::test {

struct TbfGlyph {
    std::uint16_t xOffset = 0, yOffset = 0, width = 0, height = 0, cellWidth = 0, cellHeight = 0;
    Bytes pixels;                // width x height bytes, top row first; a pattern when left empty
    std::uint32_t gapAfter = 0;  // filler after this image, counted in its DataEnd: a gap in the chain
};

struct TbfFont {
    // A name of 256 bytes fills the whole name block with no zero byte.
    std::string name = "Menu";
    std::vector<TbfGlyph> glyphs = std::vector<TbfGlyph>(256);
    Bytes tail;                             // bytes after the last image
    std::optional<std::uint32_t> bodySize;  // the file size - 8 unless set
};

// Bytes 0-3, 8-9 and the 8 bytes after the name hold a recognisable pattern.
Bytes MakeTbf(const TbfFont& font);

// A font whose glyphs 0 to 255 all have a cellW x cellH cell and an image of
// (cellW - 1) x (cellH - 1) at (1, 0) with pattern pixels.
TbfFont UniformFont(const std::string& name, std::uint16_t cellW, std::uint16_t cellH);

struct TbfRecord {
    std::uint16_t xOffset, yOffset, width, height, cellWidth, cellHeight;
    std::uint32_t dataEnd;
    friend bool operator==(const TbfRecord&, const TbfRecord&) = default;
};

// Reading a font file back, independently of the handler.
std::size_t TbfTableOffset(const Bytes& font);
std::size_t TbfDataStart(const Bytes& font);
TbfRecord TbfRecordAt(const Bytes& font, int code);
// The image bytes of glyph code, following the DataEnd of the glyph before it.
Bytes TbfImage(const Bytes& font, int code);

// An ACT file: 256 triples of the palette given, black for missing entries.
Bytes MakeAct(const TPalette& palette);

// Colours that come through the sheet's 8-bit conversion exactly: entries of
// the halftone palette, none of them black, red or blue, all different.
std::vector<TColor> SheetInks(std::size_t count);
// The tests' ACT palette: values 0 to 4 are SheetInks(5), the others a
// shuffle of the halftone palette.
TPalette TestActPalette();

// Runs ExtractTBF on the font with the ACT file, into workDir.
void ExtractFont(SessionRig& rig, const std::string& fontPath, const std::string& workDir,
                 const std::string& actPath);
// Runs InsertTBF as the interpreter does: the font open as SourceStream, the
// log line given at index 0 (normally "#Target: " + sheet). Returns its result.
int InsertSheetLine(SessionRig& rig, const std::string& fontPath, const std::string& line);
int InsertSheet(SessionRig& rig, const std::string& fontPath, const std::string& sheetPath);

// A run moves into its working directory; this puts the process back where it
// was (or into the temporary folder when that place is gone).
class CurrentDirKeeper {
public:
    CurrentDirKeeper();
    ~CurrentDirKeeper();

private:
    std::string saved_;
};

}  // namespace sorvane::test

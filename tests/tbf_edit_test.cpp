// Glyph sheets edited by hand go back exactly: the sheet's colour table
// holds the ACT colours, untouched pixels keep their values, an edited glyph
// keeps its placement with the record beside the sheet, and paint programs'
// saves (palette kept, reordered, 24 or 32 bits) read back the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

#include "formats/tbf.h"
#include "formats/tbf_sheet_colours.h"
#include "formats/tbf_sheet_record.h"
#include "imaging/bmp.h"
#include "support/fixtures.h"
#include "support/skip.h"
#include "support/tbf_gen.h"

namespace sorvane::test {
namespace {

constexpr TColor kRed{255, 0, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0}, kWhite{255, 255, 255};

// 256 different colours, none of them black, red or blue.
TPalette DistinctAct() {
    // Red equals v, so no two entries match. Only entry 0 has red 0 and only entry 255 has red
    // 255; they come out as (0, 1, 7) and (255, 252, 252), which rules out black, blue and pure
    // red.
    TPalette act(256);
    for (int v = 0; v < 256; ++v)
        act[std::size_t(v)] = {std::uint8_t(v), std::uint8_t((v * 5 + 1) & 255), std::uint8_t((v * 11 + 7) & 255)};
    return act;
}

// Like a game's: black first, then the dark blue-grey the halftone table
// lacks, then shades; values 240 to 255 are black again.
TPalette GameAct() {
    TPalette act = DistinctAct();
    act[0] = kBlack;
    act[1] = {24, 24, 64};
    // These 16 values repeat entry 0, leaving 240 different colours. The repeated entries are the
    // spare room that the sheet's red and blue can take.
    for (int v = 240; v < 256; ++v) act[std::size_t(v)] = kBlack;
    return act;
}

// The table has 256 entries for the ACT colours plus red, blue and black. GameAct needs 240 + 2 =
// 242 and fits, as black is already there. With red at value 7 it needs 241. DistinctAct would
// need 259, so three values have to move.
TEST(SheetColours, TheTableHoldsTheActColoursAndNamesWhatIsShared) {
    struct Case {
        const char* name;
        TPalette act;
        int moved;  // values not drawn in their own colour
    };
    TPalette withRed = GameAct();
    withRed[7] = kRed;
    const std::vector<Case> cases = {
        {"duplicates give room for red and blue", GameAct(), 0},
        {"the palette's own red serves the cells", withRed, 0},
        // 256 different colours and no black, red or blue: three values give
        // up their entries and are drawn in the nearest colours left.
        {"no room: three values share", DistinctAct(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tbf::TSheetColours colours = tbf::MakeSheetColours(c.act);
        ASSERT_EQ(colours.Table.size(), 256u);
        EXPECT_EQ(colours.Table[colours.Red], kRed);
        EXPECT_EQ(colours.Table[colours.Blue], kBlue);
        EXPECT_NE(std::find(colours.Table.begin(), colours.Table.end(), kBlack), colours.Table.end());
        // Filled in rising order of value, which the comparison with the sorted names below relies
        // on.
        std::vector<int> moved;
        for (int v = 0; v < 256; ++v) {
            const TColor drawn = colours.ColourOf(v);
            // Every value is drawn in an ACT colour, and a value's own colour
            // is always at its own entry unless it moved.
            EXPECT_NE(std::find(c.act.begin(), c.act.end(), drawn), c.act.end()) << v;
            // A value that repeats another's colour may be drawn through that other entry and
            // still counts as not moved: value 240 of GameAct is black like value 0. So the table
            // is checked at v only where Drawn maps v to itself.
            if (drawn != c.act[std::size_t(v)]) moved.push_back(v);
            else if (colours.Drawn[std::size_t(v)] == v) EXPECT_EQ(colours.Table[std::size_t(v)], c.act[std::size_t(v)]);
        }
        EXPECT_EQ(moved.size(), std::size_t(c.moved));
        // Each group: the value read back first, then the moved ones.
        std::vector<int> named;
        for (const auto& g : colours.Shared) {
            ASSERT_GE(g.size(), 2u);
            // The first value of a group owns the shared colour, so it has to be drawn exactly;
            // the rest are the ones that moved.
            EXPECT_EQ(colours.ColourOf(g[0]), c.act[std::size_t(g[0])]);
            named.insert(named.end(), g.begin() + 1, g.end());
        }
        // Groups come in no promised order, so the names are sorted before they are compared with
        // the moved values. Equality also shows that no moved value goes unnamed and none is named
        // twice.
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, moved);
        const std::string note = tbf::SharedColoursNote(colours, "Menu.bmp");
        if (c.moved == 0) EXPECT_EQ(note, "");
        else EXPECT_EQ(note.rfind("Menu.bmp: the palette has 256 different colours, so to make room for the cell "
                                  "red, the background blue and black these glyph values share a colour: ", 0), 0u)
            << note;
    }
}

// A font of 9 x 12 cells, images 8 x 11 at (1, 0) of every value; glyph 100
// has a 12-wide cell, so the sheet is 12 wide with 3 blue columns. Pitch 13.
TbfFont EditFont() {
    TbfFont font = UniformFont("Menu", 9, 12);
    for (int c = 0; c < 256; ++c) {
        auto& g = font.glyphs[std::size_t(c)];
        // The step of 13 is odd, so the 88 pixels of one glyph all have different values and a
        // misplaced pixel shows up. In glyph C5 the pixel at 3, 4 is (197 * 7 + 35 * 13) & 255 =
        // 42, so drawing value 9 there is a real change.
        g.pixels.resize(std::size_t{g.width} * g.height);
        for (std::size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = std::uint8_t((c * 7 + i * 13) & 255);
    }
    // The tests look at glyphs 192 to 255, and glyph 100 is not among them; it still sets the
    // width of their sheet.
    font.glyphs[100].cellWidth = 12;
    return font;
}

// The edited glyph is 192 + 5 = 197, hex C5. Its band covers sheet rows 65 to 77: twelve rows of
// cell and one separating row, 77.
constexpr int kPitch = 13, kBand = 5, kCode = 192 + kBand, kTop = kBand * kPitch;

// Members are initialised in the order they are declared, so dir must stay ahead of the paths
// built from it, and work ahead of sheet. Being first, dir is also destroyed last, after the
// session that used its files.
struct EditRig {
    TempDir dir;
    std::string font = dir / "menu.tbf";
    std::string act = dir / "game.act";
    std::string work = dir / "work";
    std::string sheet = work + "/Menu.bmp";
    TPalette palette;
    Bytes original;
    SessionRig rig;
    CurrentDirKeeper keeper;

    // Extraction is already done when the constructor returns: the sheet and its record lie in
    // work, and the surface still holds the lines that extraction reported. The original bytes are
    // kept for comparison, since insertion rewrites the font.
    explicit EditRig(const TPalette& p = GameAct()) : palette(p), original(MakeTbf(EditFont())) {
        std::filesystem::create_directories(work);
        WriteFile(font, original);
        WriteFile(act, MakeAct(palette));
        ExtractFont(rig, font, work, act);
    }
    std::vector<std::string> Insert() {
        // Without this the lines of the extraction or of an earlier insertion would be returned
        // too.
        rig.surface.results.clear();
        InsertSheet(rig, font, sheet);
        return rig.surface.results;
    }
    // The sheet as red, green and blue, to be edited and saved at 24 bits.
    TImage Wide() const {
        const TImage s = LoadBmp(sheet);
        // A 24-bit image has no indices, so insertion must get the values back from colours and
        // the record. With GameAct, the pixel at 3, 1 of glyph C5 has value 242 and looks as black
        // as value 0, yet it must return as 242 if untouched.
        TImage wide(TPixelFormat::pf24bit, s.Width(), s.Height());
        wide.Draw(0, 0, s);
        return wide;
    }
};

// The lowest value of the nearest ACT colour.
int Nearest(const TPalette& act, TColor c) {
    int best = 0, bestD = 1 << 30;
    for (int v = 0; v < 256; ++v) {
        const TColor a = act[std::size_t(v)];
        const int d = (a.r - c.r) * (a.r - c.r) + (a.g - c.g) * (a.g - c.g) + (a.b - c.b) * (a.b - c.b);
        // The strict comparison keeps the first of equal distances, hence the lowest value: black
        // in GameAct gives 0 and not 240. The starting distance of 1 << 30 is above the largest
        // possible one, 3 * 255 * 255 = 195075.
        if (d < bestD) bestD = d, best = v;
    }
    return best;
}

// Everything but glyph `code` is as before: the bytes ahead of the table
// except BodySize, every other record (DataEnd aside) and image.
void ExpectOnlyGlyphChanged(const Bytes& before, const Bytes& after, int code) {
    const std::size_t table = TbfTableOffset(before);
    ASSERT_EQ(TbfTableOffset(after), table);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4, after.begin()));
    // Bytes 4 to 7 hold BodySize, which changes with the size of the edited image; they are left
    // out here and checked at the end.
    EXPECT_TRUE(std::equal(before.begin() + 8, before.begin() + std::ptrdiff_t(table), after.begin() + 8));
    for (int c = 0; c < 256; ++c) {
        if (c == code) continue;
        TbfRecord a = TbfRecordAt(before, c), b = TbfRecordAt(after, c);
        // An image of a new size shifts the data of others, so DataEnd may differ without a fault.
        // The images are compared by content below instead.
        a.dataEnd = b.dataEnd = 0;
        EXPECT_EQ(a, b) << "glyph " << c;
        EXPECT_EQ(TbfImage(before, c), TbfImage(after, c)) << "glyph " << c;
    }
    // BodySize counts what follows the first 8 bytes of the file.
    EXPECT_EQ(U32At(after, 4), after.size() - 8);
}

void PaintBandBlank(TImage& wide, int cellW) {
    // Blue goes over the whole band first and the red cell on top; the other way round the cell
    // would vanish. What stays blue is the columns right of the cell and the band's last row.
    wide.FillRect(0, kTop, wide.Width(), kTop + kPitch, kBlue);
    wide.FillRect(0, kTop, cellW, kTop + 12, kRed);
}

// A "T" of value v: row 1, columns 2 to 6; column 4, rows 2 to 8.
void DrawT(TImage& wide, TColor colour) {
    // Coordinates count from the cell's corner and not from the image's. The ink box is columns 2
    // to 6 and rows 1 to 8, so a tight image is 5 by 8 at offset 2, 1.
    for (int x = 2; x <= 6; ++x) wide.SetPixelColor(x, kTop + 1, colour);
    for (int y = 2; y <= 8; ++y) wide.SetPixelColor(4, kTop + y, colour);
}

Bytes TImageBytes(int v) {
    // The T of DrawT cut to its ink box, row after row: the bar fills row 0, and the stem at cell
    // column 4 becomes image column 4 - 2 = 2. Everything else is 0.
    Bytes t(5 * 8, 0);
    for (int x = 0; x < 5; ++x) t[std::size_t(x)] = std::uint8_t(v);
    for (int y = 1; y < 8; ++y) t[std::size_t(y * 5 + 2)] = std::uint8_t(v);
    return t;
}

int ChangedPixels(const TImage& a, const TImage& b) {
    // Walks the area of the first image, so the second must be at least as large. Colours are
    // compared, not indices.
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) n += a.PixelColor(x, y) != b.PixelColor(x, y);
    return n;
}

// Each case edits a 24-bit copy of the sheet and applies the same change by hand to the old record
// and image. The font after insertion must match that, the other glyphs must be untouched, and a
// second insertion must find nothing to do.
TEST(EditedGlyph, OnlyWhatWasDrawnChangesAndThePlacementIsKept) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    struct Case {
        const char* name;
        std::function<void(TImage&, const TPalette&)> edit;
        // The expected record and image from the old ones.
        std::function<void(TbfRecord&, Bytes&, const TPalette&)> expect;
        std::string line;  // %n: the pixels changed
        // How many pixels are expected to take the nearest colour; a value above 0 also leaves the
        // case out for the distinct palette.
        int nearest = 0;
    };
    const std::vector<Case> cases = {
        {"one pixel in another ACT colour",
         [](TImage& w, const TPalette& act) { w.SetPixelColor(1 + 3, kTop + 4, act[9]); },
         [](TbfRecord&, Bytes& image, const TPalette&) { image[4 * 8 + 3] = 9; },
         "glyph C5: 1 pixel changed; cell 9 \xC3\x97 12 kept"},
        {"three pixels white, a colour the ACT lacks",
         [](TImage& w, const TPalette&) {
             for (int x = 2; x <= 4; ++x) w.SetPixelColor(1 + x, kTop + 2, kWhite);
         },
         [](TbfRecord&, Bytes& image, const TPalette& act) {
             // The image starts at cell column 1, so sheet column 1 + x is image column x; a row
             // is 8 bytes long.
             for (int x = 2; x <= 4; ++x) image[2 * 8 + std::size_t(x)] = std::uint8_t(Nearest(act, kWhite));
         },
         "glyph C5: 3 pixels changed; cell 9 \xC3\x97 12 kept", 3},
        {"cleared and redrawn at another place",
         [](TImage& w, const TPalette& act) {
             // The old ink has to go first, or the box of the new drawing would still include it.
             PaintBandBlank(w, 9);
             DrawT(w, act[1]);
         },
         [](TbfRecord& r, Bytes& image, const TPalette&) {
             // The cell size is left alone: with the record present, moving the ink changes the
             // placement but not the advance of 9.
             r.xOffset = 2, r.yOffset = 1, r.width = 5, r.height = 8;
             image = TImageBytes(1);
         },
         "glyph C5: %n pixels changed; image 5 \xC3\x97 8 at 2, 1 (was 8 \xC3\x97 11 at 1, 0); cell 9 \xC3\x97 12 "
         "kept"},
        {"ink past the cell grows it",
         [](TImage& w, const TPalette& act) { w.SetPixelColor(10, kTop + 3, act[9]); },
         [](TbfRecord& r, Bytes& image, const TPalette&) {
             // Sheet column 10 is image column 10 - 1 = 9, so the image needs 10 columns and the
             // cell 1 + 10 = 11. Rows get longer, so the old pixels are copied row by row and the
             // added columns stay 0.
             Bytes wider(10 * 11, 0);
             for (int y = 0; y < 11; ++y)
                 for (int x = 0; x < 8; ++x) wider[std::size_t(y * 10 + x)] = image[std::size_t(y * 8 + x)];
             wider[3 * 10 + 9] = 9;
             image = wider;
             r.width = 10;
             r.cellWidth = 11;
         },
         "glyph C5: 1 pixel changed; image 10 \xC3\x97 11 at 1, 0 (was 8 \xC3\x97 11 at 1, 0); cell grew from 9 "
         "\xC3\x97 12 to 11 \xC3\x97 12 to hold the ink"},
        {"a canvas made wider: ink in the new columns grows the cell",
         [](TImage& w, const TPalette& act) {
             TImage wider(TPixelFormat::pf24bit, w.Width() + 2, w.Height());
             // The two added columns must be background blue before the old sheet is drawn over
             // the rest, or they would count as ink themselves.
             wider.FillRect(0, 0, wider.Width(), wider.Height(), kBlue);
             wider.Draw(0, 0, w);
             wider.SetPixelColor(12, kTop + 3, act[9]);
             w = wider;
         },
         [](TbfRecord& r, Bytes& image, const TPalette&) {
             // Ink at sheet column 12 is image column 11, giving an image 12 wide and a cell of 1
             // + 12 = 13. Column 13 of the canvas stays blue and adds nothing.
             Bytes wider(12 * 11, 0);
             for (int y = 0; y < 11; ++y)
                 for (int x = 0; x < 8; ++x) wider[std::size_t(y * 12 + x)] = image[std::size_t(y * 8 + x)];
             wider[3 * 12 + 11] = 9;
             image = wider;
             r.width = 12;
             r.cellWidth = 13;
         },
         "glyph C5: 1 pixel changed; image 12 \xC3\x97 11 at 1, 0 (was 8 \xC3\x97 11 at 1, 0); cell grew from 9 "
         "\xC3\x97 12 to 13 \xC3\x97 12 to hold the ink"},
        {"new ink in the band's last row is ignored",
         [](TImage& w, const TPalette& act) {
             w.SetPixelColor(1 + 3, kTop + 4, act[9]);
             // Row 12 of the band lies below the 12-row cell. The expected line reports one
             // changed pixel, so this one is not even counted.
             w.SetPixelColor(2, kTop + 12, act[9]);
         },
         [](TbfRecord&, Bytes& image, const TPalette&) { image[4 * 8 + 3] = 9; },
         "glyph C5: 1 pixel changed; cell 9 \xC3\x97 12 kept"},
        {"erased to the cell and background",
         [](TImage& w, const TPalette&) { PaintBandBlank(w, 9); },
         [](TbfRecord& r, Bytes& image, const TPalette&) {
             // The offsets stay at 1, 0 and the cell at 9 by 12; a blank glyph only loses its
             // image.
             r.width = r.height = 0;
             image.clear();
         },
         "glyph C5: %n pixels changed; no ink left, the glyph is blank; cell 9 \xC3\x97 12 kept"},
    };
    for (const Case& c : cases) {
        for (const auto& act : {GameAct(), DistinctAct()}) {
            SCOPED_TRACE(std::string(c.name) + (act == GameAct() ? ", game palette" : ", 256 colours"));
            if (act == DistinctAct() && c.nearest) continue;  // the nearest is then not the ACT's own
            // A new font and extraction for each case and palette, because insertion changes the
            // font.
            EditRig x(act);
            const TImage before = x.Wide();
            TImage wide = before;
            c.edit(wide, act);
            // Only the sheet is overwritten; the record from the extraction stays beside it and
            // describes the sheet before the edit.
            SaveBmp(wide, x.sheet);
            const auto results = x.Insert();
            const Bytes after = ReadFile(x.font);
            ExpectOnlyGlyphChanged(x.original, after, kCode);
            TbfRecord want = TbfRecordAt(x.original, kCode);
            Bytes image = TbfImage(x.original, kCode);
            c.expect(want, image, act);
            // Where the data end is not predicted here, so it is taken from the result and all
            // other fields are compared.
            want.dataEnd = TbfRecordAt(after, kCode).dataEnd;
            EXPECT_EQ(TbfRecordAt(after, kCode), want);
            EXPECT_EQ(TbfImage(after, kCode), image);
            std::string line = c.line;
            // When a glyph is cleared, the count depends on which old pixels already had the new
            // colour, so it is measured from the two images.
            if (const auto at = line.find("%n"); at != std::string::npos)
                line.replace(at, 2, std::to_string(ChangedPixels(before, wide)));
            std::string processed = "menu.tbf processed.";
            if (c.nearest)
                processed += " Colours the palette lacks took the nearest: " + std::to_string(c.nearest) + " pixels.";
            EXPECT_EQ(results, (std::vector<std::string>{processed, line}));

            // Inserted again, the sheet changes nothing more.
            EXPECT_EQ(x.Insert(), std::vector<std::string>{"menu.tbf processed."});
            EXPECT_EQ(ReadFile(x.font), after);
        }
    }
}

// The distinct palette has no room: values that share a colour are named at
// extraction and keep their own values where untouched.
TEST(EditedGlyph, SharedColoursAreNamedAndKeptApart) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    EditRig x(DistinctAct());
    // The first line is the extraction's own result and the second the note on shared colours.
    ASSERT_EQ(x.rig.surface.results.size(), 2u);
    EXPECT_EQ(x.rig.surface.results[1].rfind("Menu.bmp: the palette has 256 different colours", 0), 0u);
    // One pixel of every glyph changed to value 9.
    TImage wide = x.Wide();
    // Sheet column 1 in the first row of a band is the first pixel of the image. None of these 64
    // glyphs begins with value 9 already, so every band really changes and no glyph can pass just
    // because its band was left alone.
    for (int k = 0; k < 64; ++k) wide.SetPixelColor(1, k * kPitch, x.palette[9]);
    SaveBmp(wide, x.sheet);
    x.Insert();
    const Bytes after = ReadFile(x.font);
    for (int c = 192; c < 256; ++c) {
        // All other pixels must equal the original, including those whose value gave up its own
        // colour and looks like another value on the sheet.
        Bytes image = TbfImage(x.original, c);
        image[0] = 9;
        EXPECT_EQ(TbfImage(after, c), image) << c;
    }
}

// A record of version 1 stood beside a sheet in the halftone palette; it is
// still honoured, untouched pixels keeping their values.
TEST(EditedGlyph, SheetOfAnOldRecordStillGoesBackExactly) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    EditRig x;
    const TImage exact = LoadBmp(x.sheet);
    TImage wide(TPixelFormat::pf24bit, exact.Width(), exact.Height());
    wide.Draw(0, 0, exact);
    TImage halftone(TPixelFormat::pf8bit, exact.Width(), exact.Height());
    halftone.Draw(0, 0, wide);
    SaveBmp(halftone, x.sheet);
    tbf::TSheetRecord record;
    record.Version = 1;
    record.Width = halftone.Width();
    record.Height = halftone.Height();
    record.Pitch = kPitch;
    record.Act = x.palette;
    // The fingerprints must be taken from the halftone sheet as saved, before the edit further
    // down, so that untouched bands still match the record.
    for (int k = 0; k < 64; ++k) record.Bands[std::size_t(k)] = tbf::BandFingerprint(halftone, k * kPitch, kPitch);
    WriteText(x.sheet + ".sorvane", tbf::EncodeSheetRecord(record));
    ASSERT_EQ(x.Insert(), std::vector<std::string>{"menu.tbf processed."});
    // The halftone sheet has lost exact colours such as (24, 24, 64), so identical bytes show that
    // the values did not come from its colours.
    EXPECT_EQ(ReadFile(x.font), x.original);

    // Only band 5 now differs from its fingerprint. The white pixel is matched against the ACT in
    // the record, not the halftone table.
    halftone.SetPixelColor(1 + 3, kTop + 4, kWhite);
    SaveBmp(halftone, x.sheet);
    x.Insert();
    const Bytes after = ReadFile(x.font);
    ExpectOnlyGlyphChanged(x.original, after, kCode);
    Bytes image = TbfImage(x.original, kCode);
    image[4 * 8 + 3] = std::uint8_t(Nearest(x.palette, kWhite));
    EXPECT_EQ(TbfImage(after, kCode), image);
}

// Without the record the old rule stays: ink is any colour but black, a box
// not starting in column 0 gets XOffset 1, and the bytes are the sheet's
// indices, which on an extracted sheet are the glyph values.
TEST(EditedGlyph, WithoutTheRecordTheGlyphIsPlacedByItsInk) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    EditRig x;
    // The assertion also shows that extraction did write a record; otherwise this test would not
    // differ from the others.
    ASSERT_TRUE(std::filesystem::remove(x.sheet + ".sorvane"));
    TImage sheet = LoadBmp(x.sheet);
    // Under this rule black is the only colour that is not ink, so the cell is cleared to black
    // and not to red.
    sheet.FillRect(0, kTop, sheet.Width(), kTop + 12, kBlack);
    // Indices are written directly, since they become the glyph's bytes. Entry 1 is (24, 24, 64),
    // which is not black and so counts as ink.
    for (int x0 = 2; x0 <= 6; ++x0) sheet.Row(kTop + 1)[x0] = 1;
    for (int y = 2; y <= 8; ++y) sheet.Row(kTop + y)[4] = 1;
    SaveBmp(sheet, x.sheet);
    const auto results = x.Insert();
    const Bytes after = ReadFile(x.font);
    const TbfRecord r = TbfRecordAt(after, kCode);
    // The ink starts in column 2 but gets XOffset 1, so the T moves one column left and the cell
    // shrinks to 1 + 5 = 6. YOffset keeps the true row, 1.
    EXPECT_EQ(r, (TbfRecord{1, 1, 5, 8, 6, 12, r.dataEnd}));
    EXPECT_EQ(TbfImage(after, kCode), TImageBytes(1));
    // Other glyphs are placed by their ink as well and may add lines, so the line is searched for
    // and not expected alone.
    EXPECT_NE(std::find(results.begin(), results.end(),
                        "glyph C5: placed by its ink (no record beside the sheet): image 5 \xC3\x97 8 at 1, 1; cell 6 "
                        "\xC3\x97 12 (was 9 \xC3\x97 12)"),
              results.end());
}

// ---- the same edits saved by paint programs ----

bool HaveTool(const char* probe) { return std::system(probe) == 0; }

std::string Fill(std::string s, const std::string& file, TColor c) {
    const std::string colour = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    // Each search starts again at the front, so the file name must not contain the placeholder it
    // replaces.
    for (std::size_t at; (at = s.find("%s")) != std::string::npos;) s.replace(at, 2, file);
    for (std::size_t at; (at = s.find("%c")) != std::string::npos;) s.replace(at, 2, colour);
    return s;
}

TEST(PaintedGlyph, EditsFromImageMagickAndPillowGoBackExactly) {
    SORVANE_SKIP_ON_WINDOWS("runs ImageMagick and Pillow through a POSIX shell");
    const bool haveConvert = HaveTool("test -x /usr/bin/convert");
    const bool havePillow = HaveTool("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1");
    // The whole test is skipped only when both tools are missing; with one present, the other's
    // cases are passed over in the loop.
    if (!haveConvert && !havePillow) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
    // The pixel at column 4, row 69 (glyph C5's image at 3, 4) in colour %c.
    const std::string im = "/usr/bin/convert %s +antialias -fill 'rgb(%c)' -draw 'point 4,69' ";
    // Glyph C5 cleared to its cell and redrawn as a T at columns 2 to 6.
    const std::string imT = "/usr/bin/convert %s +antialias -fill 'rgb(0,0,255)' -draw 'rectangle 0,65 11,77' "
                            "-fill 'rgb(255,0,0)' -draw 'rectangle 0,65 8,76' -fill 'rgb(%c)' "
                            "-draw 'rectangle 2,66 6,66' -draw 'rectangle 4,67 4,73' ";
    // Corners are inclusive in these drawing calls: 0,65 to 11,77 is the full 12 by 13 band and
    // 0,65 to 8,76 the 9 by 12 cell, as in PaintBandBlank.
    const std::string pyT = "d.rectangle((0,65,11,77), fill=blue); d.rectangle((0,65,8,76), fill=red); "
                            "d.rectangle((2,66,6,66), fill=ink); d.rectangle((4,67,4,73), fill=ink); ";
    // Builds a script that edits the sheet in place. In mode P the drawing calls take an index, so
    // ix looks up the first palette entry with the wanted colour; in RGB it passes the colour
    // itself, and in RGBA it adds alpha 255.
    auto pillow = [](const std::string& mode, const std::string& draw) {
        const bool keep = mode == "P";
        return "/usr/bin/python3 -c \"from PIL import Image, ImageDraw; i=Image.open('%s')" +
               (keep ? std::string() : ".convert('" + mode + "')") + "; p=i.getpalette() if i.mode=='P' else None; " +
               "ix=lambda c: [k for k in range(len(p)//3) if tuple(p[3*k:3*k+3])==c][0] if p else c + ((255,) if "
               "i.mode=='RGBA' else ()); ink=ix((%c)); red=ix((255,0,0)); blue=ix((0,0,255)); "
               "d=ImageDraw.Draw(i); " + draw + "i.save('%s')\"";
    };
    struct PaintCase {
        const char* name;
        bool convert;
        std::string command;
        bool redrawn;  // the T, else the one pixel
    };
    const std::vector<PaintCase> cases = {
        {"ImageMagick plain re-save (32 bits, bit fields)", true, im + "%s", false},
        {"ImageMagick 8 bits, palette reordered", true, im + "-type Palette BMP3:%s", false},
        {"ImageMagick 8 bits, RLE", true, im + "-type Palette -compress RLE BMP3:%s", false},
        {"ImageMagick 24 bits", true, im + "-type TrueColor BMP3:%s", false},
        {"ImageMagick redrawn, palette", true, imT + "-type Palette BMP3:%s", true},
        {"ImageMagick redrawn, 24-bit", true, imT + "-type TrueColor BMP3:%s", true},
        {"Pillow keeping the palette", false, pillow("P", "d.point((4,69), fill=ink); "), false},
        {"Pillow RGB", false, pillow("RGB", "d.point((4,69), fill=ink); "), false},
        {"Pillow RGBA", false, pillow("RGBA", "d.point((4,69), fill=ink); "), false},
        {"Pillow redrawn, palette", false, pillow("P", pyT), true},
        {"Pillow redrawn, RGB", false, pillow("RGB", pyT), true},
    };
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.convert ? !haveConvert : !havePillow) {
            std::cout << "[ SKIPPED  ] " << c.name << ": tool missing\n";
            continue;
        }
        EditRig x;
        // The colours of values 1 and 9, which are the bytes expected in the image below.
        const TColor ink = c.redrawn ? x.palette[1] : x.palette[9];
        const std::string command = Fill(c.command, x.sheet, ink);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto results = x.Insert();
        const Bytes after = ReadFile(x.font);
        ExpectOnlyGlyphChanged(x.original, after, kCode);
        TbfRecord want = TbfRecordAt(x.original, kCode);
        Bytes image = TbfImage(x.original, kCode);
        if (c.redrawn) {
            want.xOffset = 2, want.yOffset = 1, want.width = 5, want.height = 8;
            image = TImageBytes(1);
        } else {
            image[4 * 8 + 3] = 9;
        }
        want.dataEnd = TbfRecordAt(after, kCode).dataEnd;
        EXPECT_EQ(TbfRecordAt(after, kCode), want);
        EXPECT_EQ(TbfImage(after, kCode), image);
        // Two lines mean that glyph C5 alone was reported, although the paint program rewrote the
        // whole sheet and perhaps its palette.
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0], "menu.tbf processed.") << "no colour took the nearest";
    }
}

}  // namespace
}  // namespace sorvane::test

// Glyph-sheet insertion into bitmap fonts: the boxes measured on the sheet,
// what of the font stays byte for byte, a user's edit going round, and
// refusal of malformed fonts and sheets without touching the font.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "formats/tbf.h"
#include "imaging/bmp.h"
#include "platform/error.h"
#include "support/skip.h"
#include "support/fixtures.h"
#include "support/handler_calls.h"
#include "support/tbf_gen.h"

namespace sorvane::test {
namespace {

// Everything insertion must leave alone: the bytes before the table except
// BodySize, the records of glyphs 0 to 191 and the images up to glyph 191's end.
void ExpectKeptBytes(const Bytes& before, const Bytes& after) {
    // The table offset follows the length of the name: 19 bytes plus the name, so 23 for "Menu".
    // It is read from the old font and every range below is built on it.
    const std::size_t table = TbfTableOffset(before);
    // The offsets of the old font are used on the new bytes further down, which holds only while
    // both tables start at the same place. An ASSERT here leaves this helper alone; the calling
    // test goes on.
    ASSERT_EQ(TbfTableOffset(after), table);
    // Image ends are counted from the start of the image data, so glyph 191's end plus that start
    // is the file offset where the kept part stops.
    const std::size_t keep = TbfDataStart(before) + TbfRecordAt(before, 191).dataEnd;
    // std::equal below gets no end for its second range, so a shorter new file has to be caught
    // here, before it would be read past its end.
    ASSERT_GE(after.size(), keep);
    // Bytes 4 to 7 hold BodySize, which may change with the new images. The comparison therefore
    // takes bytes 0 to 3 here and resumes at 8.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 8, before.begin() + static_cast<std::ptrdiff_t>(table), after.begin() + 8))
        << "header, name and the bytes after it";
    // A record takes 16 bytes, so the records of glyphs 0 to 191 fill the first 3072 bytes of the
    // table.
    const auto recordsEnd = static_cast<std::ptrdiff_t>(table + 192 * 16);
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(table), before.begin() + recordsEnd,
                           after.begin() + static_cast<std::ptrdiff_t>(table)))
        << "records of glyphs 0 to 191";
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(TbfDataStart(before)),
                           before.begin() + static_cast<std::ptrdiff_t>(keep),
                           after.begin() + static_cast<std::ptrdiff_t>(TbfDataStart(before))))
        << "images of glyphs 0 to 191";
}

// The new images lie back to back behind glyph 191's and end the file.
void ExpectPackedTail(const Bytes& after) {
    // The chain starts from glyph 191's end as the new font states it; ExpectKeptBytes is what
    // proves that this record did not change.
    std::uint32_t end = TbfRecordAt(after, 191).dataEnd;
    for (int c = 192; c < 256; ++c) {
        const TbfRecord r = TbfRecordAt(after, c);
        // A pixel is one byte, so a 4 x 2 glyph moves the end by 8. A blank glyph adds nothing and
        // its dataEnd repeats the one before it.
        end += std::uint32_t{r.width} * r.height;
        EXPECT_EQ(r.dataEnd, end) << "glyph " << c;
    }
    EXPECT_EQ(after.size(), TbfDataStart(after) + end);
    // BodySize counts what follows it: the whole file less the first 8 bytes, its own four
    // included.
    EXPECT_EQ(U32At(after, 4), after.size() - 8) << "BodySize";
}

// A font of 6 x 5 cells placed at (3, 2): pitch 6, so band k starts at 6k.
TbfFont BoxFont() {
    TbfFont font = UniformFont("Menu", 6, 5);
    // XOffset 3 differs from the 1 that insertion writes for ink starting in a later column, so a
    // test can tell a kept offset from a written one. The same goes for the old 2 x 2 size against
    // a blank glyph's 0 x 0.
    for (auto& g : font.glyphs) {
        g.xOffset = 3;
        g.yOffset = 2;
        g.width = 2;
        g.height = 2;
    }
    return font;
}

// An 8-bit sheet whose palette has two black entries (0 and 2) and a very
// dark red (1); 5 and up are plain colours. All black: no ink anywhere.
TImage BoxSheet(int width = 10, int height = 64 * 6) {
    // The default width of 10 is wider than the 6-pixel cells of BoxFont, which leaves four
    // columns for ink to the right of a cell. The height holds 64 bands of 6 rows.
    TImage sheet(TPixelFormat::pf8bit, width, height);
    TPalette palette(256, TColor{200, 200, 200});
    palette[0] = {0, 0, 0};
    palette[1] = {1, 0, 0};
    palette[2] = {0, 0, 0};
    // Two entries of the same black let a test tell whether ink is judged by the colour or by
    // index 0.
    palette[3] = {255, 0, 0};
    palette[4] = {0, 0, 255};
    sheet.SetPalette(palette);
    for (int y = 0; y < height; ++y) std::fill_n(sheet.Row(y), width, std::uint8_t{0});
    return sheet;
}

// The value is a palette index, stored as it is. It is also the byte expected in the glyph's image
// when the sheet has no record.
void Put(TImage& sheet, int x, int y, std::uint8_t v) { sheet.Row(y)[x] = v; }

// The results without the lines insertion adds for each glyph it changed.
std::vector<std::string> WithoutGlyphLines(const std::vector<std::string>& results) {
    std::vector<std::string> kept;
    for (const auto& line : results)
        if (line.rfind("glyph ", 0) != 0) kept.push_back(line);
    return kept;
}

// Members are initialised in the order they are declared, so dir has to precede the paths built
// from it, and fonts has to precede fontPath. The font has a directory of its own, apart from the
// sheet, so that listing it shows whether insertion left something beside the font.
class TbfInsert : public ::testing::Test {
protected:
    TempDir dir;
    std::string fonts = dir / "fonts";
    std::string fontPath = fonts + "/menu.tbf";
    std::string sheetPath = dir / "sheet.bmp";
    SessionRig rig;

    void SetUp() override { std::filesystem::create_directory(fonts); }
};

// The image is stored row by row from the top without padding, width times height bytes.
struct GlyphExpect {
    int code;
    TbfRecord record;  // dataEnd is checked by ExpectPackedTail
    Bytes image;
};

// One drawing and its outcome. The list expect names the glyphs with a known result; a glyph from
// 192 on that is not listed must come out blank. An editFont, when given, changes the font before
// it is written, so the old bytes used for comparison include the change.
struct BoxCase {
    const char* name;
    std::function<void(TImage&)> draw;
    std::vector<GlyphExpect> expect;
    std::function<void(TbfFont&)> editFont = nullptr;
};

// Band k belongs to glyph 192 + k and starts at row k times the pitch, the tallest cell plus 1.
// The box is the smallest rectangle around the pixels that are not black in the band's scanned
// rows. Ink in column 0 keeps the font's XOffset, a later start gives 1; YOffset is the first ink
// row and the cell width becomes XOffset plus the box width.
TEST_F(TbfInsert, BoxesAreMeasuredFromInkInEachBand) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    const std::vector<BoxCase> cases = {
        {"ink from column 0 keeps XOffset",
         [](TImage& s) {
             // The ink spans columns 0 to 3 and rows 1 to 2, so the box is 4 x 2. XOffset stays 3
             // and the cell width becomes 3 + 4 = 7.
             Put(s, 0, 1, 5);
             Put(s, 3, 2, 6);
         },
         {{192, {3, 1, 4, 2, 7, 5, 0}, {5, 0, 0, 0, 0, 0, 0, 6}}}},
        {"ink from a later column gives XOffset 1",
         [](TImage& s) { Put(s, 4, 0, 5); }, {{192, {1, 0, 1, 1, 2, 5, 0}, {5}}}},
        {"a very dark pixel is ink",
         [](TImage& s) { Put(s, 2, 3, 1); }, {{192, {1, 3, 1, 1, 2, 5, 0}, {1}}}},
        {"a second black entry is no ink, but inside a box its value is kept",
         [](TImage& s) {
             // Index 2 at (1, 1) is black and does not stretch the box, which covers columns 2 to
             // 3 and rows 2 to 3. The 2 at (3, 2) lies inside it and is stored as 2, not turned
             // into 0.
             Put(s, 1, 1, 2);
             Put(s, 2, 2, 5);
             Put(s, 3, 2, 2);
             Put(s, 3, 3, 6);
         },
         {{192, {1, 2, 2, 2, 3, 5, 0}, {5, 2, 0, 6}}}},
        {"ink right of the cell up to the sheet's edge counts",
         [](TImage& s) { Put(s, 9, 4, 7); }, {{192, {1, 4, 1, 1, 2, 5, 0}, {7}}}},
        {"ink in the row below the scanned rows belongs to no glyph",
         [](TImage& s) { Put(s, 0, 5, 5); }, {{192, {3, 2, 0, 0, 6, 5, 0}, {}}, {193, {3, 2, 0, 0, 6, 5, 0}, {}}}},
        {"a band as extraction paints it is ink all over",
         [](TImage& s) {
             // The cell's 6 x 5 area gets one colour and the rest of the band another. Neither is
             // black, so the box takes all 10 columns but only the 5 scanned rows, and the cell
             // width becomes 3 + 10 = 13.
             for (int y = 0; y < 6; ++y) std::fill_n(s.Row(y), 10, std::uint8_t{4});
             for (int y = 0; y < 5; ++y) std::fill_n(s.Row(y), 6, std::uint8_t{3});
         },
         {{192, {3, 0, 10, 5, 13, 5, 0}, [] {
               Bytes b;
               // Each row of the expected image holds six bytes of the cell's colour and then four
               // of the surround.
               for (int y = 0; y < 5; ++y) {
                   b.insert(b.end(), 6, 3);
                   b.insert(b.end(), 4, 4);
               }
               return b;
           }()}}},
        {"bands start at multiples of the extraction pitch, not of each cell height",
         [](TImage& s) { Put(s, 0, 6, 5); }, {{192, {3, 2, 0, 0, 6, 2, 0}, {}}, {193, {3, 0, 1, 1, 4, 5, 0}, {5}}},
         [](TbfFont& f) { f.glyphs[192].cellHeight = 2; }},
        {"the last band",
         [](TImage& s) { Put(s, 5, 63 * 6 + 4, 8); }, {{255, {1, 4, 1, 1, 2, 5, 0}, {8}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TbfFont font = BoxFont();
        if (c.editFont) c.editFont(font);
        const Bytes before = MakeTbf(font);
        // Each case starts from a freshly written font, so no box from the case before can pass as
        // a result of this one.
        WriteFile(fontPath, before);
        TImage sheet = BoxSheet();
        c.draw(sheet);
        SaveBmp(sheet, sheetPath);
        // The index counts the log's target lines: insertion starts at 0, uses one line for this
        // font and returns the next.
        EXPECT_EQ(InsertSheet(rig, fontPath, sheetPath), 1);
        const Bytes after = ReadFile(fontPath);
        ExpectKeptBytes(before, after);
        ExpectPackedTail(after);
        for (int code = 192; code < 256; ++code) {
            const auto it = std::find_if(c.expect.begin(), c.expect.end(),
                                         [code](const GlyphExpect& e) { return e.code == code; });
            TbfRecord got = TbfRecordAt(after, code);
            // Image ends depend on all the glyphs before, so they are taken out of this comparison
            // and left to ExpectPackedTail.
            got.dataEnd = 0;
            if (it == c.expect.end()) {
                // A blank band: no image; the placement and the cell stay.
                const TbfRecord old = TbfRecordAt(before, code);
                EXPECT_EQ(got, (TbfRecord{old.xOffset, old.yOffset, 0, 0, old.cellWidth, old.cellHeight, 0}))
                    << "glyph " << code;
            } else {
                EXPECT_EQ(got, it->record) << "glyph " << code;
                EXPECT_EQ(TbfImage(after, code), it->image) << "glyph " << code;
            }
        }
    }
}

TEST_F(TbfInsert, ReportsTheSourceFontAndReturnsTheNextIndex) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    WriteFile(fontPath, MakeTbf(BoxFont()));
    SaveBmp(BoxSheet(), sheetPath);
    EXPECT_EQ(InsertSheet(rig, fontPath, sheetPath), 1);
    EXPECT_EQ(WithoutGlyphLines(rig.surface.results),
              (std::vector<std::string>{"menu.tbf processed.", "No record sheet.bmp.sorvane beside the sheet; the "
                                                               "colours of sheet.bmp were taken as palette indices."}));
    EXPECT_TRUE(rig.surface.messages.empty());
    // The progress runs over the 64 glyphs from 192 to 255, and blank ones count too: this sheet
    // has no ink at all.
    EXPECT_EQ(rig.surface.ProgressMax(), 64);
    EXPECT_EQ(rig.surface.Progress(), 64);
    // The new font is renamed over the old one, so a temporary file still in the directory would
    // show up here.
    EXPECT_EQ(ListFiles(fonts), std::vector<std::string>{"menu.tbf"});
}

TEST_F(TbfInsert, FontVariantsKeepTheirFixedPartsAndGetAnExactBodySize) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    const std::vector<std::pair<const char*, std::function<void(TbfFont&)>>> cases = {
        {"BodySize already right", [](TbfFont&) {}},
        {"BodySize wrong before", [](TbfFont& f) { f.bodySize = 12345; }},
        {"bytes after the last image are dropped", [](TbfFont& f) { f.tail = Pattern(40, 3); }},
        {"gaps in the old chain", [](TbfFont& f) {
             // The gap behind glyph 100 lies within the kept bytes and has to survive. Those
             // behind glyphs 191 and 200 lie past glyph 191's end, where the new images are packed
             // without gaps.
             f.glyphs[100].gapAfter = 7;
             f.glyphs[191].gapAfter = 3;
             f.glyphs[200].gapAfter = 9;
         }},
        {"a name filling its 256 bytes puts the table at 275", [](TbfFont& f) { f.name = std::string(256, 'N'); }},
        {"an empty name", [](TbfFont& f) { f.name.clear(); }},
    };
    TImage sheet = BoxSheet();
    // Row 43 is row 1 of band 7, which belongs to glyph 199.
    Put(sheet, 2, 6 * 7 + 1, 9);
    SaveBmp(sheet, sheetPath);
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        TbfFont font = BoxFont();
        edit(font);
        const Bytes before = MakeTbf(font);
        WriteFile(fontPath, before);
        InsertSheet(rig, fontPath, sheetPath);
        const Bytes after = ReadFile(fontPath);
        ExpectKeptBytes(before, after);
        ExpectPackedTail(after);
        // Glyphs 192 to 198 are blank and add no bytes, so the single pixel of glyph 199 ends one
        // byte behind glyph 191's image.
        EXPECT_EQ(TbfRecordAt(after, 199), (TbfRecord{1, 1, 1, 1, 2, 5, TbfRecordAt(after, 191).dataEnd + 1}));
        EXPECT_EQ(TbfImage(after, 199), Bytes{9});
    }
}

// What a user does: paint each band black and draw new glyphs in colours,
// then process the result log. Cell heights differ between glyphs and the
// tallest cell lies below 192, so the band layout matters.
TEST_F(TbfInsert, EditedSheetGoesBackAndExtractsAgain) {
    TbfFont font = UniformFont("Menu", 7, 6);
    // Cell heights run from 4 to 8 with the code, so a band layout built on each glyph's own
    // height would drift from the sheet's even pitch.
    for (int c = 0; c < 256; ++c) {
        auto& g = font.glyphs[static_cast<std::size_t>(c)];
        g.cellHeight = static_cast<std::uint16_t>(4 + c % 5);
        g.height = static_cast<std::uint16_t>(g.cellHeight - 1);
    }
    // Glyphs 50 and 60 are not on the sheet, yet their cells set its size: the tallest cell of 10
    // gives a pitch of 11 and the widest cell a width of 12.
    font.glyphs[50].cellHeight = 10;
    font.glyphs[60].cellWidth = 12;
    font.glyphs[120].gapAfter = 11;
    font.tail = Pattern(25, 8);
    const Bytes before = MakeTbf(font);
    WriteFile(fontPath, before);
    const std::string act = dir / "font.act";
    const TPalette actPalette = TestActPalette();
    WriteFile(act, MakeAct(actPalette));
    const std::string work = dir / "work";
    CurrentDirKeeper keep;

    rig.session.JobList = {fontPath};
    rig.session.FileKind = jkTBF;
    rig.dialogs.directory = work;
    rig.dialogs.palette = act;
    rig.session.Run();
    // The sheet takes its name from the name inside the font, not from menu.tbf.
    const std::string sheetFile = work + "/Menu.bmp";
    TImage sheet = LoadBmp(sheetFile);
    ASSERT_EQ(sheet.PixelFormat(), TPixelFormat::pf8bit);
    const int pitch = 11, width = 12;
    ASSERT_EQ(sheet.Width(), width);
    ASSERT_EQ(sheet.Height(), 64 * pitch);

    // Indices of the sheet's palette that are colours.
    std::vector<std::uint8_t> inks;
    for (std::size_t i = 0; i < sheet.Palette().size() && inks.size() < 20; ++i)
        if (sheet.Palette()[i] != TColor{0, 0, 0}) inks.push_back(static_cast<std::uint8_t>(i));
    // The pixels below pick an ink modulo the size of this list, so it must not be empty; the full
    // 20 also make neighbouring pixels differ.
    ASSERT_EQ(inks.size(), 20u);

    struct Drawn {
        int x, y, w, h;
    };
    std::vector<Drawn> drawn(64);
    sheet.FillRect(0, 0, width, 64 * pitch, TColor{0, 0, 0});
    for (int k = 0; k < 64; ++k) {
        const int cellH = 4 + (192 + k) % 5;
        // For k = 7 this gives a rectangle at (1, 1) of 5 x 2 pixels in a cell 8 rows high. Since
        // none of the inks is black, the measured box must equal the rectangle exactly.
        Drawn d{k % 3, k % 2, 2 + k % 4, std::min(1 + k % 3, cellH - k % 2)};
        if (k == 5) d = {0, 0, 0, 0};  // blanked by the user
        drawn[static_cast<std::size_t>(k)] = d;
        for (int j = 0; j < d.h; ++j)
            for (int i = 0; i < d.w; ++i)
                Put(sheet, d.x + i, k * pitch + d.y + j, inks[static_cast<std::size_t>(k + i + j) % inks.size()]);
        // The last row of a band is its separator. If it were scanned, this pixel would stretch
        // each box to column 11 and row 10, and the blanked glyph would gain an image.
        Put(sheet, width - 1, k * pitch + pitch - 1, inks[0]);  // below the scanned rows: ignored
    }
    SaveBmp(sheet, sheetFile);

    // Sheet indices as glyph bytes: the rule for sheets without a record.
    ASSERT_TRUE(std::filesystem::remove(sheetFile + ".sorvane"));
    rig.session.JobList = {work + "/result.log"};
    rig.session.FileKind = jkLog;
    // The extraction has reported lines of its own; without them front() is the first line of the
    // insertion.
    rig.surface.results.clear();
    rig.session.Run();
    EXPECT_EQ(rig.surface.results.front(), "menu.tbf processed.");
    EXPECT_EQ(rig.surface.results.back(), "Rewritten in place: " + fontPath);

    const Bytes after = ReadFile(fontPath);
    ExpectKeptBytes(before, after);
    ExpectPackedTail(after);
    for (int k = 0; k < 64; ++k) {
        SCOPED_TRACE("glyph " + std::to_string(192 + k));
        const Drawn& d = drawn[static_cast<std::size_t>(k)];
        const TbfRecord old = TbfRecordAt(before, 192 + k);
        const TbfRecord got = TbfRecordAt(after, 192 + k);
        // Only band 5 was left blank. Its glyph loses its image but keeps the offsets and the cell
        // it had.
        if (d.w == 0) {
            EXPECT_EQ(got, (TbfRecord{old.xOffset, old.yOffset, 0, 0, old.cellWidth, old.cellHeight, got.dataEnd}));
            continue;
        }
        // For k = 7 the ink starts in column 1, so XOffset is 1 and the cell width 1 + 5 = 6. For
        // k = 6 it starts in column 0 and the old offset stays.
        const std::uint16_t x = d.x == 0 ? old.xOffset : 1;
        EXPECT_EQ(got, (TbfRecord{x, static_cast<std::uint16_t>(d.y), static_cast<std::uint16_t>(d.w),
                                  static_cast<std::uint16_t>(d.h), static_cast<std::uint16_t>(x + d.w), old.cellHeight,
                                  got.dataEnd}));
        Bytes image;
        for (int j = 0; j < d.h; ++j)
            for (int i = 0; i < d.w; ++i) image.push_back(inks[static_cast<std::size_t>(k + i + j) % inks.size()]);
        EXPECT_EQ(TbfImage(after, 192 + k), image);
    }

    // Extracted again, each glyph shows its new pixels in their ACT colours.
    TempDir again;
    ExtractFont(rig, fontPath, again.Path(), act);
    const TImage second = LoadBmp(again / "Menu.bmp");
    for (int k = 0; k < 64; ++k) {
        // The pitch is still 11 on the second sheet: insertion leaves cell heights alone, and
        // glyph 50, which sets the pitch, is not among the glyphs it rewrites. Each glyph is
        // looked up at its new offsets, so placement is tested along with the pixels.
        const TbfRecord r = TbfRecordAt(after, 192 + k);
        const Bytes image = TbfImage(after, 192 + k);
        for (int j = 0; j < r.height; ++j)
            for (int i = 0; i < r.width; ++i)
                EXPECT_EQ(second.PixelColor(r.xOffset + i, k * pitch + r.yOffset + j),
                          actPalette[image[static_cast<std::size_t>(j * r.width + i)]])
                    << "glyph " << 192 + k << " at " << i << "," << j;
    }
}

// One refused input. Both callbacks work on fresh data in each round: damageFont on a copy of the
// good font, writeSheet on the sheet's path. The short message for the user is held against text,
// while detail is searched for in the longer what().
struct BadInput {
    const char* name;
    std::function<void(Bytes&)> damageFont;
    std::function<void(const std::string&)> writeSheet;
    std::optional<std::string> line;  // nothing: the log has no target line
    std::string text;
    std::string detail;
};

// 116 bytes of 4-bit RLE BMP claiming 32260 x 11043 pixels: decoded, it
// would take 178 MB and seconds; its headers alone say it is no sheet.
Bytes TinyBmpClaimingAHugeImage() {
    // Zero bytes are valid RLE4 data: a pair of zeros ends a line, so the stretch from offset 62
    // to 109 reads as 24 empty lines.
    Bytes b(116, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutU32(b, 2, 116);
    // The pixel data follows the 14-byte file header, the 40-byte info header and two palette
    // entries of 4 bytes.
    PutU32(b, 10, 62);     // pixel data offset
    PutU32(b, 14, 40);     // info header size
    // Both sides are below 32768, so a check of the side length alone would let this image through
    // to the decoder.
    PutU32(b, 18, 32260);  // width
    PutU32(b, 22, 11043);  // height
    b[26] = 1;             // planes
    b[28] = 4;             // bits per pixel
    b[30] = 2;             // RLE4
    b[46] = 2;             // colours used
    b[110] = 2;            // a run of two pixels, then end of line and of bitmap
    b[114] = 0;
    b[115] = 1;
    return b;
}

TEST_F(TbfInsert, MalformedFontsAndSheetsLeaveTheFontUnchanged) {
    const Bytes good = MakeTbf(BoxFont());
    const std::size_t table = TbfTableOffset(good);
    const auto goodSheet = [](const std::string& p) { SaveBmp(BoxSheet(), p); };
    const auto keepFont = [](Bytes&) {};
    const std::string sheet = sheetPath;
    // The cases with a damaged font also lack a target line, so their expected messages show that
    // the font is checked before the log is searched for the sheet. The sheet of 382 rows is one
    // short: the last band starts at 63 * 6 = 378 and needs its 5 scanned rows, but not the
    // separator below them.
    const std::vector<BadInput> cases = {
        {"font shorter than the name block", [](Bytes& b) { b.resize(200); }, goodSheet, std::nullopt,
         "Stream read error", "200 bytes cannot hold the 256-byte name block"},
        {"font ends inside its table", [table](Bytes& b) { b.resize(table + 4000); }, goodSheet, std::nullopt,
         "Stream read error", "the glyph table runs from offset 23 to 4119"},
        {"glyph 191's image ends past the file",
         [table](Bytes& b) { PutU32(b, table + 191 * 16 + 12, static_cast<std::uint32_t>(b.size())); }, goodSheet,
         std::nullopt, "Stream read error", "the image of glyph 191 ends at offset"},
        {"no target line", keepFont, goodSheet, std::nullopt,
         "A #Target line is missing: the log ends at line 0, before the line for the glyph sheet of menu.tbf. "
         "Extract menu.tbf again for a whole log, or add the missing lines",
         "needs 1 #Target line (one per font) from line 1 on; the log has 0"},
        {"target line too short", keepFont, goodSheet, "#Target:", "Cannot open file ", ""},
        {"sheet missing", keepFont, [](const std::string&) {}, "#Target: " + sheet, "Cannot open file " + sheet,
         ""},
        {"sheet not a BMP", keepFont, [](const std::string& p) { WriteText(p, "not a bitmap at all"); },
         "#Target: " + sheet, "Bitmap image is not valid", ""},
        {"24-bit sheet", keepFont, [](const std::string& p) { SaveBmp(TImage(TPixelFormat::pf24bit, 10, 384), p); },
         "#Target: " + sheet, "The glyph sheet " + sheet + " has 24 bits per pixel; without its record",
         ""},
        {"4-bit sheet", keepFont, [](const std::string& p) { SaveBmp(TImage(TPixelFormat::pf4bit, 10, 384), p); },
         "#Target: " + sheet, "The glyph sheet " + sheet + " has 4 bits per pixel; without its record",
         ""},
        {"sheet too short for the bands", keepFont, [](const std::string& p) { SaveBmp(BoxSheet(10, 382), p); },
         "#Target: " + sheet, "The glyph sheet " + sheet + " has 382 rows; the 64 glyph bands of ", "need 383"},
        {"tiny compressed sheet claiming a huge image", keepFont,
         [](const std::string& p) { WriteFile(p, TinyBmpClaimingAHugeImage()); }, "#Target: " + sheet,
         "The glyph sheet " + sheet + " is 32260 x 11043 pixels; sheets are at most 32768 pixels a side", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes font = good;
        c.damageFont(font);
        WriteFile(fontPath, font);
        // The sheet of the round before would otherwise still be there when the case without a
        // sheet runs. Removing a file that does not exist is no error.
        std::filesystem::remove(sheetPath);
        c.writeSheet(sheetPath);
        rig.surface.results.clear();
        try {
            if (c.line) {
                InsertSheetLine(rig, fontPath, *c.line);
            } else {
                // The log ends with the source line: its target line is missing.
                InsertLines(rig.session).Clear();
                // The stream holds the font exclusively, so it has to be closed on both ways out,
                // before the font is read back below and written again in the next round.
                rig.session.Context.SourceStream =
                    std::make_unique<TFileStream>(fontPath, TFileStream::Mode::ReadWriteExclusive);
                rig.session.Context.SourcePath = fontPath;
                try {
                    CallInsert(rig.session, InsertTBF, "not used", 0);
                } catch (...) {
                    rig.session.Context.SourceStream.reset();
                    throw;
                }
                rig.session.Context.SourceStream.reset();
            }
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // Messages about the sheet go on after the part given in the case, so only their
            // beginning is compared; the others must match in full.
            if (c.text.find("The glyph sheet") == 0)
                EXPECT_EQ(e.Text().substr(0, c.text.size()), c.text);
            else
                EXPECT_EQ(e.Text(), c.text);
            EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
        }
        // The comparison is with the damaged bytes written in this round, not with the good font:
        // a refused font is not repaired either.
        EXPECT_EQ(ReadFile(fontPath), font) << "the font is unchanged";
        EXPECT_EQ(ListFiles(fonts), std::vector<std::string>{"menu.tbf"}) << "nothing left beside the font";
        EXPECT_TRUE(rig.surface.results.empty());
    }
}

// Random damage to the font's header and table: the insertion either goes
// through, leaving a font whose images are packed behind glyph 191's, or
// fails with our error and leaves the font as it was.
TEST_F(TbfInsert, RandomlyDamagedFontsFailCleanlyOrGoThrough) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    const Bytes good = MakeTbf(BoxFont());
    const std::size_t table = TbfTableOffset(good);
    // Damage to a cell height can raise the pitch. With 2560 rows a pitch of up to 40 still fits,
    // as 63 * 40 + 39 = 2559, so cells up to 39 rows high can go through and taller ones are
    // refused.
    TImage sheet = BoxSheet(10, 64 * 40);
    for (int y = 0; y < sheet.Height(); y += 3) Put(sheet, y % 10, y, 5);
    SaveBmp(sheet, sheetPath);
    // The fixed seed repeats the same damage in each run with the same standard library, so a
    // failing round number can be run again.
    std::mt19937 rng(16122026);
    // The offsets cover the header, the name and the whole table, but none of the image bytes.
    std::uniform_int_distribution<std::size_t> where(0, table + 4096 - 1);
    std::uniform_int_distribution<int> byte(0, 255), count(1, 4);
    int failed = 0, done = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = good;
        for (int i = count(rng); i > 0; --i) bytes[where(rng)] = static_cast<std::uint8_t>(byte(rng));
        // Every tenth round also cuts the file at one of these offsets, before the end of the
        // original table.
        if (round % 10 == 0) bytes.resize(where(rng));
        WriteFile(fontPath, bytes);
        try {
            InsertSheet(rig, fontPath, sheetPath);
            ++done;
            ExpectPackedTail(ReadFile(fontPath));
        } catch (const Error&) {
            ++failed;
            EXPECT_EQ(ReadFile(fontPath), bytes) << "round " << round;
        }
        EXPECT_EQ(ListFiles(fonts), std::vector<std::string>{"menu.tbf"}) << "round " << round;
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
    // If all rounds went one way, half of what this test claims would never have been exercised,
    // so both outcomes must occur.
    EXPECT_GT(failed, 0);
    EXPECT_GT(done, 0);
}

// A failure in the middle of the glyphs (here thrown from the progress pump)
// leaves the font as it was, on disk during the run and after it.
TEST_F(TbfInsert, FailureMidwayLeavesTheFontWhole) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    const Bytes before = MakeTbf(BoxFont());
    WriteFile(fontPath, before);
    TImage sheet = BoxSheet();
    for (int k = 0; k < 64; ++k) Put(sheet, 1, k * 6 + 1, 5);
    SaveBmp(sheet, sheetPath);
    int pumps = 0;
    rig.surface.onPump = [&] {
        // The first 29 pumps return and the 30th throws, when insertion is partway through the 64
        // glyphs.
        if (++pumps < 30) return;
        EXPECT_EQ(ReadFile(fontPath), before) << "the font on disk is untouched while glyphs are written";
        throw Error("stopped in the middle");
    };
    EXPECT_THROW(InsertSheet(rig, fontPath, sheetPath), Error);
    // The count stays at 30 only if insertion stops at the exception and does not pump again while
    // it cleans up.
    EXPECT_EQ(pumps, 30);
    EXPECT_EQ(ReadFile(fontPath), before);
    EXPECT_EQ(ListFiles(fonts), std::vector<std::string>{"menu.tbf"});

    // The callback would throw again at the next pump. Without it the same session inserts the
    // same sheet, so the failed run has left nothing behind that blocks a second one.
    rig.surface.onPump = nullptr;
    InsertSheet(rig, fontPath, sheetPath);
    // Glyph 220 is band 28, whose ink is the one pixel at column 1, row 1. The end is taken from
    // the record itself, so just the box and the cell are compared here.
    EXPECT_EQ(TbfRecordAt(ReadFile(fontPath), 220), (TbfRecord{1, 1, 1, 1, 2, 5, TbfRecordAt(ReadFile(fontPath), 220).dataEnd}));
}

// The command-line tool extracts with --palette and puts the sheet back from
// the result log.
TEST_F(TbfInsert, CommandLineExtractsAndInserts) {
    SORVANE_SKIP_ON_WINDOWS("runs the CLI through a POSIX shell");
    TbfFont font = BoxFont();
    const Bytes before = MakeTbf(font);
    WriteFile(fontPath, before);
    const std::string act = dir / "font.act";
    WriteFile(act, MakeAct(TestActPalette()));
    const std::string work = dir / "work";
    const std::string out = dir / "out.txt";
    const std::string cli = SORVANE_CLI;
    // Both output streams go to a file, which serves the checks on the wording and is printed when
    // the command fails.
    ASSERT_EQ(std::system((cli + " extract --workdir " + work + " --palette " + act + " " + fontPath + " >" + out +
                           " 2>&1")
                              .c_str()),
              0)
        << ReadText(out);
    EXPECT_NE(ReadText(out).find("Menu.bmp extracted."), std::string::npos) << ReadText(out);
    EXPECT_EQ(ReadText(work + "/result.log"),
              "#Format: TBF\r\n#Source: " + fontPath + "\r\n#Target: " + work + "/Menu.bmp\r\n");
    ASSERT_EQ(std::system((cli + " insert --workdir " + work + " " + work + "/result.log >" + out + " 2>&1").c_str()), 0)
        << ReadText(out);
    EXPECT_NE(ReadText(out).find("menu.tbf processed."), std::string::npos) << ReadText(out);
    // Unedited, with the record beside the sheet: the font stays byte for byte.
    EXPECT_EQ(ReadFile(fontPath), before);
    // Without the record, every band is ink all over: the whole 6 x 5 scanned area.
    ASSERT_TRUE(std::filesystem::remove(work + "/Menu.bmp.sorvane"));
    ASSERT_EQ(std::system((cli + " insert --workdir " + work + " " + work + "/result.log >" + out + " 2>&1").c_str()), 0)
        << ReadText(out);
    EXPECT_NE(ReadText(out).find("No record Menu.bmp.sorvane beside the sheet"), std::string::npos) << ReadText(out);
    const Bytes after = ReadFile(fontPath);
    ExpectKeptBytes(before, after);
    ExpectPackedTail(after);
    // The sheet is as wide as the 6-pixel cell and has no black, so the 2 x 2 glyph grows to the
    // whole scanned area. Its ink begins in column 0, which keeps XOffset at 3.
    EXPECT_EQ(TbfRecordAt(after, 192).width, 6);
    EXPECT_EQ(TbfRecordAt(after, 192).height, 5);
    EXPECT_EQ(TbfRecordAt(after, 192).xOffset, 3);
}

// In a log of two font blocks each insertion consumes its one target line
// and the interpreter goes on with the next block.
TEST_F(TbfInsert, EveryBlockOfALogIsInserted) {
    TbfFont first = BoxFont(), second = BoxFont();
    // Sheets are named after the font's inner name, so two fonts called "Menu" would not give the
    // two separate sheets expected below.
    second.name = "Title";
    const std::string other = fonts + "/title.tbf";
    WriteFile(fontPath, MakeTbf(first));
    WriteFile(other, MakeTbf(second));
    const std::string act = dir / "font.act";
    WriteFile(act, MakeAct(TestActPalette()));
    const std::string work = dir / "work";
    CurrentDirKeeper keep;
    rig.session.JobList = {fontPath, other};
    rig.session.FileKind = jkTBF;
    rig.dialogs.directory = work;
    rig.dialogs.palette = act;
    rig.session.Run();
    ASSERT_EQ(ListFiles(work), (std::vector<std::string>{"Menu.bmp", "Menu.bmp.sorvane", "Title.bmp",
                                                          "Title.bmp.sorvane", "result.log"}));
    // Measured by the rule for sheets without a record.
    for (const char* record : {"/Menu.bmp.sorvane", "/Title.bmp.sorvane"})
        ASSERT_TRUE(std::filesystem::remove(work + record));

    rig.session.JobList = {work + "/result.log"};
    rig.session.FileKind = jkLog;
    rig.surface.results.clear();
    rig.session.Run();
    const std::vector<std::string> results = WithoutGlyphLines(rig.surface.results);
    // Each font reports that it was processed and that its sheet has no record, and the two lines
    // about rewriting follow once both blocks are done: 2 * 2 + 2 = 6.
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0], "menu.tbf processed.");
    EXPECT_EQ(results[2], "title.tbf processed.");
    EXPECT_EQ(results[4], "Rewritten in place: " + fontPath);
    EXPECT_EQ(results[5], "Rewritten in place: " + other);
    for (const auto& path : {fontPath, other}) {
        const Bytes after = ReadFile(path);
        ExpectPackedTail(after);
        EXPECT_EQ(TbfRecordAt(after, 192).width, 6) << path;
    }
}

// The sample in examples/ is a font this code reads, and it goes round.
TEST_F(TbfInsert, SampleFontGoesRoundTrip) {
    const std::string examples = std::string(SORVANE_SOURCE_DIR) + "/examples";
    const Bytes before = ReadFile(examples + "/sample.tbf");
    WriteFile(fontPath, before);
    TempDir work;
    ExtractFont(rig, fontPath, work.Path(), examples + "/sample.act");
    const TImage sheet = LoadBmp(work / "SAMPLE.bmp");
    EXPECT_EQ(sheet.Width(), 9);
    // The 64 bands are 13 rows each, so the tallest cell of the sample is 12 rows high.
    EXPECT_EQ(sheet.Height(), 64 * 13);
    EXPECT_EQ(InsertSheet(rig, fontPath, work / "SAMPLE.bmp"), 1);
    const Bytes after = ReadFile(fontPath);
    ExpectKeptBytes(before, after);
    ExpectPackedTail(after);
}

}  // namespace
}  // namespace sorvane::test

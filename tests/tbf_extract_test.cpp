// Glyph-sheet extraction of bitmap fonts: the sheet's layout and colours, the
// sheet's name, the run's reports, and refusal of malformed fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "formats/tbf.h"
#include "imaging/bmp.h"
#include "platform/error.h"
#include "support/skip.h"
#include "support/fixtures.h"
#include "support/tbf_gen.h"
#include "support/thrown.h"

namespace sorvane::test {
namespace {

// The two fixed colours of a sheet. Each drawn glyph's cell is filled red, its image goes on top,
// and blue shows wherever neither reaches.
constexpr TColor kRed{255, 0, 0};
constexpr TColor kBlue{0, 0, 255};

// A font of 6 x 5 cells with no images: pitch 6, sheet 6 x 384.
TbfFont PlainFont() {
    // The drawn glyphs are 192 to 255, 64 bands one below the other. Each band is the tallest
    // measured cell plus one separator row, so cells 5 high give 64 * (5 + 1) = 384 rows.
    TbfFont font;
    for (auto& g : font.glyphs) {
        g.cellWidth = 6;
        g.cellHeight = 5;
    }
    return font;
}

// The pixels are listed row by row from the top, one byte each. The default cell equals
// PlainFont's, so putting such a glyph into a plain font leaves the sheet size alone. Nothing here
// compares the number of pixels with w * h.
TbfGlyph Glyph(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, Bytes pixels,
               std::uint16_t cellW = 6, std::uint16_t cellH = 5) {
    TbfGlyph g;
    g.xOffset = x;
    g.yOffset = y;
    g.width = w;
    g.height = h;
    g.cellWidth = cellW;
    g.cellHeight = cellH;
    g.pixels = std::move(pixels);
    return g;
}

// One pixel to check, in sheet coordinates with 0,0 at the top left. Glyph c has its band at y =
// (c - 192) * band height, so with bands of 9 rows {2, 11, 0} looks at row 2 of glyph 193.
struct Probe {
    int x, y;
    int ink;  // -1 red, -2 blue, otherwise the glyph value whose ACT colour is expected
};
// Negative, so that neither can be mistaken for a glyph value, which is a byte from 0 to 255.
constexpr int R = -1, B = -2;

struct LayoutCase {
    const char* name;
    // Applied to a fresh PlainFont, so a case states only where it departs from 6 x 5 cells
    // without images.
    std::function<void(TbfFont&)> edit;
    int width, height;
    std::vector<Probe> probes;
};

// Each test builds a font in memory, writes it into dir, runs the extraction into a working
// folder, and then looks at the sheet, the result log and what the rig's surface recorded. The rig
// lives for a whole test, so tests that extract in a loop clear its log before each run where they
// read it by index or expect it to be empty.
class TbfExtract : public ::testing::Test {
protected:
    TempDir dir;
    // Kept apart from dir itself, where the fonts and the palette lie, so that a listing of work
    // shows only what a run wrote. The initialisers here use dir, which therefore has to stay
    // declared first.
    std::string work = dir / "work";
    std::string act = dir / "font.act";
    SessionRig rig;
    TPalette actPalette = TestActPalette();

    void SetUp() override {
        std::filesystem::create_directory(work);
        WriteFile(act, MakeAct(actPalette));
    }

    std::string WriteFont(const TbfFont& font, const std::string& name = "menu.tbf") {
        const std::string path = dir / name;
        WriteFile(path, MakeTbf(font));
        return path;
    }

    // Compares by colour and not by palette index, so the tests do not depend on where the sheet's
    // palette keeps red and blue. at() throws for a value outside the palette instead of reading
    // past it.
    TColor Expected(int ink) const {
        if (ink == R) return kRed;
        if (ink == B) return kBlue;
        return actPalette.at(static_cast<std::size_t>(ink));
    }
};

TEST_F(TbfExtract, SheetLayoutAndColours) {
    const std::vector<LayoutCase> cases = {
        {"sheet measured over 33..255, value 0 drawn opaque",
         [](TbfFont& f) {
             f.glyphs[20].cellWidth = 50;  // below 33: not measured
             f.glyphs[20].cellHeight = 50;
             // Glyph 100 has no band of its own, yet it lies within the measured range. Its 10 x 8
             // cell sets the width to 10 and the band height to 8 + 1 = 9.
             f.glyphs[100].cellWidth = 10;
             f.glyphs[100].cellHeight = 8;
             f.glyphs[192] = Glyph(1, 1, 2, 2, {1, 2, 3, 4});
             // Lands in the second band: the band starts at y = 9, the offset adds 2, so the pixel
             // is at 2,11. It must show palette entry 0 and not the red beneath it.
             f.glyphs[193] = Glyph(2, 2, 1, 1, {0});
         },
         10, 64 * 9,
         {{0, 0, R}, {5, 4, R}, {6, 0, B}, {9, 4, B}, {0, 5, B}, {0, 8, B}, {1, 1, 1}, {2, 1, 2}, {1, 2, 3},
          {2, 2, 4}, {0, 9, R}, {2, 11, 0}, {9, 575, B}, {0, 63 * 9, R}}},
        {"the row below a full-height cell: blue unless an image reaches it; later bands overpaint",
         [](TbfFont& f) {
             // Six rows in a band of six: the image covers the separator row at y = 5, but only in
             // its own column, so 1,5 stays blue.
             f.glyphs[192] = Glyph(0, 0, 1, 6, {1, 1, 1, 1, 1, 1});
             // Band 2 starts at y = 12 and the image is 8 rows high, reaching y = 19. Row 17 is
             // the separator and keeps value 2, while rows 18 and 19 belong to glyph 195, whose
             // red cell is drawn later and covers them.
             f.glyphs[194] = Glyph(3, 0, 1, 8, {2, 2, 2, 2, 2, 2, 2, 2});
         },
         6, 64 * 6, {{0, 5, 1}, {1, 5, B}, {0, 6, R}, {3, 17, 2}, {4, 17, B}, {3, 18, R}, {3, 19, R}}},
        {"cut at the right edge, nothing wraps",
         [](TbfFont& f) {
             // Columns 4 to 7 on a sheet 6 wide: values 1 and 2 are drawn, 3 and 4 are dropped.
             // The source still advances by the full width of 4, so the second row begins with 1
             // again at 4,1.
             f.glyphs[192] = Glyph(4, 0, 4, 2, {1, 2, 3, 4, 1, 2, 3, 4});
             // Starts to the right of the sheet, so nothing of it is drawn and its cell stays red.
             f.glyphs[193] = Glyph(100, 0, 2, 1, {3, 3});
             // The last band starts at 63 * 6 = 378, so this image would begin at y = 478, below
             // the sheet's 384 rows.
             f.glyphs[255] = Glyph(0, 100, 2, 1, {3, 3});
         },
         6, 64 * 6, {{3, 0, R}, {4, 0, 1}, {5, 0, 2}, {0, 1, R}, {1, 1, R}, {4, 1, 1}, {5, 1, 2}, {5, 6, R}}},
        {"an image larger than its cell",
         [](TbfFont& f) { f.glyphs[192] = Glyph(1, 1, 5, 3, Bytes(15, 2), 3, 2); },
         6, 64 * 6, {{0, 0, R}, {2, 0, R}, {3, 0, B}, {0, 1, R}, {1, 1, 2}, {4, 1, 2}, {5, 3, 2}, {5, 4, B}, {0, 3, B}}},
        {"zero-size images and gaps: each image starts at the DataEnd before it",
         [](TbfFont& f) {
             f.glyphs[191].gapAfter = 3;
             f.glyphs[192] = Glyph(1, 0, 2, 1, {1, 2});
             f.glyphs[192].gapAfter = 5;
             f.glyphs[193] = Glyph(1, 0, 0, 4, {});
             f.glyphs[193].gapAfter = 2;
             f.glyphs[194] = Glyph(1, 0, 2, 0, {});
             // Adding up image sizes alone would miss the gaps and read the wrong bytes here.
             // Values 3 and 4 appear in band 3, at y = 18, only if the start is taken from glyph
             // 194's DataEnd.
             f.glyphs[195] = Glyph(1, 0, 2, 1, {3, 4});
         },
         6, 64 * 6, {{1, 0, 1}, {2, 0, 2}, {1, 6, R}, {1, 12, R}, {5, 10, R}, {1, 18, 3}, {2, 18, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the sheet's name at Menu.bmp; in a shared one the
        // second case would produce Menu_00.bmp and the old sheet would be loaded again.
        TempDir caseWork;
        TbfFont font = PlainFont();
        c.edit(font);
        rig.session.Context.ResultLog.Clear();
        ExtractFont(rig, WriteFont(font), caseWork.Path(), act);
        const TImage sheet = LoadBmp(caseWork / "Menu.bmp");
        EXPECT_EQ(sheet.PixelFormat(), TPixelFormat::pf8bit);
        // Fatal, unlike the checks below, because the probes are only meaningful inside a sheet of
        // the expected size.
        ASSERT_EQ(sheet.Width(), c.width);
        ASSERT_EQ(sheet.Height(), c.height);
        for (const auto& p : c.probes) {
            SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.y));
            EXPECT_EQ(sheet.PixelColor(p.x, p.y), Expected(p.ink));
        }
    }
}

TEST_F(TbfExtract, ReportsOneResultOneTargetAndSixtyFourSteps) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    ExtractFont(rig, WriteFont(PlainFont()), work, act);
    // The sheet is called Menu after the name stored in the font, not after the file, which is
    // menu.tbf.
    EXPECT_EQ(rig.surface.results, std::vector<std::string>{"Menu.bmp extracted."});
    ASSERT_EQ(rig.session.Context.ResultLog.Count(), 1u);
    EXPECT_EQ(rig.session.Context.ResultLog.Get(0), "#Target: " + work + "/Menu.bmp");
    EXPECT_TRUE(rig.surface.messages.empty()) << "no status text is set";
    // One step for each drawn glyph, 192 to 255.
    EXPECT_EQ(rig.surface.ProgressMax(), 64);
    ASSERT_FALSE(rig.surface.progressSeen.empty());
    EXPECT_EQ(rig.surface.progressSeen.front(), 0);
    EXPECT_EQ(rig.surface.Progress(), 64);
    EXPECT_EQ(rig.surface.progressSeen.size(), 66u) << "0, the maximum, then 64 steps";
}

TEST_F(TbfExtract, NeverOverwritesAndCountsInUpperCaseHex) {
    // The names already present in the working folder, whether they are folders or files, and the
    // name the new sheet must take. The first choice has no number, then the count runs from _00
    // with two hex digits, so _09 is followed by _0A. A folder holds a name just as a file does.
    struct Case {
        std::vector<std::string> existing;
        bool existingIsFolder;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, false, "Menu.bmp"},
        {{"Menu.bmp"}, false, "Menu_00.bmp"},
        {{"Menu.bmp", "Menu_00.bmp"}, false, "Menu_01.bmp"},
        {{"Menu.bmp", "Menu_00.bmp", "Menu_01.bmp", "Menu_02.bmp", "Menu_03.bmp", "Menu_04.bmp", "Menu_05.bmp",
          "Menu_06.bmp", "Menu_07.bmp", "Menu_08.bmp", "Menu_09.bmp"},
         false,
         "Menu_0A.bmp"},
        {{"Menu.bmp"}, true, "Menu_00.bmp"},
    };
    const std::string font = WriteFont(PlainFont());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        TempDir caseWork;
        for (const auto& name : c.existing) {
            if (c.existingIsFolder)
                std::filesystem::create_directory(caseWork / name);
            else
                WriteText(caseWork / name, "keep " + name);
        }
        rig.session.Context.ResultLog.Clear();
        rig.surface.results.clear();
        ExtractFont(rig, font, caseWork.Path(), act);
        EXPECT_EQ(rig.session.Context.ResultLog.Get(0), "#Target: " + (caseWork / c.expected));
        EXPECT_EQ(rig.surface.results.back(), c.expected + " extracted.");
        // Loading the file shows that the reported name really holds a sheet and not one of the
        // text files planted above.
        EXPECT_NO_THROW(LoadBmp(caseWork / c.expected));
        for (const auto& name : c.existing)
            if (!c.existingIsFolder) EXPECT_EQ(ReadText(caseWork / name), "keep " + name);
    }
}

TEST_F(TbfExtract, TwoFontsOfOneNameInOneRunGetTwoSheets) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    // The file names differ but the stored names are the same, so the second font must notice the
    // sheet written by the first in the same run.
    rig.session.JobList = {WriteFont(PlainFont(), "a.tbf"), WriteFont(PlainFont(), "b.tbf")};
    rig.session.FileKind = jkTBF;
    // This test goes through the session's whole run, so the folder and the palette are supplied
    // by the dialogs instead of being passed to ExtractFont.
    rig.dialogs.directory = work;
    rig.dialogs.palette = act;
    {
        CurrentDirKeeper keep;
        rig.session.Run();
    }
    // The two result lines, then the run's summary.
    ASSERT_GE(rig.surface.results.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(rig.surface.results.begin(), rig.surface.results.begin() + 2),
              (std::vector<std::string>{"Menu.bmp extracted.", "Menu_00.bmp extracted."}));
    // Two sheets and their two records.
    EXPECT_EQ(rig.surface.results[2], "4 files written to the working folder " + work + ":");
    // The run adds the Format and Source lines for each job, and the extraction adds only the
    // Target line; that is why the tests that call ExtractFont directly find a single entry in the
    // log.
    EXPECT_EQ(ReadText(work + "/result.log"), "#Format: TBF\r\n#Source: " + rig.session.JobList[0] +
                                                  "\r\n#Target: " + work + "/Menu.bmp\r\n#Format: TBF\r\n#Source: " +
                                                  rig.session.JobList[1] + "\r\n#Target: " + work +
                                                  "/Menu_00.bmp\r\n");
}

// The stored name is outside input: it may only ever name one new file in
// the working directory.
TEST_F(TbfExtract, FontNamesBecomeSafeFileNames) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    // Pairs of stored name and expected file. Separators, colons and control characters each
    // become one underscore, and so does each leading dot: "../evil" has two dots and a slash,
    // giving three underscores. Dots further in are kept, as in "Menu.v2". An empty name becomes a
    // single underscore, and the byte C4 is written as the UTF-8 pair C3 84.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../evil", "___evil.bmp"},     {"/abs", "_abs.bmp"},      {"a\\b:c", "a_b_c.bmp"},
        {"", "_.bmp"},                  {".", "_.bmp"},            {"..", "__.bmp"},
        {".hidden", "_hidden.bmp"},     {"tab\there\x7f", "tab_here_.bmp"},
        {"Menu.v2", "Menu.v2.bmp"},     {"\xC4rger", "\xC3\x84rger.bmp"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(expected);
        TempDir root;
        // One level below root, so that a name which climbed out with "../" would show up in the
        // listing of root.
        const std::string caseWork = root / "work";
        std::filesystem::create_directory(caseWork);
        TbfFont font = PlainFont();
        font.name = name;
        const std::string fontPath = root / "f.tbf";
        WriteFile(fontPath, MakeTbf(font));
        rig.session.Context.ResultLog.Clear();
        ExtractFont(rig, fontPath, caseWork, act);
        // The full listing is compared, so a stray file anywhere under root fails the case as well
        // as a wrong name.
        EXPECT_EQ(ListFiles(root.Path()),
                  (std::vector<std::string>{"f.tbf", "work/" + expected, "work/" + expected + ".sorvane"}));
        EXPECT_EQ(rig.session.Context.ResultLog.Get(0), "#Target: " + caseWork + "/" + expected);
    }
}

TEST_F(TbfExtract, NumberedNameLongerThan255IsAnError) {
    TbfFont font = PlainFont();
    // With ".bmp" and the record's ".sorvane" the first file names come to 244 and 252 characters.
    // The numbered name has 240 + 7 = 247, so the limit of 255 is passed only because more than
    // the bare file name is counted.
    font.name = std::string(240, 'A');
    const std::string fontPath = WriteFont(font);
    ExtractFont(rig, fontPath, work, act);  // the first name has no length limit
    ASSERT_TRUE(std::filesystem::exists(work + "/" + font.name + ".bmp"));
    // The same font again: the plain name is now taken, so the run has to try the numbered one and
    // must fail before it writes or logs anything.
    const Error e = test::ThrownError([&] { ExtractFont(rig, fontPath, work, act); });
    EXPECT_NE(e.Text().find("is longer than 255 characters"), std::string::npos) << e.what();
    EXPECT_NE(e.Text().find(font.name + "_00.bmp"), std::string::npos) << e.what();
    EXPECT_EQ(ListFiles(work).size(), 2u);  // the first sheet and its record
    EXPECT_EQ(rig.session.Context.ResultLog.Count(), 1u);
}

TEST_F(TbfExtract, ShortActFileGivesBlackForMissingEntries) {
    // Three bytes hold just palette entry 0. Value 1 has no entry and must come out black, while
    // the cell next to it stays red.
    WriteFile(act, {10, 20, 30});
    TbfFont font = PlainFont();
    font.glyphs[192] = Glyph(0, 0, 2, 1, {0, 1});
    ExtractFont(rig, WriteFont(font), work, act);
    const TImage sheet = LoadBmp(work + "/Menu.bmp");
    EXPECT_EQ(sheet.PixelColor(1, 0), (TColor{0, 0, 0}));
    EXPECT_EQ(sheet.PixelColor(2, 0), kRed);
}

// One way to damage a good font and the error it must cause. An empty text means that only the
// detail is looked for, anywhere in what().
struct BadFont {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string text;
    std::string detail;
};

TEST_F(TbfExtract, MalformedFontsAreRefusedBeforeAnythingIsWritten) {
    TbfFont base = PlainFont();
    // Each of these images needs 3 * 2 = 6 bytes, the figure in the messages below. They start at
    // 190, before the first drawn glyph, so that glyph 192 already depends on a DataEnd that is
    // not the first in the chain.
    for (int c = 190; c < 256; ++c) base.glyphs[static_cast<std::size_t>(c)] = Glyph(1, 1, 3, 2, {});
    const Bytes good = MakeTbf(base);
    const std::size_t table = TbfTableOffset(good);
    // The table has 256 entries of 16 bytes. The cases below write the image size at +4 and +6,
    // the cell size at +8 and +10, and DataEnd at +12. DataEnd counts from the end of the table:
    // 4119 + 0x7FFFFFF0 = 2147487751, the offset named in the error for glyph 192.
    auto dataEndAt = [table](int code) { return table + static_cast<std::size_t>(code) * 16 + 12; };
    const std::vector<BadFont> cases = {
        {"shorter than the name block", [](Bytes& b) { b.resize(265); }, "Stream read error",
         "265 bytes cannot hold the 256-byte name block at offset 10"},
        {"ends inside the glyph table", [table](Bytes& b) { b.resize(table + 1000); }, "Stream read error",
         "the glyph table runs from offset 23 to 4119, the file has 1023 bytes"},
        {"glyph 191's DataEnd points past the end", [&](Bytes& b) { PutU32(b, dataEndAt(191), 0x7FFFFFF0); },
         "Stream read error", "glyph 192 (3 x 2) needs 6 bytes at offset 2147487751"},
        {"a DataEnd in the middle of the chain points past the end",
         [&](Bytes& b) { PutU32(b, dataEndAt(219), static_cast<std::uint32_t>(b.size())); }, "Stream read error",
         "glyph 220 (3 x 2) needs 6 bytes"},
        {"the last image runs past the end", [](Bytes& b) { b.resize(b.size() - 1); }, "Stream read error",
         "glyph 255 (3 x 2) needs 6 bytes"},
        {"an image claims 65535 x 65535 bytes",
         [&](Bytes& b) {
             // 65535 * 65535 = 4294836225 does not fit a signed 32-bit integer, so the exact
             // number in the message also shows that the size did not overflow.
             PutU16(b, table + 200 * 16 + 4, 65535);
             PutU16(b, table + 200 * 16 + 6, 65535);
         },
         "Stream read error", "glyph 200 (65535 x 65535) needs 4294836225 bytes"},
        {"cells too large to draw",
         [&](Bytes& b) {
             // Glyph 40 is measured but not drawn, so its cell alone decides the sheet size: 65535
             // wide and 64 * (65535 + 1) = 4194304 high.
             PutU16(b, table + 40 * 16 + 8, 65535);
             PutU16(b, table + 40 * 16 + 10, 65535);
         },
         "", "needs a glyph sheet of 65535 x 4194304 pixels"},
        {"bands too tall to read back",
         [&](Bytes& b) { PutU16(b, table + 40 * 16 + 10, 512); }, "",
         "needs a glyph sheet of 6 x 32832 pixels; sheets are at most 32768 pixels a side"},
        {"a sheet too wide to read back",
         [&](Bytes& b) { PutU16(b, table + 40 * 16 + 8, 32769); }, "", "needs a glyph sheet of 32769 x 384 pixels"},
        {"a sheet of too many pixels",
         [&](Bytes& b) {
             // Both sides sit exactly on the limit of 32768, the height being 64 * (511 + 1), so
             // neither side alone is refused; the product of the two is.
             PutU16(b, table + 40 * 16 + 8, 32768);
             PutU16(b, table + 40 * 16 + 10, 511);
         },
         "", "needs a glyph sheet of 32768 x 32768 pixels"},
        {"no cell has a width",
         [&](Bytes& b) {
             for (int c = 0; c < 256; ++c) PutU16(b, table + static_cast<std::size_t>(c) * 16 + 8, 0);
         },
         "", "the cells of glyphs 33 to 255 are 0 pixels wide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from the good font, so that damage does not add up from case to case.
        Bytes bytes = good;
        c.damage(bytes);
        const std::string path = dir / "bad.tbf";
        WriteFile(path, bytes);
        rig.session.Context.ResultLog.Clear();
        rig.surface.results.clear();
        try {
            ExtractFont(rig, path, work, act);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            if (!c.text.empty()) EXPECT_EQ(e.Text(), c.text);
            EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
            if (!c.text.empty()) EXPECT_NE(e.Detail().find(path), std::string::npos) << "names the file";
        }
        // work is shared by all the cases, which is fine only because each refusal must leave it
        // empty.
        EXPECT_TRUE(ListFiles(work).empty());
        EXPECT_TRUE(rig.session.Context.ResultLog.Empty());
        EXPECT_TRUE(rig.surface.results.empty());
        EXPECT_EQ(ReadFile(path), bytes) << "the font is only read";
    }
}

TEST_F(TbfExtract, EmptyGlyphThatStartsPastTheEndNeedsNoBytes) {
    TbfFont font = PlainFont();
    for (int c = 190; c < 256; ++c) font.glyphs[static_cast<std::size_t>(c)] = Glyph(1, 1, 3, 2, {});
    // Zero bytes are needed for a 0 x 0 image, so its start must not be checked against the file's
    // length. Glyph 255 is used because no later image depends on its position.
    font.glyphs[255] = Glyph(0, 0, 0, 0, {});
    Bytes bytes = MakeTbf(font);
    const std::size_t table = TbfTableOffset(bytes);
    const struct {
        const char* name;
        std::uint32_t dataEnd254;  // where glyph 255's image would start
    } cases[] = {{"just past the end", static_cast<std::uint32_t>(bytes.size())}, {"far past the end", 0x7FFFFFF0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases write the same field, so the second replaces the first and no fresh copy of
        // the font is needed.
        PutU32(bytes, table + 254 * 16 + 12, c.dataEnd254);
        const std::string path = dir / "empty_last.tbf";
        WriteFile(path, bytes);
        test::TempDir caseWork;
        ExtractFont(rig, path, caseWork.Path(), act);
        EXPECT_EQ(ListFiles(caseWork.Path()).size(), 2u);  // the sheet and its record
    }
}

TEST_F(TbfExtract, MissingFontOrPaletteCannotBeOpened) {
    const std::string font = WriteFont(PlainFont());
    const std::string missing = dir / "none.act";
    try {
        // The font exists here and only the palette is missing; the next attempt is the other way
        // round. The message has to name the file that could not be opened.
        ExtractFont(rig, font, work, missing);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Cannot open file " + missing);
    }
    try {
        ExtractFont(rig, dir / "none.tbf", work, act);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Cannot open file " + (dir / "none.tbf"));
    }
    EXPECT_TRUE(ListFiles(work).empty());
    EXPECT_TRUE(rig.session.Context.ResultLog.Empty());
}

// Fonts with random bytes changed in their header and table either go
// through or fail with our error; never a crash or another exception. Run
// under the sanitizers this also catches reads outside a buffer.
TEST_F(TbfExtract, RandomlyDamagedFontsFailCleanly) {
    TbfFont base = PlainFont();
    for (int c = 180; c < 256; ++c) base.glyphs[static_cast<std::size_t>(c)] = Glyph(1, 1, 3, 2, {});
    const Bytes good = MakeTbf(base);
    const std::size_t table = TbfTableOffset(good);
    // A fixed seed repeats the same damage on every run with the same standard library, so a
    // failing round number can be reproduced.
    std::mt19937 rng(20261216);
    // Covers the header and the whole 4096-byte table but not the image data, where a changed byte
    // would only be another pixel value.
    std::uniform_int_distribution<std::size_t> where(0, table + 4096 - 1);
    // Drawn as int because the standard does not allow a byte type for uniform_int_distribution.
    std::uniform_int_distribution<int> byte(0, 255), count(1, 4);
    int failed = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = good;
        for (int i = count(rng); i > 0; --i) bytes[where(rng)] = static_cast<std::uint8_t>(byte(rng));
        // Every tenth round also cuts the file, to at most one byte short of the table's end. This
        // has to follow the byte changes, since where() could otherwise index past the shortened
        // buffer.
        if (round % 10 == 0) bytes.resize(where(rng));
        const std::string path = dir / "damaged.tbf";
        WriteFile(path, bytes);
        TempDir caseWork;
        try {
            // Only Error is caught, so any other exception leaves the test body and fails it. A
            // round that goes through is accepted without looking at its sheet.
            ExtractFont(rig, path, caseWork.Path(), act);
        } catch (const Error&) {
            ++failed;
            EXPECT_TRUE(ListFiles(caseWork.Path()).empty()) << "round " << round;
        }
    }
    EXPECT_GT(failed, 0);
}

// Pillow, which shares no code with ours, reads the sheet as an 8-bit
// palette image with the colours drawn.
TEST_F(TbfExtract, AnIndependentReaderSeesAnEightBitSheet) {
    if (!std::filesystem::exists("/usr/bin/python3") ||
        std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Pillow for /usr/bin/python3 is not installed";
    TbfFont font = PlainFont();
    font.glyphs[100].cellWidth = 10;
    font.glyphs[192] = Glyph(1, 1, 2, 2, {1, 2, 3, 4});
    // One pixel in the last column and last cell row of the last band, at 9, 63 * 6 + 4 = 382. Its
    // cell is only 6 wide, so the image lies on blue, and the separator row at 383 stays blue
    // below it.
    font.glyphs[255] = Glyph(9, 4, 1, 1, {0});
    ExtractFont(rig, WriteFont(font), work, act);
    const std::string script = dir / "probe.py";
    WriteText(script,
              "import sys\n"
              "from PIL import Image\n"
              "im = Image.open(sys.argv[1])\n"
              "print(im.mode, im.size[0], im.size[1])\n"
              "pal = im.getpalette()\n"
              "for x, y in [(0, 0), (9, 0), (1, 1), (2, 1), (1, 2), (2, 2), (9, 63 * 6 + 4), (0, 383)]:\n"
              "    i = im.getpixel((x, y))\n"
              "    print(*pal[3 * i:3 * i + 3])\n");
    const std::string outPath = dir / "probe.txt";
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + work + "/Menu.bmp > " + outPath).c_str()), 0);
    // Formats a colour as the script prints it, three decimal numbers with spaces between them and
    // a line end, so the whole output can be compared as one string in the order of the script's
    // points.
    auto rgb = [](TColor c) {
        return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\n";
    };
    EXPECT_EQ(ReadText(outPath), "P 10 384\n" + rgb(kRed) + rgb(kBlue) + rgb(actPalette[1]) + rgb(actPalette[2]) +
                                     rgb(actPalette[3]) + rgb(actPalette[4]) + rgb(actPalette[0]) + rgb(kBlue));
}

}  // namespace
}  // namespace sorvane::test

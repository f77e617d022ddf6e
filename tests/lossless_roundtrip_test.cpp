// Round trips as users make them: extract, leave alone or edit with a paint
// program, insert. Unedited files come back byte for byte; edits saved in the
// forms common paint programs write (palette reordered, RLE8, 24 and 32 bits,
// 4-bit sheets) go in by colour, so a second extraction shows exactly the
// pixels drawn in the colours seen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/interpreter.h"
#include "formats/tbb.h"
#include "formats/tbf.h"
#include "formats/tbf_sheet_record.h"
#include "imaging/bmp.h"
#include "support/skip.h"
#include "support/fixtures.h"
#include "support/frame_rig.h"
#include "support/tbb_gen.h"
#include "support/tbf_gen.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TbbFile;
using test::TbbFrame;
using test::TbbSpan;
using test::TempDir;

using FrameRig = test::FrameRunRig;

// The stored width is rounded for the format first and only then turned into bytes, so rows of a
// narrow frame can be longer than its pixels need. The lookup is used without a null check: pass
// only codes FindFrameFormat knows.
std::uint32_t RowLen(std::uint32_t storedWidth, std::uint16_t code) {
    const TFrameFormat& f = *tbb::FindFrameFormat(code);
    return static_cast<std::uint32_t>(tbb::RowLength(tbb::RoundedWidth(storedWidth, f), f));
}

// Rows with bit 15 set on every third 16-bit pixel, for 15/16-bit codes.
Bytes RowsWithFlags(std::uint32_t rowLength, std::uint32_t height, std::uint16_t code, std::uint32_t seed) {
    Bytes rows = test::FrameRows(rowLength, height, code, seed);
    // Pixels are two bytes, low byte first, so the odd bytes hold bit 15. Starting at 1 and
    // stepping by 6 marks bytes 1, 7 and 13, which are pixels 0, 3 and 6.
    if (code == 15 || code == 16)
        for (std::size_t k = 1; k < rows.size(); k += 6) rows[k] |= 0x80;
    return rows;
}

// Frames as games store them: compressed, some with bytes past their rows,
// one empty; a short palette for the indexed codes.
Bytes LosslessFile(bool inf, std::uint16_t code) {
    TbbFile f;
    f.inf = inf;
    f.code = code;
    // Twelve colours are fewer than the 16 a 4-bit index can address, and 200 fewer than the 256
    // of 8 bits, so a rebuild that filled the palette up would change the file.
    if (code == 4) f.palette = test::MakeTbbPalette(12);
    if (code == 8) f.palette = test::MakeTbbPalette(200);
    if (inf) {
        // A width of 13 brings the rounding in RowLen into play, and the five tail bytes lie
        // beyond the 5 rows. They must survive although no image shows them.
        Bytes a = RowsWithFlags(RowLen(13, code), 5, code, 1);
        const Bytes tail = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
        a.insert(a.end(), tail.begin(), tail.end());
        f.frames = {TbbFrame{13, 5, 1, a}, TbbFrame{3, 3, 2, {}},
                    TbbFrame{40, 7, 3, RowsWithFlags(RowLen(40, code), 7, code, 2), true}};
    } else {
        // A span is a row, its first and last column, both included, and its pixels: {0, 1, 4}
        // carries four. Row 0 thus leaves columns 0 and 5 uncovered, which the test of pixels
        // outside the spans relies on. Several values, such as 0x801F and 0x9111, have bit 15 set.
        const std::vector<TbbSpan> spans = {{0, 1, 4, {0xFC00, 0x03E0, 0x801F, 0x4210}}, {1, 0, 0, {0x9111}},
                                            {3, 2, 5, {0x0001, 0x8002, 0x0003, 0x7FFF}}};
        f.frames = {TbbFrame{6, 4, 1, test::MakeSpanImage(6, 4, spans)}, TbbFrame{1, 1, 2, {}},
                    TbbFrame{3, 1, 3, test::MakeSpanImage(3, 1, {{0, 0, 2, {0x2222, 0xB333, 0x4444}}}, 0, 0), true}};
    }
    return test::MakeTbb(f);
}

struct KindCase {
    bool inf;
    std::uint16_t code;
};
// GoogleTest finds this function by its argument type and uses it to print the parameter; without
// it a failing case would be shown as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << (c.inf ? "INF" : "CPL") << " code " << c.code; }

class UneditedFrames : public ::testing::TestWithParam<KindCase> {};

TEST_P(UneditedFrames, ComeBackByteForByte) {
    FrameRig x(LosslessFile(GetParam().inf, GetParam().code));
    x.Insert();
    // Comparing whole files is stricter than comparing pixels: packed data, palettes, bit 15 and
    // tail bytes all have to match.
    EXPECT_EQ(test::ReadFile(x.tbb), x.original);
    // The message shows that the frame was recognised as untouched, which equal bytes alone would
    // not prove.
    EXPECT_EQ(x.last->surface.results.front(), "Frame 0: unchanged.");
}

// The CPL kinds are limited to 15 and 16 because LosslessFile builds CPL frames from 16-bit pixels
// only.
INSTANTIATE_TEST_SUITE_P(AllCodes, UneditedFrames,
                         ::testing::Values(KindCase{true, 1}, KindCase{true, 4}, KindCase{true, 8},
                                           KindCase{true, 15}, KindCase{true, 16}, KindCase{true, 24},
                                           KindCase{true, 32}, KindCase{false, 15}, KindCase{false, 16}));

// An edit of one pixel of a 15-bit frame: bit 15 of the other pixels, and
// the bytes past the rows, stay.
TEST(EditedFrames, KeepBit15AndBytesPastTheRows) {
    FrameRig x(LosslessFile(true, 15));
    const auto before = test::ReadTbbRecords(x.original);
    TImage image = LoadBmp(x.Frame(0));
    // The extracted image has three bytes per pixel, blue first. Flipping the top five bits of
    // that byte equals flipping the five blue bits of the stored pixel, which are the low bits of
    // its first byte, hence 0x1F below.
    image.Row(0)[0] ^= 0xF8;  // blue of pixel 0, five bits
    SaveBmp(image, x.Frame(0));
    x.Insert();
    const auto after = test::ReadTbbRecords(test::ReadFile(x.tbb));
    // Pixel 0 is one of those RowsWithFlags marks, so its bit 15 really was set before the edit
    // and the cleared bit expected below is a true change.
    Bytes expected = before[0].unpacked;
    expected[0] ^= 0x1F;
    expected[1] &= 0x7F;  // the edited pixel's own bit 15 goes with its old colour
    // The comparison runs over the full unpacked data, so it also covers the flags of the other
    // pixels and the five bytes after the rows.
    EXPECT_EQ(after[0].unpacked, expected);
    // An untouched frame must keep its packed bytes as they were, and not merely unpack to the
    // same pixels.
    EXPECT_EQ(after[2].compressed, before[2].compressed);
}

TEST(EditedFrames, CplPixelsOutsideTheSpansAreCountedNotDropped) {
    FrameRig x(LosslessFile(false, 15));
    TImage image = LoadBmp(x.Frame(0));
    for (int px : {0, 5}) {  // (0, 0) and (5, 0) lie outside every span
        // Three bytes per pixel, so this sets the blue byte of columns 0 and 5.
        image.Row(0)[3 * px] = 0xF8;
    }
    SaveBmp(image, x.Frame(0));
    x.Insert();
    // No pixel within a span changed, so the frame still counts as unchanged; the two strays are
    // reported in the same line rather than lost silently.
    EXPECT_EQ(x.last->surface.results.front(),
              "Frame 0: unchanged. Left out, as a CPL frame stores only its spans: 2 pixels drawn outside the frame's "
              "shape.");
}

TEST(EditedFrames, FirstFrameEmptyStillTakesTheOthers) {
    TbbFile f;
    f.code = 8;
    f.palette = test::MakeTbbPalette(256);
    // Frame 0 has a size but no data. The numbering still counts it, so the frame with pixels is
    // number 1 both as an image and as a record.
    f.frames = {TbbFrame{4, 1, 1, {}}, TbbFrame{4, 2, 1, test::FrameRows(4, 2, 8, 3)}};
    FrameRig x(test::MakeTbb(f));
    TImage image = LoadBmp(x.Frame(1));
    // The cast wraps 255 to 0, so the new index always differs from the old one and stays within
    // the 256 colours.
    image.Row(0)[0] = static_cast<std::uint8_t>(image.Row(0)[0] + 1);
    SaveBmp(image, x.Frame(1));
    x.Insert();
    EXPECT_EQ(test::ReadTbbRecords(test::ReadFile(x.tbb))[1].unpacked[0], image.Row(0)[0]);
}

// ---- fonts ----

test::TbfFont InkFont() {
    // Glyph pixels of values 0 to 4 only: the ACT's SheetInks, so the sheet
    // has few colours and paint programs may save it in 4 bits.
    test::TbfFont font = test::UniformFont("Menu", 6, 5);
    for (auto& g : font.glyphs) {
        g.pixels.assign(std::size_t{g.width} * g.height, 0);
        // Pixels run 1, 2, 3, 4, 1 and so on, so every glyph's first pixel is 1. The 4-bit sheet
        // test counts on that when it changes the first pixel to 4.
        for (std::size_t k = 0; k < g.pixels.size(); ++k) g.pixels[k] = static_cast<std::uint8_t>(1 + k % 4);
    }
    return font;
}

// Members are initialised in the order declared, so dir must come before the paths built from it
// and work before sheet. Destruction runs the other way: keeper goes first and dir last.
struct FontRig {
    TempDir dir;
    std::string font = dir / "menu.tbf";
    std::string act = dir / "game.act";
    std::string work = dir / "work";
    std::string sheet = work + "/Menu.bmp";
    Bytes original;
    test::SessionRig rig;
    test::CurrentDirKeeper keeper;

    explicit FontRig(const test::TbfFont& f) : original(test::MakeTbf(f)) {
        // The folder, the font and the ACT must all exist before ExtractFont reads them.
        std::filesystem::create_directories(work);
        test::WriteFile(font, original);
        test::WriteFile(act, test::MakeAct(test::TestActPalette()));
        test::ExtractFont(rig, font, work, act);
    }
    // Works on the same rig as the extraction, so result lines add up: those of the insert follow
    // the one from extracting.
    void Insert() { test::InsertSheet(rig, font, sheet); }
};

TEST(UneditedFont, ComesBackByteForByte) {
    FontRig x(InkFont());
    // Checked first because the record beside the sheet is what lets colours be traced back;
    // without it the insert takes them as palette indices.
    ASSERT_TRUE(std::filesystem::exists(x.sheet + ".sorvane"));
    x.Insert();
    EXPECT_EQ(test::ReadFile(x.font), x.original);
    EXPECT_EQ(x.rig.surface.results.back(), "menu.tbf processed.");
}

TEST(UneditedFont, ResavedAt24BitsStillComesBackByteForByte) {
    FontRig x(InkFont());
    // Starts empty because the size is known only once the sheet is loaded. SetSize has to come
    // before Draw, which copies the indexed sheet into 24-bit pixels.
    TImage wide(TPixelFormat::pf24bit, 0, 0);
    const TImage sheet = LoadBmp(x.sheet);
    wide.SetSize(sheet.Width(), sheet.Height());
    wide.Draw(0, 0, sheet);
    // Only the image is replaced. The record still describes the indexed sheet, so the insert has
    // to match by colour and not by file contents or depth.
    SaveBmp(wide, x.sheet);
    x.Insert();
    EXPECT_EQ(test::ReadFile(x.font), x.original);
}

TEST(EditedFont, InkGoesInAsActIndicesByColour) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    FontRig x(InkFont());
    TImage sheet = LoadBmp(x.sheet);
    TImage wide(TPixelFormat::pf24bit, sheet.Width(), sheet.Height());
    wide.Draw(0, 0, sheet);
    // Band 0 (glyph 192): clear it to blue and draw two pixels of ACT 3 and 2.
    const auto inks = test::SheetInks(5);
    // Blue is the empty colour of the sheet, and the glyph's extent is found from what is not
    // blue. Ink at columns 2 and 3 of row 1 gives width 2, height 1 and a vertical offset of 1.
    wide.FillRect(0, 0, wide.Width(), 5, TColor{0, 0, 255});
    wide.SetPixelColor(2, 1, inks[3]);
    wide.SetPixelColor(3, 1, inks[2]);
    SaveBmp(wide, x.sheet);
    x.Insert();
    const Bytes after = test::ReadFile(x.font);
    EXPECT_EQ(test::TbfImage(after, 192), (Bytes{3, 2}));
    const test::TbfRecord r = test::TbfRecordAt(after, 192);
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.height, 1);
    EXPECT_EQ(r.yOffset, 1);
    // The edit touched one band only, so the glyphs 193 to 255 must keep their images.
    for (int c = 193; c < 256; ++c) EXPECT_EQ(test::TbfImage(after, c), test::TbfImage(x.original, c)) << c;
}

TEST(EditedFont, DamagedRecordIsIgnoredWithANote) {
    SORVANE_SKIP_ON_WINDOWS("runs InsertTBF with the font held open as its source; Wine cannot rename a file over an open one (Windows 10 1809 and later can)");
    FontRig x(InkFont());
    // This text has a heading and a size but no sum line, which is the reason the note must give.
    test::WriteText(x.sheet + ".sorvane", "SORVANE GLYPH SHEET 1\nsize 1 2 3\n");
    x.Insert();
    // extracted, processed, note, then a line for each glyph placed by its ink
    ASSERT_GE(x.rig.surface.results.size(), 3u);
    EXPECT_EQ(x.rig.surface.results[2],
              "The record Menu.bmp.sorvane was ignored: it has no sum line; the colours of Menu.bmp were taken as "
              "palette indices.");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the line begins with "glyph ".
    for (std::size_t i = 3; i < x.rig.surface.results.size(); ++i)
        EXPECT_EQ(x.rig.surface.results[i].rfind("glyph ", 0), 0u) << x.rig.surface.results[i];
}

// ---- the record beside a sheet ----

TEST(SheetRecord, RoundTripsAndRefusesDamage) {
    tbf::TSheetRecord r;
    r.Width = 7;
    r.Height = 64 * 6;
    r.Pitch = 6;
    r.Act = test::TestActPalette();
    // Each band gets a different value, so bands that were swapped or shifted in the text would
    // fail the comparison.
    for (int k = 0; k < tbf::kRecordBands; ++k) r.Bands[std::size_t(k)] = 0x0123456789abcdefull * std::uint64_t(k + 1);
    const std::string text = tbf::EncodeSheetRecord(r);
    std::string why;
    const auto back = tbf::DecodeSheetRecord(text, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->Act, r.Act);
    EXPECT_EQ(back->Bands, r.Bands);
    EXPECT_EQ(back->Pitch, 6);

    struct Damage {
        const char* name;
        std::string text;
        const char* why;
    };
    std::string flipped = text;
    // Whatever stands at this position, the replacement differs from it: a 0 becomes 1 and
    // anything else becomes 0.
    flipped[40] = flipped[40] == '0' ? '1' : '0';
    std::string otherVersion = text;
    // The heading is 21 characters, so only its final digit changes. The sum is not recomputed,
    // which is why the refusal speaks of the sum and not of the version.
    otherVersion.replace(0, 21, "SORVANE GLYPH SHEET 2");
    // Half the text has lost its sum line altogether, while cutting three characters leaves a
    // broken one; the two get different reasons.
    const std::vector<Damage> cases = {
        {"empty", "", "it has no sum line"},
        {"cut short", text.substr(0, text.size() / 2), "it has no sum line"},
        {"one digit changed", flipped, "its sum does not match its contents"},
        {"another version", otherVersion, "its sum does not match"},
        {"sum line cut", text.substr(0, text.size() - 3), "its sum line is damaged"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        std::string reason;
        EXPECT_FALSE(tbf::DecodeSheetRecord(d.text, &reason));
        // A partial match is enough, so a row may give just the start of the reason.
        EXPECT_NE(reason.find(d.why), std::string::npos) << reason;
    }
}

// ---- edits saved by paint programs ----

bool HaveTool(const char* probe) { return std::system(probe) == 0; }

struct PaintCase {
    const char* name;
    const char* tool;     // "convert" or "python3"
    std::string command;  // %s = the frame file, %c = the colour "r,g,b"
};

// Each loop searches from the start until no marker is left, so a command may name the file twice.
// A replacement that itself contained its marker would keep the loop running for ever.
std::string Fill(std::string s, const std::string& file, const std::string& colour) {
    for (std::size_t at; (at = s.find("%s")) != std::string::npos;) s.replace(at, 2, file);
    for (std::size_t at; (at = s.find("%c")) != std::string::npos;) s.replace(at, 2, colour);
    return s;
}

TEST(PaintPrograms, FrameEditsGoInInTheColoursSeen) {
    const bool haveConvert = HaveTool("test -x /usr/bin/convert");
    const bool havePillow = HaveTool("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1");
    // The test is skipped only if both tools are absent; with one of them, the rows of the other
    // are passed over in the loop.
    if (!haveConvert && !havePillow) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
    const std::string im = "/usr/bin/convert %s -fill 'rgb(%c)' -draw 'point 1,1' ";
    const std::vector<PaintCase> cases = {
        {"ImageMagick palette reordered", "convert", im + "-type Palette BMP3:%s"},
        {"ImageMagick RLE8", "convert", im + "-type Palette -compress RLE BMP3:%s"},
        {"ImageMagick plain re-save", "convert", im + "%s"},
        {"ImageMagick 24-bit", "convert", im + "-type TrueColor BMP3:%s"},
        {"Pillow 8-bit keeping the palette", "python3",
         "/usr/bin/python3 -c \"from PIL import Image; i=Image.open('%s'); p=i.getpalette(); c=(%c); "
         "i.putpixel((1,1), [k for k in range(len(p)//3) if tuple(p[3*k:3*k+3])==c][0]); i.save('%s')\""},
        {"Pillow RGB", "python3",
         "/usr/bin/python3 -c \"from PIL import Image; i=Image.open('%s').convert('RGB'); i.putpixel((1,1), (%c)); "
         "i.save('%s')\""},
    };
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The tool is a plain character pointer, so it is made a string to compare text and not
        // addresses.
        if ((std::string(c.tool) == "convert" && !haveConvert) || (std::string(c.tool) == "python3" && !havePillow)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": tool missing\n";
            continue;
        }
        TbbFile f;
        f.code = 8;
        f.palette = test::MakeTbbPalette(256);
        // The frame has 8 x 4 = 32 pixels, so it can use at most 32 of the 256 colours and leaves
        // plenty free for the edit.
        f.frames = {TbbFrame{8, 4, 1, test::FrameRows(8, 4, 8, 7)}};
        FrameRig x(test::MakeTbb(f));
        const TImage before = LoadBmp(x.Frame(0));
        // A colour of the frame's palette that the frame does not use yet.
        const TColor want = before.Palette()[250];
        // The bare form "r,g,b" fits both kinds of command: inside rgb() for ImageMagick, and in
        // parentheses as a Python tuple.
        const std::string colour =
            std::to_string(want.r) + "," + std::to_string(want.g) + "," + std::to_string(want.b);
        ASSERT_EQ(std::system(Fill(c.command, x.Frame(0), colour).c_str()), 0) << Fill(c.command, x.Frame(0), colour);
        x.Insert();
        // The image on disk is still the paint program's. Extracting again replaces it with what
        // the package now holds, which is what has to be compared.
        x.ExtractAgain();
        const TImage after = LoadBmp(x.Frame(0));
        // Must hold before the loop, which reads both images at the same coordinates.
        ASSERT_EQ(after.Width(), before.Width());
        for (int y = 0; y < before.Height(); ++y)
            for (int px = 0; px < before.Width(); ++px) {
                const TColor expect = (px == 1 && y == 1) ? want : before.PixelColor(px, y);
                ASSERT_EQ(after.PixelColor(px, y), expect) << px << "," << y;
            }
        // The colour must also land on its old index 250, even when the paint program reordered
        // the palette or dropped it for 24 bits.
        EXPECT_EQ(after.Row(1)[1], 250);
    }
}

TEST(PaintPrograms, FourBitSheetFromImageMagickGoesIn) {
    if (!HaveTool("test -x /usr/bin/convert")) GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
    FontRig x(InkFont());
    const auto inks = test::SheetInks(5);
    const std::string colour =
        std::to_string(inks[4].r) + "," + std::to_string(inks[4].g) + "," + std::to_string(inks[4].b);
    // Glyph 192's band: a pixel of ACT 4 where the glyph had ACT 1.
    const std::string cmd = "/usr/bin/convert " + x.sheet + " -fill 'rgb(" + colour + ")' -draw 'point 1,0' -type Palette -colors 16 BMP3:" + x.sheet;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    x.Insert();
    const Bytes after = test::ReadFile(x.font);
    // Column 1 of row 0 on the sheet is the first byte of glyph 192, so only that byte changes
    // from 1 to 4.
    Bytes expected = test::TbfImage(x.original, 192);
    expected[0] = 4;
    EXPECT_EQ(test::TbfImage(after, 192), expected);
    // Recolouring a pixel that already was ink moves no edge, so the glyph's size and offsets must
    // stay the same.
    EXPECT_EQ(test::TbfRecordAt(after, 192), test::TbfRecordAt(x.original, 192));
    for (int c = 193; c < 256; ++c) EXPECT_EQ(test::TbfImage(after, c), test::TbfImage(x.original, c)) << c;
}

}  // namespace
}  // namespace sorvane

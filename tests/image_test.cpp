// Images: default tables, colour conversion when drawing, clipping of fill,
// copy and draw, and pixel reads outside the image.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "imaging/image.h"
#include "platform/error.h"

namespace sorvane {
namespace {

using PF = TPixelFormat;

constexpr TColor kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255};

// Lets the conversion cases compare colours as text, so a failed one prints its three channels.
std::string Str(TColor c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Every pixel's colour, row by row; the reference for the clipping checks.
std::vector<TColor> Colors(const TImage& img) {
    std::vector<TColor> out;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) out.push_back(img.PixelColor(x, y));
    return out;
}

// An image whose pixels all differ from their neighbours; indexed formats use
// every index of their table.
TImage Patterned(PF format, int w, int h, unsigned seed) {
    TImage img(format, w, h);
    // The output of mt19937 is fixed by the C++ standard, so a seed gives the same picture on
    // every platform. Random bytes also land in the unused bits after the last pixel of a row.
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < img.RowBytes(); ++i) img.Row(y)[i] = static_cast<std::uint8_t>(rng());
    return img;
}

TEST(Image, NewImagesHaveBlankPixelsAndTheFormatsDefaultTable) {
    TImage one(PF::pf1bit, 12, 3);
    EXPECT_EQ(one.RowBytes(), 2u);  // 12 pixels: 1.5 bytes, whole bytes kept
    ASSERT_EQ(one.Palette().size(), 2u);
    EXPECT_EQ(one.Palette()[0], kBlack);
    EXPECT_EQ(one.Palette()[1], kWhite);
    EXPECT_EQ(one.PixelColor(11, 2), kBlack);

    TImage four(PF::pf4bit, 3, 1);
    EXPECT_EQ(four.RowBytes(), 2u);
    EXPECT_EQ(four.Palette().size(), 16u);
    EXPECT_EQ(TImage(PF::pf8bit, 1, 1).Palette(), HalftonePalette());
    EXPECT_TRUE(TImage(PF::pf24bit, 1, 1).Palette().empty());

    // Rows end at a whole byte with no wider alignment: 17 one-bit pixels take 3 bytes, five 4-bit
    // pixels take 20 bits and so 3 bytes, and five 24-bit pixels take 15, not 16. A 15-bit pixel
    // occupies two bytes.
    struct Row { PF format; int width; std::size_t rowBytes; };
    for (const Row& r : {Row{PF::pf1bit, 17, 3}, Row{PF::pf4bit, 5, 3}, Row{PF::pf8bit, 5, 5},
                         Row{PF::pf15bit, 5, 10}, Row{PF::pf24bit, 5, 15}, Row{PF::pf32bit, 5, 20}})
        EXPECT_EQ(TImage(r.format, r.width, 2).RowBytes(), r.rowBytes) << BitsPerPixel(r.format);
}

TEST(Image, SetPixelFormatBlanksPixelsAndGivesTheDefaultTable) {
    TImage img(PF::pf24bit, 4, 4);
    // Painted red first, so pixels that survived the change of format would show up as bytes other
    // than zero.
    img.FillRect(0, 0, 4, 4, kRed);
    img.SetPixelFormat(PF::pf8bit);
    EXPECT_EQ(img.Palette(), HalftonePalette());
    EXPECT_EQ(img.Width(), 4);
    for (int y = 0; y < 4; ++y)
        for (std::size_t i = 0; i < img.RowBytes(); ++i) EXPECT_EQ(img.Row(y)[i], 0);
    img.SetPixelFormat(PF::pf24bit);
    EXPECT_TRUE(img.Palette().empty());
}

TEST(Image, BadSizesAreRefusedWithAnErrorNotAnAllocation) {
    TImage img(PF::pf8bit, 2, 2);
    EXPECT_THROW(img.SetSize(-1, 4), Error);
    // 131070 times 65535 is 8,589,672,450 pixels, more than a 32-bit integer holds, so a size
    // check done in int would overflow.
    EXPECT_THROW(img.SetSize(65535 * 2, 65535), Error);
    EXPECT_THROW(TImage(PF::pf32bit, INT_MAX, INT_MAX), Error);
    // A refused size leaves the image as it was.
    EXPECT_EQ(img.Width(), 2);
    EXPECT_EQ(img.Height(), 2);
    EXPECT_EQ(img.RowBytes(), 2u);
}

TEST(Image, HalftoneHoldsDistinctColoursAndMapsBlackRedBlueToThemselves) {
    const TPalette& pal = HalftonePalette();
    ASSERT_EQ(pal.size(), 256u);
    // A set drops repeated colours, so it reaches 256 members only if no two entries are equal.
    // The tuple supplies the ordering that the set needs.
    std::set<std::tuple<int, int, int>> seen;
    for (TColor c : pal) seen.insert({c.r, c.g, c.b});
    EXPECT_EQ(seen.size(), 256u) << "duplicate entries";

    // Through the conversion that turns a 24-bit sheet into 8 bits.
    TImage sheet(PF::pf24bit, 3, 1);
    sheet.SetPixelColor(0, 0, kBlack);
    sheet.SetPixelColor(1, 0, kRed);
    sheet.SetPixelColor(2, 0, kBlue);
    TImage indexed(PF::pf8bit, 3, 1);
    indexed.Draw(0, 0, sheet);
    for (int x = 0; x < 3; ++x) {
        // The first check reads through the image's own table, the second looks up the stored
        // index in the halftone table; together they show that the image uses that table
        // unchanged.
        EXPECT_EQ(indexed.PixelColor(x, 0), sheet.PixelColor(x, 0)) << x;
        EXPECT_EQ(pal[indexed.Row(0)[x]], sheet.PixelColor(x, 0)) << x;
    }
    // Every entry is its own nearest colour.
    TImage all(PF::pf24bit, 256, 1);
    // The entries are distinct, as checked above, so entry i is the only one at distance zero from
    // its own colour. The index that comes back must then be i, whatever rule settles ties.
    for (int i = 0; i < 256; ++i) all.SetPixelColor(i, 0, pal[static_cast<std::size_t>(i)]);
    TImage back(PF::pf8bit, 256, 1);
    back.Draw(0, 0, all);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(back.Row(0)[i], i);
}

// One pixel drawn from an image of one format onto an image of another.
struct Conversion {
    const char* name;
    PF from;
    TPalette fromPalette;  // empty: the format's default
    // Packed values are given with the lowest byte first in memory. For 24 bits that is blue,
    // green, red, so 0xFA050A reads as red 250, green 5, blue 10.
    std::uint32_t value;   // the source pixel's stored value (index or packed bytes)
    PF to;
    TPalette toPalette;
    TColor expected;
};

// Writes the raw value of pixel (0, 0), bypassing the colour search of SetPixelColor, so a case
// can hold an index beyond its table. The leftmost pixel sits in the highest bits of its byte,
// hence the shifts by 7 and 4.
void StoreValue(TImage& img, std::uint32_t v) {
    std::uint8_t* row = img.Row(0);
    switch (img.PixelFormat()) {
    case PF::pf1bit: row[0] = static_cast<std::uint8_t>(v << 7); break;
    case PF::pf4bit: row[0] = static_cast<std::uint8_t>(v << 4); break;
    default:
        for (int i = 0; i < BitsPerPixel(img.PixelFormat()) / 8; ++i) row[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

TEST(Image, DrawConvertsBetweenFormats) {
    const TPalette act = {{10, 20, 30}, {200, 100, 50}, {0, 0, 0}, {255, 0, 0}};
    const TPalette greys = {{0, 0, 0}, {100, 100, 100}, {200, 200, 200}};
    // Fifteen-bit cases keep the top five bits of a channel and refill the low three from the top
    // of those five: 200 becomes 25, then 25 * 8 + 6 = 206; likewise 100 gives 99 and 50 gives 49.
    // Nearest-colour cases go to the closest entry: 0x8C is 140, which is 40 from grey 100 and 60
    // from grey 200.
    const std::vector<Conversion> cases = {
        {"8 to 24 through the table", PF::pf8bit, act, 1, PF::pf24bit, {}, {200, 100, 50}},
        {"8 to 24, index 0", PF::pf8bit, act, 0, PF::pf24bit, {}, {10, 20, 30}},
        {"8 to 24, index past the table reads black", PF::pf8bit, act, 9, PF::pf24bit, {}, kBlack},
        {"4 to 24 standard colours", PF::pf4bit, {}, 9, PF::pf24bit, {}, kRed},
        {"1 to 24 white", PF::pf1bit, {}, 1, PF::pf24bit, {}, kWhite},
        {"8 to 32", PF::pf8bit, act, 3, PF::pf32bit, {}, kRed},
        {"8 to 15 truncates", PF::pf8bit, act, 1, PF::pf15bit, {}, {206, 99, 49}},
        {"24 to 8 halftone, near red", PF::pf24bit, {}, 0xFA050A, PF::pf8bit, {}, kRed},
        {"24 to 8 halftone, exact blue", PF::pf24bit, {}, 0x0000FF, PF::pf8bit, {}, kBlue},
        {"24 to 8 nearest grey", PF::pf24bit, {}, 0x8C8C8C, PF::pf8bit, greys, {100, 100, 100}},
        {"24 to 1 nearest", PF::pf24bit, {}, 0xC0C0C0, PF::pf1bit, {}, kWhite},
        {"24 to 4 nearest", PF::pf24bit, {}, 0x000080, PF::pf4bit, {}, {0, 0, 128}},
        {"8 to 8 other table", PF::pf8bit, act, 1, PF::pf8bit, greys, {100, 100, 100}},
        {"15 to 24 expands", PF::pf15bit, {}, (31u << 10) | (16u << 5) | 1u, PF::pf24bit, {}, {255, 132, 8}},
        {"24 to 15 truncates", PF::pf24bit, {}, 0xFF8407, PF::pf15bit, {}, {255, 132, 0}},
        {"32 to 24", PF::pf32bit, {}, 0xAA102030, PF::pf24bit, {}, {0x10, 0x20, 0x30}},
    };
    for (const Conversion& c : cases) {
        TImage src(c.from, 1, 1);
        if (!c.fromPalette.empty()) src.SetPalette(c.fromPalette);
        StoreValue(src, c.value);
        // Three pixels wide, so the drawn pixel has a blank one on each side; a write that spills
        // to one side makes the two differ.
        TImage dst(c.to, 3, 1);
        if (!c.toPalette.empty()) dst.SetPalette(c.toPalette);
        dst.Draw(1, 0, src);
        EXPECT_EQ(Str(dst.PixelColor(1, 0)), Str(c.expected)) << c.name;
        EXPECT_EQ(dst.PixelColor(0, 0), dst.PixelColor(2, 0)) << c.name << ": neighbours untouched";
    }
}

TEST(Image, FifteenBitValuesSurviveTheTripThroughTwentyFourBits) {
    TImage fifteen(PF::pf15bit, 256, 128);  // every 15-bit value once
    for (int v = 0; v < 32768; ++v) {
        // Value v goes to row v / 256 and column v % 256, two bytes per pixel with the low byte
        // first. The last, 32767, lands at (255, 127) with all three fields at 31, which is why
        // that corner is expected to be white.
        std::uint8_t* p = fifteen.Row(v / 256) + 2 * (v % 256);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
    TImage wide(PF::pf24bit, 256, 128);
    wide.Draw(0, 0, fifteen);
    // The expansion repeats the top bits: 0 -> 0, 31 -> 255.
    EXPECT_EQ(wide.PixelColor(0, 0), kBlack);
    EXPECT_EQ(wide.PixelColor(255, 127), kWhite);
    // The way back drops the low three bits that the expansion added, for example 16 to 132 to 16.
    // Whole rows can be compared as bytes because the sixteenth bit is zero in all the values
    // stored.
    TImage back(PF::pf15bit, 256, 128);
    back.Draw(0, 0, wide);
    for (int y = 0; y < 128; ++y)
        ASSERT_EQ(0, std::memcmp(back.Row(y), fifteen.Row(y), fifteen.RowBytes())) << "row " << y;
}

TEST(Image, PixelColorOutsideTheImageIsNotBlack) {
    TImage img(PF::pf8bit, 4, 3);  // all index 0, which is black
    ASSERT_EQ(img.PixelColor(3, 2), kBlack);
    // One step past each of the four sides, then the int limits, where an offset calculated before
    // the range check could overflow.
    for (auto [x, y] : std::initializer_list<std::pair<int, int>>{
             {-1, 0}, {4, 0}, {0, -1}, {0, 3}, {INT_MIN, INT_MIN}, {INT_MAX, 1}}) {
        EXPECT_NE(img.PixelColor(x, y), kBlack) << x << "," << y;
    }
    // An image made without a size has no pixel at (0, 0), so even that position counts as
    // outside.
    EXPECT_NE(TImage().PixelColor(0, 0), kBlack);
    img.SetPixelColor(-1, 0, kRed);  // ignored, no write outside
    img.SetPixelColor(4, 2, kRed);
    // The unchanged 12 pixels show that neither write wrapped round into another column or row.
    EXPECT_EQ(Colors(img), std::vector<TColor>(12, kBlack));
}

TEST(Image, SetPixelColorAddressesSubBytePixels) {
    TImage one(PF::pf1bit, 13, 1);
    one.SetPixelColor(12, 0, kWhite);  // last pixel: second byte, bit 3
    EXPECT_EQ(one.Row(0)[0], 0);
    EXPECT_EQ(one.Row(0)[1], 0x08);
    TImage four(PF::pf4bit, 3, 1);
    four.SetPixelColor(2, 0, kRed);    // index 9, high nibble of byte 1
    four.SetPixelColor(1, 0, kWhite);  // index 15, low nibble of byte 0
    // Each write must keep the other nibble of its byte: pixel 0 stays 0 beside white's 15, giving
    // 0x0F. In byte 1 the low nibble belongs to no pixel and stays 0, giving 0x90.
    EXPECT_EQ(four.Row(0)[0], 0x0F);
    EXPECT_EQ(four.Row(0)[1], 0x90);
}

// A reference for rectangles: the pixels a clipped operation should touch.
bool Inside(long long x, long long y, long long x0, long long y0, long long x1, long long y1) {
    // The right and bottom edges are exclusive, so an empty or reversed rectangle contains
    // nothing. The parameters are long long so that callers can pass a position plus a size
    // without overflowing int.
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

TEST(Image, FillRectIsClippedInEveryFormat) {
    struct Rect { int x0, y0, x1, y1; };
    // Besides plain clipping, the list has an empty rectangle (2 to 2), a reversed one (4 to 1),
    // one wholly outside, one that ends exactly at the image's corner, and one from INT_MIN to
    // INT_MAX, whose width doesn't fit in an int.
    const std::vector<Rect> rects = {{1, 1, 4, 3},   {-5, -5, 2, 2},  {3, 0, 100, 1},        {2, 2, 2, 5},
                                     {4, 1, 1, 3},   {9, 9, 20, 20},  {INT_MIN, 0, INT_MAX, 1},
                                     {-1, -1, 0, 0}, {0, 0, 9, 5}};
    for (PF format : {PF::pf1bit, PF::pf4bit, PF::pf8bit, PF::pf15bit, PF::pf24bit, PF::pf32bit}) {
        for (const Rect& r : rects) {
            // Nine pixels leave the last byte of a row partly used at 1 and 4 bits, so fills have
            // to begin and end inside a byte.
            TImage img(format, 9, 5);
            img.FillRect(r.x0, r.y0, r.x1, r.y1, kWhite);
            const TColor blank = kBlack;  // blank pixels of every format
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 9; ++x)
                    ASSERT_EQ(img.PixelColor(x, y), Inside(x, y, r.x0, r.y0, r.x1, r.y1) ? kWhite : blank)
                        << BitsPerPixel(format) << " bits, rect " << r.x0 << "," << r.y0 << "," << r.x1 << ","
                        << r.y1 << " at " << x << "," << y;
        }
    }
}

// CopyRect against a pixel-by-pixel reference on random rectangles, many of
// them partly or wholly outside one or both images.
TEST(Image, CopyRectMatchesAPixelReferenceOnRandomClippedRectangles) {
    // A fixed seed makes a failing round come back on the next run with the same standard library;
    // how uniform_int_distribution maps the numbers is left to each library.
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (PF format : {PF::pf1bit, PF::pf4bit, PF::pf8bit, PF::pf15bit, PF::pf24bit, PF::pf32bit}) {
        const TImage src = Patterned(format, 21, 9, 1);
        for (int round = 0; round < 300; ++round) {
            // Source and target get different seeds, so a pixel copied by mistake, or missed, is
            // likely to show as a wrong colour.
            TImage dst = Patterned(format, 13, 7, 2);
            const TImage before = dst;
            // The ranges reach past both images on every side, and the sizes run from -2, where
            // nothing may be copied, to more than the 21 by 9 source.
            const int dx = pick(-15, 15), dy = pick(-9, 9), sx = pick(-25, 25), sy = pick(-10, 10);
            const int w = pick(-2, 30), h = pick(-2, 12);
            dst.CopyRect(dx, dy, src, sx, sy, w, h);
            for (int y = 0; y < dst.Height(); ++y)
                for (int x = 0; x < dst.Width(); ++x) {
                    // Maps a target pixel back to the source pixel it should come from: with dx 3
                    // and sx 5, target column 4 reads source column 6. It counts as copied only if
                    // it is inside the target rectangle and that source pixel exists; otherwise
                    // the old pixel must remain.
                    const int fx = x - dx + sx, fy = y - dy + sy;
                    const bool copied = Inside(x, y, dx, dy, static_cast<long long>(dx) + w,
                                               static_cast<long long>(dy) + h) &&
                                        Inside(fx, fy, 0, 0, src.Width(), src.Height());
                    ASSERT_EQ(dst.PixelColor(x, y), copied ? src.PixelColor(fx, fy) : before.PixelColor(x, y))
                        << BitsPerPixel(format) << " bits: copy " << sx << "," << sy << " " << w << "x" << h
                        << " to " << dx << "," << dy << ", pixel " << x << "," << y;
                }
        }
    }
}

TEST(Image, CopyRectTakesASheetRectangleIntoABoxAndKeepsValues) {
    TImage sheet = Patterned(PF::pf8bit, 40, 30, 3);
    // Copying the image brings the sheet's format and table along, which CopyRect needs to match;
    // SetSize then only has to change the dimensions.
    TImage box = sheet;  // same format and table, as a box made from the sheet
    box.SetSize(7, 4);
    box.CopyRect(0, 0, sheet, 30, 20, 7, 4);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(0, std::memcmp(box.Row(y), sheet.Row(20 + y) + 30, 7)) << y;
    // Near the edges and at the int limits nothing is read or written outside.
    box.CopyRect(0, 0, sheet, 38, 28, 7, 4);
    box.CopyRect(INT_MAX - 1, 0, sheet, 0, 0, INT_MAX, INT_MAX);
    box.CopyRect(INT_MIN, INT_MIN, sheet, INT_MIN, INT_MAX, INT_MAX, INT_MAX);
    // The corner from the clipped copy is still in place, so neither of the extreme calls
    // disturbed it.
    EXPECT_EQ(box.Row(0)[0], sheet.Row(28)[38]);
}

TEST(Image, CopyRectRefusesImagesOfDifferentFormats) {
    TImage a(PF::pf8bit, 2, 2), b(PF::pf24bit, 2, 2);
    // CopyRect moves stored values without converting them, so mixed formats are an error; Draw is
    // the call that converts.
    EXPECT_THROW(a.CopyRect(0, 0, b, 0, 0, 2, 2), Error);
}

TEST(Image, CopyRectAndDrawOntoThemselvesUseTheOldPixels) {
    TImage img = Patterned(PF::pf4bit, 9, 3, 5);
    const TImage before = img;
    // Copying left to right in place would read pixels already overwritten and smear column 0
    // across the row. At 4 bits a shift by one pixel also moves each value to the other half of a
    // byte.
    img.CopyRect(1, 0, img, 0, 0, 8, 3);  // overlapping shift right by one
    for (int y = 0; y < 3; ++y)
        for (int x = 1; x < 9; ++x) ASSERT_EQ(img.PixelColor(x, y), before.PixelColor(x - 1, y));
    img = before;
    // The image is both source and target, one row up, so row 1 has to arrive in row 0 with its
    // old colours.
    img.Draw(0, -1, img);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(img.PixelColor(x, 0), before.PixelColor(x, 1));
}

TEST(Image, DrawIsClippedAndConvertsOnlyWhatLandsInside) {
    std::mt19937 rng(11);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    TImage glyph = Patterned(PF::pf8bit, 6, 5, 9);
    glyph.SetPalette({{1, 2, 3}, {250, 0, 0}, {0, 0, 0}, {9, 9, 9}});  // most indices past the table: black
    for (int round = 0; round < 200; ++round) {
        TImage sheet(PF::pf24bit, 10, 8);
        sheet.FillRect(0, 0, 10, 8, kBlue);
        int x = pick(-8, 12), y = pick(-7, 10);
        // At INT_MAX the glyph's right edge, x + 6, no longer fits in an int, and at INT_MIN the
        // distance to the sheet's top doesn't either. Both rounds must leave the sheet blue.
        if (round == 0) x = INT_MAX;
        if (round == 1) y = INT_MIN;
        sheet.Draw(x, y, glyph);
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 10; ++px) {
                const bool covered =
                    Inside(px, py, x, y, static_cast<long long>(x) + 6, static_cast<long long>(y) + 5);
                // Black glyph pixels replace the blue like other colours: Draw has no transparent
                // colour, so the glyph's whole rectangle is covered.
                ASSERT_EQ(sheet.PixelColor(px, py), covered ? glyph.PixelColor(px - x, py - y) : kBlue)
                    << "glyph at " << x << "," << y << ", pixel " << px << "," << py;
            }
    }
}

// The glyph-sheet conversion: a 24-bit sheet of blue background, red cells
// and glyph colours becomes 8-bit by drawing a copy over the 8-bit sheet.
TEST(Image, SheetTurnedEightBitKeepsBlackRedAndBlueExactly) {
    TImage sheet(PF::pf24bit, 12, 6);
    sheet.FillRect(0, 0, 12, 6, kBlue);
    sheet.FillRect(0, 0, 5, 4, kRed);
    TImage glyph(PF::pf8bit, 3, 3);
    glyph.SetPalette({{0, 0, 0}, {130, 140, 150}});
    // Only the glyph's middle pixel gets the ink colour; drawn at (1, 1), it lands on sheet pixel
    // (2, 2). The eight around it stay black.
    glyph.Row(1)[1] = 1;
    sheet.Draw(1, 1, glyph);

    // The copy has to be taken first, because SetPixelFormat blanks the pixels. Drawing it back
    // then converts each colour to the nearest entry of the default table.
    const TImage copy = sheet;
    sheet.SetPixelFormat(PF::pf8bit);
    sheet.Draw(0, 0, copy);
    EXPECT_EQ(sheet.PixelColor(1, 1), kBlack);
    EXPECT_EQ(sheet.PixelColor(4, 0), kRed);
    EXPECT_EQ(sheet.PixelColor(11, 5), kBlue);
    EXPECT_EQ(sheet.PixelColor(4, 3), kRed);
    const TColor ink = sheet.PixelColor(2, 2);
    EXPECT_NE(ink, kBlack);
    // The limit of 78 applies to the three channel differences added up, so a single channel may
    // be off by more than 26.
    EXPECT_LE(std::abs(ink.r - 130) + std::abs(ink.g - 140) + std::abs(ink.b - 150), 3 * 26);
}

}  // namespace
}  // namespace sorvane

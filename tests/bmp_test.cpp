// BMP files: what we write reloads exactly and opens in independent readers;
// what paint programs write loads with the right pixels; damaged files give
// "Bitmap image is not valid" and nothing worse.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/bmp.h"
#include "imaging/image.h"
#include "platform/error.h"
#include "platform/stream.h"
#include "support/skip.h"
#include "support/bmp_gen.h"
#include "support/fixtures.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using PF = TPixelFormat;
using test::BmpRgb;
using test::BmpSpec;
using test::Bytes;
using test::MakeBmp;
using test::PadRows;
using test::TempDir;

// The formats that the round trip runs through and that seed the random damage; a format added
// here is covered by both.
const PF kFormats[] = {PF::pf1bit, PF::pf4bit, PF::pf8bit, PF::pf15bit, PF::pf24bit, PF::pf32bit};

// Six digits and the terminator fit the 8 bytes; red comes first, so {1, 2, 3} gives "010203".
std::string Hex(TColor c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// Every pixel's colour as hex, row 0 first: one string to compare and print.
std::string ColorsHex(const TImage& img) {
    std::string out;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) out += Hex(img.PixelColor(x, y));
    return out;
}

// Fills the rows with raw random bytes, so bits past the last pixel of a partial byte are random
// too. The same arguments give the same image, which lets a test build its expected image a second
// time instead of keeping it.
TImage Random(PF format, int w, int h, unsigned seed) {
    TImage img(format, w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < img.RowBytes(); ++i) img.Row(y)[i] = static_cast<std::uint8_t>(rng());
    if (format == PF::pf8bit || format == PF::pf4bit) {
        // A table of the file's own colours, shorter than the format's.
        TPalette pal;
        // 200 of 256 or 11 of 16 entries: some random indices, such as 200 to 255 at 8 bits, then
        // point past the table and exercise the black fill.
        for (int i = 0; i < (format == PF::pf8bit ? 200 : 11); ++i)
            pal.push_back({static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                           static_cast<std::uint8_t>(rng())});
        img.SetPalette(pal);
    }
    return img;
}

// Loads from memory, so the errors raised here name the stream "memory"; the damaged-file test
// relies on that prefix.
TImage Load(const Bytes& file) {
    TMemoryStream in(file);
    return LoadBmp(in);
}

// The table a saved indexed image carries: its palette cut or filled up
// with black to the format's count, so that every index has a colour.
TPalette FullTable(const TImage& img) {
    // Direct formats carry no table, and the empty palette is what their reloaded image is
    // compared with.
    if (!IsIndexed(img.PixelFormat())) return {};
    TPalette full = img.Palette();
    // One entry for each possible index: a palette of 200 grows to 256 at 8 bits, one of 11 to 16
    // at 4 bits.
    full.resize(std::size_t{1} << BitsPerPixel(img.PixelFormat()));
    return full;
}

// Returns a copy of the bytes, since the stream that holds them ends with this call.
Bytes Save(const TImage& img) {
    TMemoryStream out;
    SaveBmp(img, out);
    return out.Bytes();
}

// ---- writing ----

// The round trip of every writer: each format, widths that do and do not
// fill whole bytes and whole 4-byte rows.
TEST(BmpSave, EveryFormatReloadsWithItsFormatTableAndPixels) {
    for (PF format : kFormats) {
        for (int w : {1, 3, 7, 8, 13, 33}) {
            const TImage img = Random(format, w, 5, static_cast<unsigned>(w));
            const Bytes file = Save(img);
            const std::string what = std::to_string(BitsPerPixel(format)) + " bits, width " + std::to_string(w);

            // The common layout: 40-byte header, bottom-up, BI_RGB, 4-byte rows.
            const unsigned bits = static_cast<unsigned>(BitsPerPixel(format));
            // Rounds the row's bits up to whole 32-bit words: width 13 at 4 bits is 52 bits, (52 +
            // 31) / 32 = 2 words, so 8 bytes.
            const std::size_t stride = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
            // Four bytes for each of the 2^bits entries: 8 bytes at 1 bit, 64 at 4 bits, 1024 at 8
            // bits.
            const std::size_t table = IsIndexed(format) ? 4u << bits : 0;
            // 54 is the 14-byte file header plus the 40-byte info header. A wrong size ends the
            // test here, because the checks below index into the file by this layout.
            ASSERT_EQ(file.size(), 54 + table + stride * 5) << what;
            // Offsets count from the start of the file: 2 is the file size, 10 the start of the
            // pixels, 14 the info header's size, 22 the height, 28 the bit count, 30 the
            // compression and 46 the number of table entries.
            EXPECT_EQ(test::U32At(file, 2), file.size()) << what;
            EXPECT_EQ(test::U32At(file, 10), 54 + table) << what;
            EXPECT_EQ(test::U32At(file, 14), 40u) << what;
            EXPECT_EQ(test::U32At(file, 22), 5u) << what << ": positive height, bottom-up";
            EXPECT_EQ(test::U16At(file, 28), bits) << what;
            EXPECT_EQ(test::U32At(file, 30), 0u) << what;
            EXPECT_EQ(test::U32At(file, 46), table / 4) << what;
            // Bottom-up: the file's first row is the image's last, with zero padding.
            const std::size_t first = 54 + table;
            // At 1 and 4 bits the last byte is left out, since Random also sets the bits past the
            // row's end and the file holds those as zero. The colour comparison below still covers
            // the pixels in that byte.
            EXPECT_EQ(0, std::memcmp(&file[first], img.Row(4), img.RowBytes() - (bits < 8 ? 1 : 0))) << what;
            // Starts after the last byte that holds a pixel: width 3 at 4 bits uses 2 of its 4
            // bytes, so bytes 2 and 3 must be zero.
            for (std::size_t i = (static_cast<std::size_t>(w) * bits + 7) / 8; i < stride; ++i)
                EXPECT_EQ(file[first + i], 0) << what << ": padding byte " << i;

            const TImage back = Load(file);
            EXPECT_EQ(back.PixelFormat(), format) << what;
            EXPECT_EQ(back.Width(), w) << what;
            EXPECT_EQ(back.Height(), 5) << what;
            // Compared with the filled table and not with the image's own palette, which is
            // shorter for the 4-bit and 8-bit images.
            EXPECT_EQ(back.Palette(), FullTable(img)) << what;
            EXPECT_EQ(ColorsHex(back), ColorsHex(img)) << what;
            // Colours alone would miss bits that belong to no component, such as the fourth byte
            // of a 32-bit pixel, so the raw rows must match too. Narrower formats are left out
            // because their spare bits are cleared on saving.
            if (bits >= 16) {
                for (int y = 0; y < 5; ++y)
                    EXPECT_EQ(0, std::memcmp(back.Row(y), img.Row(y), img.RowBytes())) << what << " row " << y;
            }
        }
    }
}

// Pixels fill a byte from its highest bit down. Of 0xFF the three pixels keep the top three bits,
// 0xE0; of 0xAB the one 4-bit pixel keeps the high half, 0xA0. The first pixel byte lies at 54 + 8
// = 62 after a 2-entry table and at 54 + 64 after a 16-entry one.
TEST(BmpSave, PaddingBitsOfPartialBytesAreWrittenAsZero) {
    TImage one(PF::pf1bit, 3, 1);
    one.Row(0)[0] = 0xFF;  // pixels 1 1 1, then five bits past the row
    TImage four(PF::pf4bit, 1, 1);
    four.Row(0)[0] = 0xAB;
    EXPECT_EQ(Save(one)[62], 0xE0);
    EXPECT_EQ(Save(four)[54 + 64], 0xA0);
}

TEST(BmpSave, ShortOrMissingPalettesAreFilledWithBlack) {
    // Frame pixels may point past a short palette; the file's table covers
    // every index so that readers accept it, and those pixels stay black.
    TImage img(PF::pf8bit, 2, 1);
    img.SetPalette({{1, 2, 3}});
    img.Row(0)[0] = 0;
    // Index 200 lies past the one-entry palette, so it reads black before the save and must still
    // do so after it.
    img.Row(0)[1] = 200;
    TImage none(PF::pf4bit, 2, 1);
    // The empty palette is set outright, so the test does not depend on what table a new 4-bit
    // image starts with.
    none.SetPalette({});
    for (const TImage* i : {&img, &none}) {
        const Bytes file = Save(*i);
        const std::uint32_t entries = 1u << BitsPerPixel(i->PixelFormat());
        EXPECT_EQ(test::U32At(file, 46), entries);
        EXPECT_EQ(test::U32At(file, 10), 54u + 4 * entries);
        const TImage back = Load(file);
        EXPECT_EQ(back.Palette(), FullTable(*i));
        EXPECT_EQ(ColorsHex(back), ColorsHex(*i));
    }
    // Spelled out as literals, so that the check does not rest on ColorsHex giving the same wrong
    // answer for both images.
    EXPECT_EQ(ColorsHex(Load(Save(img))), "010203" "000000");
}

// Frame sizes are 16-bit and rounded up: a width of 65536 must come back.
TEST(BmpSave, TheWidestFramesReloadAndWiderImagesAreRefused) {
    for (PF format : {PF::pf1bit, PF::pf8bit, PF::pf24bit}) {
        const TImage wide = Random(format, 65536, 2, 4);
        EXPECT_EQ(ColorsHex(Load(Save(wide))), ColorsHex(wide)) << BitsPerPixel(format);
    }
    // One column past the widest size. The save and the load run in the same lambda, so the test
    // fixes the error and its detail but not which of the two raises it.
    const Error e = test::ThrownError([&] { Load(Save(TImage(PF::pf8bit, 65537, 1))); });
    EXPECT_EQ(e.Text(), "Bitmap image is not valid");
    EXPECT_NE(e.Detail().find("65537 x 1"), std::string::npos) << e.Detail();
}

TEST(BmpSave, FileIsReplacedAndFailuresUsePlatformTexts) {
    TempDir dir;
    // The old file is far longer than the new one, so bytes left over from it would show in the
    // size check.
    test::WriteFile(dir / "a.bmp", Bytes(5000, 0xEE));
    SaveBmp(TImage(PF::pf24bit, 2, 2), dir / "a.bmp");
    // Two pixels of 3 bytes make 6, padded to 8 for a row; two rows make 16.
    EXPECT_EQ(test::ReadFile(dir / "a.bmp").size(), 54u + 16u);
    EXPECT_EQ(LoadBmp(dir / "a.bmp").Width(), 2);
    EXPECT_EQ(test::ThrownError([&] { SaveBmp(TImage(PF::pf24bit, 1, 1), dir / "missing/a.bmp"); }).Text(),
              "Cannot create file " + (dir / "missing/a.bmp"));
    EXPECT_EQ(test::ThrownError([&] { LoadBmp(dir / "none.bmp"); }).Text(), "Cannot open file " + (dir / "none.bmp"));
}

// ---- loading the variants paint programs write ----

// Palette entry i of the test tables.
BmpRgb Entry(int i) {
    // No entry is black: with the indices up to 15 used here the last component stays at 240 or
    // more. A pixel that reads entry 0 can thus be told from one that falls past the table. The
    // first component wraps at i = 16, where 257 becomes 1 again.
    return {static_cast<std::uint8_t>(i * 16 + 1), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i)};
}
std::vector<BmpRgb> Table(int n) {
    std::vector<BmpRgb> t;
    for (int i = 0; i < n; ++i) t.push_back(Entry(i));
    return t;
}
// Expected colours of table indices, row 0 first.
std::string Indices(std::initializer_list<int> idx) {
    // Pixels that must read black have no index here; callers append "000000" for them.
    std::string out;
    for (int i : idx) {
        const BmpRgb e = Entry(i);
        out += Hex({e.r, e.g, e.b});
    }
    return out;
}

// One readable file and what must come of it. The colours are in image order whatever the row
// order in the file, and paletteSize is compared for indexed formats only.
struct Variant {
    const char* name;
    BmpSpec spec;
    PF format;
    int width, height;
    std::string colors;  // every pixel, row 0 first, as rrggbb
    std::size_t paletteSize = 0;
};

// A negative h describes a file stored top-down. The pixels go in as given, so callers pad rows
// themselves, with PadRows or by hand.
BmpSpec Spec(std::uint32_t header, int w, int h, std::uint16_t bits, std::uint32_t compression, Bytes pixels,
             std::vector<BmpRgb> table = {}) {
    BmpSpec s;
    s.headerSize = header;
    s.width = w;
    s.height = h;
    s.bits = bits;
    s.compression = compression;
    s.pixels = std::move(pixels);
    s.table = std::move(table);
    return s;
}

// Takes the spec by value, so that it can wrap a call of Spec inside the list; the masks go in the
// order red, green, blue.
BmpSpec WithMasks(BmpSpec s, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    s.masks[0] = r;
    s.masks[1] = g;
    s.masks[2] = b;
    return s;
}

// Gives the header a count of its own in place of the table's. The one use passes 0 with a table
// of 4 and expects 4 entries back, so the loader cannot take the length from this field.
BmpSpec WithClrUsed(BmpSpec s, std::uint32_t clrUsed) {
    s.clrUsedFromTable = false;
    s.clrUsed = clrUsed;
    return s;
}

std::vector<Variant> Variants() {
    // 24-bit rows of a 2 x 2 image, bottom row first in the file.
    const Bytes rgb2x2 = PadRows({{0x03, 0x02, 0x01, 0x06, 0x05, 0x04}, {0x30, 0x20, 0x10, 0x60, 0x50, 0x40}});
    // The file stores blue, green, red, so its first pixel 03 02 01 reads as 010203. Stored
    // bottom-up, that first row is the image's last; stored top-down, it is row 0.
    const std::string rgbBottomUp = "102030" "405060" "010203" "040506";
    const std::string rgbTopDown = "010203" "040506" "102030" "405060";
    // RLE8, 6 x 3: a run and an odd absolute run (padded), end of line; a
    // delta right, a run, a delta right and up, a run; end of bitmap.
    const Bytes rle8 = {3, 5, 0, 3, 7, 8, 9, 0, 0, 0, 0, 2, 2, 0, 2, 4, 0, 2, 1, 1, 1, 3, 0, 1};
    // RLE4, 7 x 2: an alternating run, an absolute run of 3; end of line;
    // an absolute run of 5 (3 bytes, padded), a run of 2; end of bitmap.
    const Bytes rle4 = {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 5, 0x67, 0x89, 0xA0, 0, 2, 0xBC, 0, 1};
    // 16-bit 5-6-5 pixels: red 31, green 63, green 32 + blue 16.
    const Bytes px565 = PadRows({{0x00, 0xF8, 0xE0, 0x07, 0x10, 0x04}});
    // Components are widened by repeating their top bits: green 32 of 6 bits gives 128 + 2 = 0x82,
    // blue 16 of 5 bits gives 128 + 4 = 0x84.
    const std::string colors565 = "ff0000" "00ff00" "008284";
    // 16-bit 5-5-5: red 31, green 16, blue 1.
    const Bytes px555 = PadRows({{0x00, 0x7C, 0x00, 0x02, 0x01, 0x00}});
    // Green 16 of 5 bits gives 0x84 as above; blue 1 gives 8, as its top bits add nothing.
    const std::string colors555 = "ff0000" "008400" "000008";

    // Pixels that an RLE stream skips take index 0, not black. In the RLE8 case the first file row
    // is 5 5 5 7 8 9; the next jumps two pixels, writes 4 4, then a delta of 1 right and 1 up
    // leads to the single 3 at the end of row 0. In the 8-bit masks case the red mask lies above
    // the 16 bits of a pixel, so red is 0 and 0x1234 gives 001234. The 10-bit red of 0x3FF is full
    // and scales to ff.
    return {
        {"40, 24 bits, bottom-up", Spec(40, 2, 2, 24, 0, rgb2x2), PF::pf24bit, 2, 2, rgbBottomUp},
        {"40, 24 bits, top-down", Spec(40, 2, -2, 24, 0, rgb2x2), PF::pf24bit, 2, 2, rgbTopDown},
        {"108, 24 bits", Spec(108, 2, 2, 24, 0, rgb2x2), PF::pf24bit, 2, 2, rgbBottomUp},
        {"124, 24 bits, top-down", Spec(124, 2, -2, 24, 0, rgb2x2), PF::pf24bit, 2, 2, rgbTopDown},
        {"12 (OS/2), 24 bits", Spec(12, 2, 2, 24, 0, rgb2x2), PF::pf24bit, 2, 2, rgbBottomUp},
        {"12 (OS/2), 8 bits, 3-byte table", Spec(12, 3, 2, 8, 0, PadRows({{1, 0, 1}, {0, 1, 1}}), Table(2)),
         PF::pf8bit, 3, 2, Indices({0, 1, 1, 1, 0, 1}), 2},
        {"12 (OS/2), 4 bits, full table", Spec(12, 3, 1, 4, 0, PadRows({{0x0F, 0x70}}), Table(16)), PF::pf4bit, 3,
         1, Indices({0, 15, 7}), 16},
        {"8 bits, table of 3 named by clrUsed", Spec(40, 4, 1, 8, 0, PadRows({{2, 0, 1, 2}}), Table(3)), PF::pf8bit,
         4, 1, Indices({2, 0, 1, 2}), 3},
        {"8 bits, short table without clrUsed",
         WithClrUsed(Spec(40, 2, 1, 8, 0, PadRows({{3, 1}}), Table(4)), 0), PF::pf8bit, 2, 1, Indices({3, 1}), 4},
        {"8 bits, index past a short table reads black", Spec(40, 2, 1, 8, 0, PadRows({{1, 9}}), Table(2)),
         PF::pf8bit, 2, 1, Indices({1}) + "000000", 2},
        {"1 bit, width 10", Spec(40, 10, 1, 1, 0, PadRows({{0xA0, 0x40}}), Table(2)), PF::pf1bit, 10, 1,
         Indices({1, 0, 1, 0, 0, 0, 0, 0, 0, 1}), 2},
        {"4 bits, odd width, top-down", Spec(40, 3, -2, 4, 0, PadRows({{0x12, 0x30}, {0x45, 0x60}}), Table(16)),
         PF::pf4bit, 3, 2, Indices({1, 2, 3, 4, 5, 6}), 16},
        {"RLE8 runs, absolute, delta, end of line and bitmap", Spec(40, 6, 3, 8, 1, rle8, Table(10)), PF::pf8bit,
         6, 3, Indices({0, 0, 0, 0, 0, 3, 0, 0, 4, 4, 0, 0, 5, 5, 5, 7, 8, 9}), 10},
        {"RLE8 run into the row padding, as ImageMagick writes odd widths", Spec(40, 3, 1, 8, 1, {4, 1, 0, 1}, Table(2)),
         PF::pf8bit, 3, 1, Indices({1, 1, 1}), 2},
        {"RLE8 without end of bitmap", Spec(40, 2, 2, 8, 1, {2, 1}, Table(2)), PF::pf8bit, 2, 2,
         Indices({0, 0, 1, 1}), 2},
        {"RLE4 runs and padded absolute runs", Spec(40, 7, 2, 4, 2, rle4, Table(16)), PF::pf4bit, 7, 2,
         Indices({6, 7, 8, 9, 10, 11, 12, 1, 2, 1, 2, 3, 4, 5}), 16},
        {"16 bits, 5-5-5 by default", Spec(40, 3, 1, 16, 0, px555), PF::pf15bit, 3, 1, colors555},
        {"16 bits, 5-5-5 bit fields", WithMasks(Spec(40, 3, 1, 16, 3, px555), 0x7C00, 0x3E0, 0x1F), PF::pf15bit, 3,
         1, colors555},
        {"16 bits, 5-6-5 bit fields after a 40-byte header",
         WithMasks(Spec(40, 3, 1, 16, 3, px565), 0xF800, 0x7E0, 0x1F), PF::pf24bit, 3, 1, colors565},
        {"16 bits, 5-6-5 bit fields in a 124-byte header",
         WithMasks(Spec(124, 3, 1, 16, 3, px565), 0xF800, 0x7E0, 0x1F), PF::pf24bit, 3, 1, colors565},
        {"16 bits, 8-bit masks", WithMasks(Spec(40, 2, 1, 16, 3, {0x34, 0x12, 0xFF, 0xFF}), 0xFF0000, 0xFF00, 0xFF),
         PF::pf24bit, 2, 1, "001234" "00ffff"},
        {"32 bits without bit fields", Spec(40, 2, 1, 32, 0, {3, 2, 1, 0, 6, 5, 4, 0xFF}), PF::pf32bit, 2, 1,
         "010203" "040506"},
        {"32 bits, standard bit fields in a 108-byte header",
         WithMasks(Spec(108, 1, 1, 32, 3, {3, 2, 1, 0x80}), 0xFF0000, 0xFF00, 0xFF), PF::pf32bit, 1, 1, "010203"},
        {"32 bits, bit fields in RGBX order",
         WithMasks(Spec(40, 1, 1, 32, 3, {0x11, 0x22, 0x33, 0x44}), 0xFF, 0xFF00, 0xFF0000), PF::pf32bit, 1, 1,
         "112233"},
        {"32 bits, 10-10-10 bit fields",
         WithMasks(Spec(40, 1, 1, 32, 3, {0x00, 0x00, 0xF0, 0x3F}), 0x3FF00000, 0xFFC00, 0x3FF), PF::pf32bit, 1, 1,
         "ff0000"},
        {"last row without its padding", Spec(40, 1, 2, 24, 0, {1, 2, 3, 0, 4, 5, 6}), PF::pf24bit, 1, 2,
         "060504" "030201"},
        {"empty image", Spec(40, 0, 0, 24, 0, {}), PF::pf24bit, 0, 0, ""},
        {"rows of no pixels", Spec(40, 0, 3, 24, 0, {}), PF::pf24bit, 0, 3, ""},
    };
}

TEST(BmpLoad, ReadsTheVariantsPaintProgramsWrite) {
    for (const Variant& v : Variants()) {
        TImage img;
        try {
            img = Load(MakeBmp(v.spec));
        } catch (const Error& e) {
            // Reports the variant by name and goes on, so one refusal neither hides the other
            // variants nor compares an empty image.
            ADD_FAILURE() << v.name << ": " << e.what();
            continue;
        }
        EXPECT_EQ(img.PixelFormat(), v.format) << v.name;
        EXPECT_EQ(img.Width(), v.width) << v.name;
        EXPECT_EQ(img.Height(), v.height) << v.name;
        EXPECT_EQ(ColorsHex(img), v.colors) << v.name;
        if (IsIndexed(v.format)) {
            // The loaded palette keeps the length of the file's table, 3 entries for instance;
            // filling up to the format's count happens on saving only.
            EXPECT_EQ(img.Palette().size(), v.paletteSize) << v.name;
        }
    }
}

TEST(BmpLoad, ReadsFromTheStreamPositionAndFromFiles) {
    const Bytes bmp = Save(Random(PF::pf8bit, 5, 3, 1));
    // The 17 bytes in front make the bitmap start off zero, so a loader that took the file's pixel
    // offset from the start of the stream would read the wrong bytes.
    Bytes withPrefix(17, 0xAA);
    withPrefix.insert(withPrefix.end(), bmp.begin(), bmp.end());
    TMemoryStream in(withPrefix);
    in.Seek(17);
    EXPECT_EQ(ColorsHex(LoadBmp(in)), ColorsHex(Random(PF::pf8bit, 5, 3, 1)));
    TempDir dir;
    test::WriteFile(dir / "x.bmp", bmp);
    EXPECT_EQ(ColorsHex(LoadBmp(dir / "x.bmp")), ColorsHex(Random(PF::pf8bit, 5, 3, 1)));
}

// ---- damaged files ----

struct Broken {
    const char* name;
    Bytes file;
    const char* detail;  // a part of the error's detail
};

// Works on a copy, so the shared valid file stays as it is and patches can be nested to damage
// several fields.
Bytes Patch32(Bytes b, std::size_t at, std::uint32_t v) {
    test::PutU32(b, at, v);
    return b;
}
Bytes Patch16(Bytes b, std::size_t at, std::uint16_t v) {
    test::PutU16(b, at, v);
    return b;
}
// Used with sizes below the file's own; a larger one would add zero bytes instead of cutting.
Bytes Cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

std::vector<Broken> BrokenFiles() {
    // A valid 8-bit 4 x 2 file with a 4-entry table: 54 + 16 + 8 bytes.
    const Bytes good = MakeBmp(Spec(40, 4, 2, 8, 0, PadRows({{0, 1, 2, 3}, {3, 2, 1, 0}}), Table(4)));
    // Builds an RLE file whose bit count fits its compression: 8 bits for compression 1, 4 bits
    // for 2. The cases of a mismatch patch the bit count at offset 28 afterwards.
    auto rle = [](int w, int h, std::uint32_t compression, Bytes data) {
        return MakeBmp(Spec(40, w, h, compression == 1 ? 8 : 4, compression, std::move(data), Table(16)));
    };
    // The patched offsets are 10 for the pixel offset, 14 header size, 18 width, 22 height, 26
    // planes, 28 bit count, 30 compression and 46 table entries. A cut to 70 bytes keeps headers
    // and table but no row. A row of 4 bytes has no padding, so cutting one byte loses a pixel,
    // unlike the readable variant that lacks padding only. RLE runs may reach into the padding: at
    // width 3 a stored row has 4 bytes, so a run of 4 loads and one of 5 is refused.
    return {
        {"empty file", {}, "file header"},
        {"cut file header", Cut(good, 10), "file header"},
        {"no signature", Patch16(good, 0, 0x4142), "not a BMP"},
        {"header size 20", Patch32(good, 14, 20), "header size 20"},
        {"header size that overflows", Patch32(good, 14, 0xFFFFFFF8u), "header size"},
        {"cut header", Cut(good, 40), "bitmap header"},
        {"header past the end", Patch32(good, 14, 124), "bitmap header"},
        {"zero planes", Patch16(good, 26, 0), "planes is 0"},
        {"negative planes", Patch16(good, 26, 0xFFFF), "planes is 65535"},
        {"7 bits per pixel", Patch16(good, 28, 7), "bit count 7"},
        {"negative width", Patch32(good, 18, 0xFFFFFFFCu), "out of range"},
        {"width past the cap", Patch32(good, 18, 70000), "out of range"},
        {"height of INT_MIN", Patch32(good, 22, 0x80000000u), "out of range"},
        {"width times height huge", Patch32(Patch32(Patch16(good, 28, 32), 18, 60000), 22, 60000), "too large"},
        {"width times height huge, compressed", Patch32(Patch32(rle(4, 1, 1, {0, 1}), 18, 30000), 22, 30000),
         "too large"},
        {"big image, rows not in the file", Patch32(Patch32(good, 18, 20000), 22, 20000), "pixel rows"},
        {"JPEG compression", Patch32(good, 30, 4), "compression 4"},
        {"table past the end", Patch32(good, 46, 256), "colour table"},
        {"table of 1000 entries", Patch32(good, 46, 1000), "1000 entries"},
        {"rows past the end", Cut(good, good.size() - 1), "pixel rows"},
        {"rows wholly missing", Cut(good, 70), "pixel rows"},
        {"pixel offset past the end", Patch32(good, 10, 0xFFFFFFF0u), "pixel data offset"},
        {"pixel offset inside the header", Patch32(good, 10, 20), "pixel data offset"},
        {"RLE8 on 4 bits", Patch16(rle(4, 1, 1, {0, 1}), 28, 4), "RLE8 compression with 4"},
        {"RLE4 on 8 bits", Patch16(rle(4, 1, 2, {0, 1}), 28, 8), "RLE4 compression with 8"},
        {"RLE8 run past the row end", rle(4, 2, 1, {5, 1, 0, 1}), "outside the image"},
        {"RLE8 run past the row padding", rle(3, 2, 1, {5, 1, 0, 1}), "outside the image"},
        {"RLE8 absolute run past the row padding", rle(2, 1, 1, {0, 5, 1, 2, 3, 4, 5, 0}), "outside the image"},
        {"RLE8 run past the last row", rle(4, 1, 1, {0, 0, 1, 1}), "outside the image"},
        {"RLE8 absolute run past the data", rle(8, 1, 1, {0, 5, 1, 2}), "ends inside a run"},
        {"RLE8 delta past the data", rle(8, 1, 1, {0, 2, 1}), "ends inside a run"},
        {"RLE8 delta outside the image", rle(4, 2, 1, {0, 2, 5, 0}), "delta"},
        {"RLE8 delta above the image", rle(4, 2, 1, {0, 2, 0, 3}), "delta"},
        {"RLE4 run past the row padding", rle(3, 1, 2, {9, 0x12, 0, 1}), "outside the image"},
        {"RLE stored top-down", Patch32(rle(4, 1, 1, {0, 1}), 22, 0xFFFFFFFFu), "top-down"},
        {"bit fields on 24 bits", MakeBmp(Spec(40, 1, 1, 24, 3, {0, 0, 0, 0})), "bit fields with 24"},
        {"bit fields masks past the end", Cut(MakeBmp(WithMasks(Spec(40, 1, 1, 16, 3, {}), 1, 2, 4)), 58),
         "colour masks"},
    };
}

TEST(BmpLoad, DamagedFilesAreNotValidBitmapsWithTheReasonInTheDetail) {
    for (const Broken& b : BrokenFiles()) {
        try {
            // The image is of no interest: getting past this line means that the damage went
            // unnoticed.
            Load(b.file);
            ADD_FAILURE() << b.name << ": loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.Text(), "Bitmap image is not valid") << b.name << ": " << e.what();
            // The detail tells which check refused the file; without it a case could pass on an
            // earlier check than the one it is meant for.
            EXPECT_NE(e.Detail().find(b.detail), std::string::npos) << b.name << ": " << e.Detail();
            // A backward search that starts at 0 can only match there, so a result of 0 means that
            // the detail begins with the prefix.
            EXPECT_EQ(e.Detail().rfind("memory: ", 0), 0u) << b.name << ": names the stream";
        }
    }
}

// Random damage to valid files of every variant: a clean load or "Bitmap
// image is not valid", never a crash, another error or a huge image.
TEST(BmpLoad, MutatedFilesNeverCrashOrAllocateWildly) {
    std::vector<Bytes> seeds;
    for (PF format : kFormats) seeds.push_back(Save(Random(format, 9, 4, 3)));
    for (const Variant& v : Variants()) seeds.push_back(MakeBmp(v.spec));
    // A fixed seed, so that a failing round number can be run again with the same library.
    std::mt19937 rng(12345);
    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest value.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // The limits of signed and unsigned 32-bit numbers, sizes near 16-bit limits, and header sizes
    // that the loader accepts, to turn one kind of header into another.
    const std::uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 32768, 65535, 12, 40, 124};
    int loaded = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes b = seeds[pick(seeds.size())];
        const int edits = 1 + static_cast<int>(pick(4));
        // A cut at offset 0 empties the file, and pick has no valid range for an empty one, so the
        // edits end there.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            // Headers are where damage does harm: aim there most of the time.
            const std::size_t at = pick(2) == 0 ? pick(std::min<std::size_t>(b.size(), 70)) : pick(b.size());
            switch (pick(4)) {
            case 0: b[at] ^= static_cast<std::uint8_t>(1u << pick(8)); break;
            case 1: b[at] = static_cast<std::uint8_t>(pick(256)); break;
            case 2:
                // Near the end of the file four bytes do not fit and the edit is dropped, so a
                // round may test fewer edits than it drew.
                if (at + 4 <= b.size()) test::PutU32(b, at, extremes[pick(std::size(extremes))]);
                break;
            case 3: b.resize(at); break;
            }
        }
        try {
            const TImage img = Load(b);
            // Damage may give a valid file of another size, but not one past the largest side that
            // the loader accepts.
            ASSERT_LE(img.Width(), 65536);
            ASSERT_LE(img.Height(), 65536);
            ++loaded;
        } catch (const Error& e) {
            // Another text stops the test with the round that caused it. An exception of another
            // type is not caught here and fails the test as well.
            ASSERT_EQ(e.Text(), "Bitmap image is not valid") << "round " << round << ": " << e.what();
            ++refused;
        }
    }
    // Both outcomes must be common among the 20000 rounds; otherwise the damage would be too light
    // or too heavy to test much.
    EXPECT_GT(loaded, 1000);
    EXPECT_GT(refused, 1000);
}

// ---- independent readers ----

bool HavePillow() {
    // The path is looked up first, so no shell is started where there is no Python there.
    return std::filesystem::exists("/usr/bin/python3") &&
           std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}
bool HaveImageMagick() { return std::filesystem::exists("/usr/bin/convert"); }

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    // Bytes are appended by count, because raw pixel output may hold zeros. Reading to the end
    // before pclose keeps the command from being cut off while it still writes.
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int status = pclose(pipe);
    // A failed command marks its output, so a comparison with the expected text fails and prints
    // the reason.
    if (status != 0) out = "FAILED(" + std::to_string(status) + "): " + out;
    return out;
}

std::string HexBytes(const std::string& raw) {
    std::string out;
    char buf[3];
    // The bytes must be unsigned: a negative char would be widened to an int and print as ffffff..
    // instead of two digits.
    for (unsigned char c : raw) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// What Pillow makes of a file: its size, the raw mode that shows the bit
// depth it read, and every pixel as RGB hex.
const char* kPillowScript = R"(
import sys
from PIL import Image
for f in sys.argv[1:]:
    im = Image.open(f)
    raw = im.tile[0][3]
    raw = raw[0] if isinstance(raw, tuple) else raw
    print(im.size[0], im.size[1], raw, im.convert('RGB').tobytes().hex())
)";

TEST(BmpSave, FilesOpenInPillowAndImageMagickWithTheSamePixelsAndDepth) {
    if (!HavePillow() || !HaveImageMagick()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL and /usr/bin/convert";
    TempDir dir;
    test::WriteText(dir / "read.py", kPillowScript);
    struct Expect { PF format; const char* rawMode; };
    const Expect expects[] = {{PF::pf1bit, "1"},    {PF::pf4bit, "P;4"}, {PF::pf8bit, "P"},
                              {PF::pf15bit, "BGR;15"}, {PF::pf24bit, "BGR"}, {PF::pf32bit, "BGRX"}};
    for (const Expect& x : expects) {
        // Width 13 ends inside a byte at 1 and 4 bits and needs row padding in every format but
        // the 32-bit one, so a reader that disagrees about either shows it.
        const TImage img = Random(x.format, 13, 6, 77);
        const std::string path = dir / ("f" + std::to_string(BitsPerPixel(x.format)) + ".bmp");
        SaveBmp(img, path);
        const std::string what = std::to_string(BitsPerPixel(x.format)) + " bits";

        const std::string pillow = RunCommand("/usr/bin/python3 " + (dir / "read.py") + " " + path);
        const std::string head = "13 6 " + std::string(x.rawMode) + " ";
        // Stops here on a mismatch, since the pixels are cut out of the text behind this head.
        ASSERT_EQ(pillow.substr(0, head.size()), head) << what << ": " << pillow;
        // The last character is the line end that print adds.
        const std::string pixels = pillow.substr(head.size(), pillow.size() - head.size() - 1);
        if (x.format != PF::pf15bit) {
            EXPECT_EQ(pixels, ColorsHex(img)) << what;
        } else {
            // Pillow widens 5 bits by v * 255 / 31, we by repeating the top
            // bits: the two differ by at most 1.
            const std::string ours = ColorsHex(img);
            // The loop below takes both strings apart by the same offsets, so their lengths must
            // agree first. For an example of the difference, the 5-bit value 4 gives 32 by
            // division and 33 by repeated bits.
            ASSERT_EQ(pixels.size(), ours.size());
            for (std::size_t i = 0; i < ours.size(); i += 2)
                ASSERT_NEAR(std::stoi(pixels.substr(i, 2), nullptr, 16), std::stoi(ours.substr(i, 2), nullptr, 16), 1)
                    << what << " at byte " << i / 2;
        }

        // rgb:- sends bare red, green, blue bytes to standard output, one byte each at depth 8, so
        // their hex compares directly with ColorsHex. Here the 5-bit format must match exactly
        // too.
        const std::string magick = RunCommand("/usr/bin/convert " + path + " -depth 8 rgb:-");
        EXPECT_EQ(HexBytes(magick), ColorsHex(img)) << what;
        const std::string size = RunCommand("/usr/bin/identify -format '%w %h' " + path);
        EXPECT_EQ(size, "13 6") << what;
    }
}

// A 24-bit PPM of the image, as ImageMagick's input.
void WritePpm(const TImage& img, const std::string& path) {
    std::string out = "P6\n" + std::to_string(img.Width()) + " " + std::to_string(img.Height()) + "\n255\n";
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            const TColor c = img.PixelColor(x, y);
            // The cast keeps the bit pattern of values above 127; the rows go out top first,
            // without padding.
            out += static_cast<char>(c.r);
            out += static_cast<char>(c.g);
            out += static_cast<char>(c.b);
        }
    test::WriteText(path, out);
}

TEST(BmpLoad, ReadsWhatImageMagickWrites) {
    SORVANE_SKIP_ON_WINDOWS("runs /usr/bin/convert through a POSIX shell");
    if (!HaveImageMagick()) GTEST_SKIP() << "needs /usr/bin/convert";
    TempDir dir;
    // Many colours for the direct formats, five for the palette ones, two for
    // the 1-bit one.
    const TImage many = Random(PF::pf24bit, 11, 7, 5);
    TImage few(PF::pf24bit, 11, 7), mono(PF::pf24bit, 11, 7);
    // Five colours are too many for 1 bit and fit in 4 bits, which is the format expected of most
    // palette cases.
    const TColor five[] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {10, 200, 30}, {255, 255, 255}};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) {
            // Steps of 3 modulo 5 reach all five colours within five neighbouring pixels.
            few.SetPixelColor(x, y, five[(x * 3 + y) % 5]);
            // Every third pixel is white, and the pattern moves one pixel per row, so flipped or
            // mirrored rows would not match.
            mono.SetPixelColor(x, y, (x + y * 2) % 3 == 0 ? TColor{255, 255, 255} : TColor{});
        }
    WritePpm(many, dir / "many.ppm");
    WritePpm(few, dir / "few.ppm");
    WritePpm(mono, dir / "mono.ppm");

    struct Case {
        const char* args;  // between the input and the output
        const char* input;
        const TImage* source;
        PF format;
        std::uint32_t headerSize;
        int tolerance;     // per component: ImageMagick cuts 8 bits to 5 by v * 31 / 255
    };
    // The prefix that ends the arguments picks the header: 40 bytes for BMP3, 124 for BMP, 12 for
    // BMP2. With RLE the same five colours come as 8 bits instead of 4. The tolerance of 9 covers
    // the cut to fewer bits: 8 * 31 / 255 is 0, so a component of 8 comes back as 0.
    const Case cases[] = {
        {"-type TrueColor BMP3:", "many.ppm", &many, PF::pf24bit, 40, 0},
        {"-type TrueColor BMP:", "many.ppm", &many, PF::pf24bit, 124, 0},
        {"-type TrueColorAlpha BMP:", "many.ppm", &many, PF::pf32bit, 124, 0},
        {"-define bmp:subtype=RGB565 BMP:", "many.ppm", &many, PF::pf24bit, 124, 9},
        {"-define bmp:subtype=RGB555 BMP:", "many.ppm", &many, PF::pf15bit, 124, 9},
        {"-type Palette BMP3:", "few.ppm", &few, PF::pf4bit, 40, 0},
        {"-type Palette -depth 8 BMP3:", "few.ppm", &few, PF::pf4bit, 40, 0},
        {"-type Palette BMP2:", "few.ppm", &few, PF::pf4bit, 12, 0},
        {"-type Palette -compress RLE BMP3:", "few.ppm", &few, PF::pf8bit, 40, 0},
        {"-type Palette -compress RLE BMP:", "few.ppm", &few, PF::pf8bit, 124, 0},
        {"-type Palette BMP3:", "many.ppm", &many, PF::pf8bit, 40, 0},
        {"-monochrome BMP3:", "mono.ppm", &mono, PF::pf1bit, 40, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir / ("im" + std::to_string(n++) + ".bmp");
        const std::string what = std::string(c.args) + " " + c.input;
        // The output path is joined straight to the format prefix. Error output goes into the log
        // too, so a mere warning also fails the check below.
        const std::string log = RunCommand("/usr/bin/convert " + (dir / c.input) + " " + c.args + out + " 2>&1");
        ASSERT_EQ(log, "") << what;
        const Bytes file = test::ReadFile(out);
        // Makes sure that the tool wrote the header kind this case is about, before the loader is
        // judged by it.
        EXPECT_EQ(test::U32At(file, 14), c.headerSize) << what;
        TImage img;
        try {
            img = LoadBmp(out);
        } catch (const Error& e) {
            ADD_FAILURE() << what << ": " << e.what();
            continue;
        }
        EXPECT_EQ(img.PixelFormat(), c.format) << what;
        // The size must hold before the loop below reads 11 x 7 pixels from the loaded image.
        ASSERT_EQ(img.Width(), 11) << what;
        ASSERT_EQ(img.Height(), 7) << what;
        if (c.tolerance == 0) {
            EXPECT_EQ(ColorsHex(img), ColorsHex(*c.source)) << what;
            continue;
        }
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x) {
                const TColor a = img.PixelColor(x, y), b = c.source->PixelColor(x, y);
                ASSERT_NEAR(a.r, b.r, c.tolerance) << what << " at " << x << "," << y;
                ASSERT_NEAR(a.g, b.g, c.tolerance) << what << " at " << x << "," << y;
                ASSERT_NEAR(a.b, b.b, c.tolerance) << what << " at " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace sorvane

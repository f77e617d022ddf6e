// Frame bitmaps taken apart into BMP files: pixel formats, widths and row
// lengths, palettes, span images, skipped frames, the log and the progress
// surface, and malformed files refused before anything is written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "formats/tbb.h"
#include "imaging/bmp.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "support/skip.h"
#include "support/fixtures.h"
#include "support/handler_calls.h"
#include "support/tbb_gen.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TbbFile;
using test::TbbFrame;
using test::TbbSpan;
using test::TempDir;

// A working directory and a TBB file beside it.
struct ExtractRig {
    // Member initializers run in declaration order, so dir has to stay above work, whose path is
    // built from it. It is also destroyed after the session declared below it.
    TempDir dir;
    test::SessionRig rig;
    std::string work = dir / "work";
    ExtractRig() {
        // Created up front, so that a test can list the folder after a refused run or put a file
        // into it before the run starts.
        std::filesystem::create_directories(work);
        rig.session.Context.Options.WorkDir = work;
    }
    // The source goes beside the work folder, not into it, so a listing of the work folder shows
    // only what the extraction wrote. A second call with the same name replaces the first file.
    std::string Write(const Bytes& bytes, const std::string& name = "ANIM.TBB") {
        test::WriteFile(dir / name, bytes);
        return dir / name;
    }
    // Errors from the handler pass straight through, which the tests that wrap this call in
    // ThrownError depend on.
    void Extract(const Bytes& bytes, const std::string& name = "ANIM.TBB") { CallExtract(rig.session, ExtractTBB, Write(bytes, name)); }
    // The frame folder carries the source's full file name, extension included, so name must be
    // the one given to Extract: frame 2 of "fire.tbb" is expected at work/fire.tbb/Frame_2.bmp.
    std::string FramePath(int i, const std::string& name = "ANIM.TBB") const {
        return work + "/" + name + "/Frame_" + std::to_string(i) + ".bmp";
    }
};

// Reads a little-endian value: the bytes 1F 7C give 0x7C1F. The shift binds tighter than the OR,
// and at + 1 must lie inside raw.
std::uint16_t Pixel16(const Bytes& raw, std::size_t at) { return static_cast<std::uint16_t>(raw[at] | raw[at + 1] << 8); }

// The 5-bit channels a 24-bit colour stands for, whatever expansion was used.
std::uint16_t To15(TColor c) { return static_cast<std::uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)); }

// One pixel code with a stored width and the results expected from it. The row length counts bytes
// in the unpacked data, which can be fewer than the saved image's row holds.
struct WidthCase {
    std::uint16_t code;
    std::uint16_t storedWidth;
    int imageWidth;
    std::size_t rowLength;
    TPixelFormat savedAs;
};

// GoogleTest finds this overload by argument lookup and uses it to describe a failing case;
// without it the parameter would be printed as raw bytes.
void PrintTo(const WidthCase& c, std::ostream* os) { *os << "code " << c.code << ", stored width " << c.storedWidth; }

class TbbWidths : public ::testing::TestWithParam<WidthCase> {};

// Every code: the stored width rounded to the code's unit, rows of the code's
// length taken one after another from the unpacked data, the BMP in the
// code's own format (15 and 16 as 24-bit).
TEST_P(TbbWidths, RoundsWidthAndReadsRowsOfTheCodesLength) {
    // Each case builds a file with one frame of three rows, extracts it and reads the BMP back.
    // The expected pixels come from raw, the same bytes that were packed into the file.
    const WidthCase c = GetParam();
    const std::size_t height = 3;
    const Bytes raw = test::FrameRows(c.rowLength, height, c.code, c.code + 100u);
    TbbFile f;
    f.code = c.code;
    // Of the codes in the table, only 4 and 8 are given a palette here; the 1-bit cases run
    // without one.
    if (c.code == 4 || c.code == 8) f.palette = test::MakeTbbPalette(c.code == 4 ? 16 : 256);
    f.frames = {TbbFrame{c.storedWidth, static_cast<std::uint16_t>(height), 0, raw}};
    ExtractRig x;
    x.Extract(test::MakeTbb(f));

    const TImage image = LoadBmp(x.FramePath(0));
    // These checks stop the test at once because the loops below index raw by the image's own
    // size. For code 16 the last read is at 2 * 12 + 2 * 5 = 34 and 35, the end of the 36 bytes.
    ASSERT_EQ(image.Width(), c.imageWidth);
    ASSERT_EQ(image.Height(), static_cast<int>(height));
    ASSERT_EQ(image.PixelFormat(), c.savedAs);
    for (int y = 0; y < image.Height(); ++y) {
        const std::size_t rowAt = static_cast<std::size_t>(y) * c.rowLength;
        // Code 24 is saved as pf24bit too, but its rows are already in that form and take the byte
        // comparison below. Codes 15 and 16 were widened, so only the top five bits of each
        // channel are compared.
        if (c.savedAs == TPixelFormat::pf24bit && (c.code == 15 || c.code == 16)) {
            for (int x0 = 0; x0 < image.Width(); ++x0)
                EXPECT_EQ(To15(image.PixelColor(x0, y)), Pixel16(raw, rowAt + 2 * static_cast<std::size_t>(x0)))
                    << "pixel " << x0 << "," << y;
            continue;
        }
        // Takes the whole row of the image, including bytes past the row length. The image row
        // must be at least as long as c.rowLength, or the range built from it next would run past
        // its end.
        const Bytes row(image.Row(y), image.Row(y) + image.RowBytes());
        EXPECT_EQ(Bytes(row.begin(), row.begin() + static_cast<long>(c.rowLength)),
                  Bytes(raw.begin() + static_cast<long>(rowAt), raw.begin() + static_cast<long>(rowAt + c.rowLength)))
            << "row " << y;
        // Pixels the row length leaves out keep the image's blank content.
        for (std::size_t k = c.rowLength; k < row.size(); ++k) EXPECT_EQ(row[k], 0) << "row " << y << " byte " << k;
    }
}

// The widths show the rounding: 5 becomes 8 for codes 1, 4 and 8, 6 for 15 and 16, and stays 5 for
// 24 and 32. The row length follows from the rounded width, as in 6 pixels of 2 bytes giving 12.
INSTANTIATE_TEST_SUITE_P(
    AllCodes, TbbWidths,
    ::testing::Values(WidthCase{1, 5, 8, 1, TPixelFormat::pf1bit}, WidthCase{4, 5, 8, 4, TPixelFormat::pf4bit},
                      WidthCase{8, 5, 8, 8, TPixelFormat::pf8bit}, WidthCase{15, 5, 6, 12, TPixelFormat::pf24bit},
                      WidthCase{16, 5, 6, 12, TPixelFormat::pf24bit}, WidthCase{24, 5, 5, 15, TPixelFormat::pf24bit},
                      WidthCase{32, 5, 5, 20, TPixelFormat::pf32bit},
                      // 12 pixels of 1 bit: the row length drops the last four pixels' bits.
                      WidthCase{1, 12, 12, 1, TPixelFormat::pf1bit}, WidthCase{8, 8, 8, 8, TPixelFormat::pf8bit}),
    [](const auto& info) {
        // Both numbers are needed for a unique test name: codes 1 and 8 each occur twice, as in
        // code1_width5 and code1_width12.
        return "code" + std::to_string(info.param.code) + "_width" + std::to_string(info.param.storedWidth);
    });

TEST(TbbExtract, IndexedFramesTakeTheFilesPaletteAndKeepTheirIndices) {
    for (std::uint16_t code : {4, 8}) {
        SCOPED_TRACE(code);
        const std::size_t entries = code == 4 ? 16 : 256;
        const Bytes palette = test::MakeTbbPalette(entries);
        TbbFile f;
        f.code = code;
        f.palette = palette;
        // A width of 16 needs no rounding, so a row is 16 / 2 = 8 bytes at 4 bits and 16 bytes at
        // 8 bits.
        const std::size_t rowLength = code == 4 ? 8 : 16;
        const Bytes raw = test::FrameRows(rowLength, 4, code, 3);
        f.frames = {TbbFrame{16, 4, 0, raw}};
        ExtractRig x;
        x.Extract(test::MakeTbb(f));
        const TImage image = LoadBmp(x.FramePath(0));
        // Must hold before the loop, which indexes the image's palette up to entries - 1. Each
        // file entry is four bytes, and the first three are compared with the colour.
        ASSERT_EQ(image.Palette().size(), entries);
        for (std::size_t k = 0; k < entries; ++k)
            EXPECT_EQ(image.Palette()[k], (TColor{palette[4 * k], palette[4 * k + 1], palette[4 * k + 2]})) << k;
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(0, std::memcmp(image.Row(y), raw.data() + static_cast<std::size_t>(y) * rowLength, rowLength));
    }
}

TEST(TbbExtract, ReportsEveryFrameAndSkipsEmptyOnesKeepingTheirNumbers) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    TbbFile f;
    f.code = 24;
    // Frame 1 has a size of 7 x 9 but no data, so it is the missing data that gets it skipped.
    // Frame 0 has rows of 2 * 3 = 6 bytes.
    f.frames = {TbbFrame{2, 2, 0, test::FrameRows(6, 2, 24, 1)}, TbbFrame{7, 9, 0, {}},
                TbbFrame{1, 1, 0, Bytes{1, 2, 3}}};
    ExtractRig x;
    // A line put in beforehand shows that the run appends to the log and does not clear it.
    x.rig.session.Context.ResultLog.Add("#Format: TBB");
    x.Extract(test::MakeTbb(f));

    const auto& s = x.rig.surface;
    EXPECT_EQ(s.results,
              (std::vector<std::string>{"Frame_0.bmp extracted.", "Frame_1.bmp skiped.", "Frame_2.bmp extracted."}));
    EXPECT_EQ(x.rig.session.Context.ResultLog.Lines(),
              (std::vector<std::string>{"#Format: TBB", "#Target BMP:" + x.FramePath(0), "#Target BMP: NULL",
                                        "#Target BMP:" + x.FramePath(2)}));
    EXPECT_EQ(test::ListFiles(x.work), (std::vector<std::string>{"ANIM.TBB/Frame_0.bmp", "ANIM.TBB/Frame_2.bmp"}));
    // The last three values are i * 100 / 3 in whole numbers for frames 0, 1 and 2. Progress is
    // set before a frame is handled, so it ends at 66, while the counter below reaches 3 of 3 with
    // the skipped frame included.
    EXPECT_EQ(s.progressSeen, (std::vector<int>{0, 0, 0, 33, 66}));
    EXPECT_EQ(s.ProgressMax(), 100);
    EXPECT_EQ(s.Extracted(), "3 of 3");
    EXPECT_EQ(s.messages, (std::vector<std::string>{"Processing ANIM.TBB...", "Extracting frame 0 from ANIM.TBB...",
                                                    "Extracting frame 1 from ANIM.TBB...",
                                                    "Extracting frame 2 from ANIM.TBB..."}));
    // Only a lower bound of one pump per frame, so extra pumping does not break the test.
    EXPECT_GE(s.pumps, 3);
}

TEST(TbbExtract, RasterFramesOfZeroWidthOrHeightAreSkippedLikeEmptyOnes) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    TbbFile f;
    f.code = 8;
    f.palette = test::MakeTbbPalette(2);
    // The first two frames do carry data, so only the zero dimension can cause the skip. The third
    // has the same bytes and a real size, and must still be saved as number 2.
    f.frames = {TbbFrame{0, 2, 0, Bytes{1, 2, 3, 4}}, TbbFrame{4, 0, 0, Bytes{1, 2, 3, 4}},
                TbbFrame{4, 1, 0, Bytes{1, 2, 3, 4}}};
    ExtractRig x;
    x.Extract(test::MakeTbb(f));
    EXPECT_EQ(x.rig.session.Context.ResultLog.Lines(),
              (std::vector<std::string>{"#Target BMP: NULL", "#Target BMP: NULL", "#Target BMP:" + x.FramePath(2)}));
    EXPECT_EQ(test::ListFiles(x.work), (std::vector<std::string>{"ANIM.TBB/Frame_2.bmp"}));
}

TEST(TbbExtract, SpanFramesTakeTheSpanImagesSizeAndLeaveUncoveredPixelsEmpty) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    // A span is a row, its first and last pixel, both included, and the pixel values: {0, 1, 3}
    // covers three pixels of row 0. Row 1 has no span at all, and row 2 has two with a hole
    // between them.
    const std::vector<TbbSpan> spans = {{0, 1, 3, {0x7C00, 0x03E0, 0x001F}}, {2, 0, 0, {0x1234}},
                                        {2, 4, 5, {0x7FFF, 0x0421}}};
    TbbFile f;
    f.inf = false;
    f.code = 16;
    // The record's own width and height say nothing about a span frame.
    f.frames = {TbbFrame{99, 1, 0, test::MakeSpanImage(6, 3, spans)},
                TbbFrame{6, 3, 0, test::MakeSpanImage(0, 3, spans)}, TbbFrame{1, 1, 0, {}}};
    ExtractRig x;
    x.Extract(test::MakeTbb(f), "fire.tbb");

    const TImage image = LoadBmp(x.FramePath(0, "fire.tbb"));
    ASSERT_EQ(image.Width(), 6);
    ASSERT_EQ(image.Height(), 3);
    EXPECT_EQ(image.PixelFormat(), TPixelFormat::pf24bit);
    // The expected image is a flat array of 6 values a row, so pixel (4, 2) is entry 2 * 6 + 4 =
    // 16 and holds 0x7FFF. Comparing every pixel also covers those no span touches.
    const auto raster = test::SpanRaster(6, 3, spans);
    for (int y = 0; y < 3; ++y)
        for (int x0 = 0; x0 < 6; ++x0)
            EXPECT_EQ(To15(image.PixelColor(x0, y)), raster[static_cast<std::size_t>(y * 6 + x0)]) << x0 << "," << y;
    // A span image of width 0 and an empty frame are both skipped.
    EXPECT_EQ(x.rig.session.Context.ResultLog.Lines(),
              (std::vector<std::string>{"#Target CPL:" + x.FramePath(0, "fire.tbb"), "#Target CPL: NULL",
                                        "#Target CPL: NULL"}));
    EXPECT_EQ(x.rig.surface.results,
              (std::vector<std::string>{"Frame_0.bmp extracted.", "Frame_1.bmp skiped.", "Frame_2.bmp skiped."}));
}

TEST(TbbExtract, NoFramesCreatesTheFolderOnly) {
    // Relies on a default TbbFile having no frames.
    TbbFile f;
    ExtractRig x;
    x.Extract(test::MakeTbb(f));
    EXPECT_TRUE(fs::IsDirectory(x.work + "/ANIM.TBB"));
    // The frame folder exists by now, so an empty listing means that no file was written into it.
    EXPECT_TRUE(test::ListFiles(x.work).empty());
    EXPECT_TRUE(x.rig.session.Context.ResultLog.Empty());
    EXPECT_TRUE(x.rig.surface.results.empty());
    EXPECT_EQ(x.rig.surface.CurrentMessage(), "Processing ANIM.TBB...");
}

TEST(TbbExtract, SecondExtractionReplacesTheFrames) {
    TbbFile f;
    f.code = 24;
    f.frames = {TbbFrame{1, 1, 0, Bytes{1, 2, 3}}};
    ExtractRig x;
    x.Extract(test::MakeTbb(f));
    // Only the pixel bytes change. The second run reads a rewritten ANIM.TBB and must overwrite
    // the BMP left by the first.
    f.frames[0].unpacked = {9, 8, 7};
    x.Extract(test::MakeTbb(f));
    const TImage image = LoadBmp(x.FramePath(0));
    // Compares the pixel's three bytes only, as the image row may be longer than its pixels.
    EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 3), (Bytes{9, 8, 7}));
}

TEST(TbbExtract, FrameThatCannotBeSavedNamesItsPath) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    TbbFile f;
    f.code = 24;
    f.frames = {TbbFrame{1, 1, 0, Bytes{1, 2, 3}}};
    ExtractRig x;
    test::WriteFile(x.work + "/ANIM.TBB", Bytes{0});  // a file where the frame folder should be
    // The blocked folder shows up as a failure to create the first frame's file, so the exact text
    // has to name that file and not the folder.
    const Error e = test::ThrownError([&] { x.Extract(test::MakeTbb(f)); });
    EXPECT_EQ(e.Text(), "Cannot create file " + x.FramePath(0));
}

// ---- malformed files ----

TbbFile SmallInf() {
    // Two frames, so that damage to the second leaves the first to be saved and a case can tell
    // how far the run got. The frame table starts at offset 14 with four bytes a frame, which puts
    // frame 1's position at 18.
    TbbFile f;
    f.code = 8;
    f.palette = test::MakeTbbPalette(4);
    f.frames = {TbbFrame{8, 2, 0, test::FrameRows(8, 2, 8, 5)}, TbbFrame{4, 1, 0, Bytes{1, 2, 3, 4}}};
    return f;
}

// Builds the file afresh on every call, so one case's damage cannot leak into another. The change
// works on the finished bytes and may resize them as well as overwrite fields.
Bytes Mutated(const TbbFile& f, const std::function<void(Bytes&)>& change) {
    Bytes b = test::MakeTbb(f);
    change(b);
    return b;
}

// The file is held as a function, so its bytes are built when the test runs and not while the
// table is set up. The name becomes part of the test's name and must be unique, made of letters,
// digits or underscores.
struct BadCase {
    const char* name;
    std::function<Bytes()> file;
    const char* text;    // the error's text
    const char* detail;  // found in the text or the detail
    int framesWritten;   // frames saved before the error
};

// Record positions of SmallInf, for mutations.
std::uint32_t Frame1Pos(const Bytes& b) { return test::U32At(b, 18); }

// Expected numbers follow from the damaged fields: 60000 frames end the table at 14 + 4 * 60000 =
// 240014, and a palette offset of 0xFFFFFF00, counted from byte 12, gives 4294967052. A record
// head is nine bytes with its size at byte 5, so cutting frame 1 after six bytes ends the file
// inside that size.
const BadCase kBadCases[] = {
    {"HeaderTooShort", [] { return Bytes{'I', 'N', 'F', ':', 0, 0, 0, 0, 0, 0}; }, "Stream read error",
     "cannot hold the frame bitmap header", 0},
    {"UnknownPixelCode", [] { return Mutated(SmallInf(), [](Bytes& b) { test::PutU16(b, 12, 7); }); },
     "unknown pixel code 7", "", 0},
    {"SpanFileWith8BitCode",
     [] { return Mutated(SmallInf(), [](Bytes& b) { std::memcpy(b.data(), "CPL:", 4); }); },
     "pixel code 8; span images hold 16-bit pixels", "", 0},
    {"FrameTablePastTheEnd", [] { return Mutated(SmallInf(), [](Bytes& b) { test::PutU16(b, 10, 60000); }); },
     "Stream read error", "frame table of 60000 frames ends at offset 240014", 0},
    {"FirstRecordPastTheEnd", [] { return Mutated(SmallInf(), [](Bytes& b) { test::PutU32(b, 14, 0x7FFFFFF0); }); },
     "Stream read error", "frame 0's record at offset 2147483632 lies past the end", 0},
    {"FirstRecordInsideTheHeader", [] { return Mutated(SmallInf(), [](Bytes& b) { test::PutU32(b, 14, 16); }); },
     "overlaps the header and frame table", "", 0},
    {"PaletteLengthPastTheEnd",
     [] { return Mutated(SmallInf(), [](Bytes& b) { test::PutU32(b, 4, 0xFFFFFF00); }); }, "Stream read error",
     "the palette length at offset 4294967052", 0},
    {"PalettePastTheEnd",
     [] {
         // The value at offset 4 counts from byte 12, and the sum is where the palette length
         // stands. 0x10000000 is the 268435456 in the expected detail.
         return Mutated(SmallInf(), [](Bytes& b) { test::PutU32(b, 12 + test::U32At(b, 4), 0x10000000); });
     },
     "Stream read error", "the palette of 268435456 bytes", 0},
    {"RecordHeadPastTheEnd",
     [] { return Mutated(SmallInf(), [](Bytes& b) { b.resize(Frame1Pos(b) + 6); }); }, "Stream read error",
     "frame 1: the record at offset", 1},
    {"RecordSizeBelowFour", [] { return Mutated(SmallInf(), [](Bytes& b) { test::PutU32(b, test::FirstRecord(b) + 5, 3); }); },
     "record size 3", "", 0},
    {"RecordPastTheEnd",
     [] { return Mutated(SmallInf(), [](Bytes& b) { test::PutU32(b, Frame1Pos(b) + 5, 1000); }); },
     "Stream read error", "frame 1: the record at offset", 1},
    {"StreamEndsEarly",
     [] {
         // Frame 1 keeps its size but its stream claims more tokens than it has.
         return Mutated(SmallInf(), [](Bytes& b) { b[Frame1Pos(b) + 14] = 40; });
     },
     "ends early", "", 1},
    {"ReferenceBeforeTheFirstByte",
     [] {
         TbbFile f = SmallInf();
         f.frames.resize(1);
         Bytes b = test::MakeTbb(f);
         // One token, a back-reference of distance 2 at output byte 0.
         const Bytes stream = {0, 1, 0x80, 0x00, 0x40};
         // Keeps the nine-byte record head and the four-byte unpacked size, and drops the packed
         // stream so that the hand-made one can take its place.
         b.resize(test::FirstRecord(b) + 13);
         b.insert(b.end(), stream.begin(), stream.end());
         // The record size counts the four bytes of the unpacked size and the five of the new
         // stream. It has to match, or the run could stop on the record's length before it reaches
         // the back-reference.
         test::PutU32(b, test::FirstRecord(b) + 5, 4 + 5);
         return b;
     },
     "has a back-reference before the start of the frame", "frame 0", 0},
    {"HugeImageClaimedByATinyFile",
     [] {
         TbbFile f;
         f.code = 32;
         // 65535 x 65535 is 4294836225 pixels, far over the limit of 16777216, while the frame
         // supplies four bytes.
         f.frames = {TbbFrame{65535, 65535, 0, Bytes{1, 2, 3, 4}}};
         return test::MakeTbb(f);
     },
     "claims an image of 65535 x 65535 pixels, more than the 16777216", "frame 0", 0},
    {"HugeSpanImageClaimed",
     [] {
         TbbFile f;
         f.inf = false;
         f.code = 15;
         // 0xFFFFFFF0 is 4294967280, over the limit of 268435456 bytes. The record's own 1 x 1
         // size is harmless, so the claimed size is what must be refused.
         f.frames = {TbbFrame{1, 1, 0, Bytes{1, 2, 3, 4}, false, 0xFFFFFFF0}};
         return test::MakeTbb(f);
     },
     "larger than the 268435456 bytes a frame may have", "frame 0", 0},
    {"SpanOutsideTheFrame",
     [] {
         TbbFile f;
         f.inf = false;
         f.code = 15;
         // The image has two rows, 0 and 1, and the span names row 2. Its pixels 0 to 1 fit the
         // width of 4, so the row alone is wrong.
         f.frames = {TbbFrame{1, 1, 0, test::MakeSpanImage(4, 2, {{2, 0, 1, {1, 2}}})}};
         return test::MakeTbb(f);
     },
     "lies outside the 4 x 2 frame", "frame 0", 0},
};

// Prints the name only, as the function member has no readable form.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class TbbMalformed : public ::testing::TestWithParam<BadCase> {};

// Damage to the header, the palette or frame 0 must leave no output. Frames are saved one by one,
// though, so a fault in frame 1 comes after frame 0 is on disk and in the log, and those cases
// expect one file.
TEST_P(TbbMalformed, IsRefusedWithAMessageNamingWhereBeforeAnythingIsWritten) {
    const BadCase& c = GetParam();
    ExtractRig x;
    // Written separately from the extraction because the path is needed again to check that the
    // message names the file.
    const std::string path = x.Write(c.file());
    const Error e = test::ThrownError([&] { CallExtract(x.rig.session, ExtractTBB, path); });
    // what() is searched for both strings because it carries the error's text together with its
    // detail and the file's path.
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    std::vector<std::string> expected;
    for (int i = 0; i < c.framesWritten; ++i) expected.push_back("ANIM.TBB/Frame_" + std::to_string(i) + ".bmp");
    EXPECT_EQ(test::ListFiles(x.work), expected);
    // No case that gets past frame 0 has an empty frame, so there are no NULL lines and the log
    // has one line for each saved file.
    EXPECT_EQ(x.rig.session.Context.ResultLog.Count(), static_cast<std::size_t>(c.framesWritten));
}

INSTANTIATE_TEST_SUITE_P(Table, TbbMalformed, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TbbExtract, MissingFileIsCannotOpenAndCreatesNoFolder) {
    ExtractRig x;
    try {
        CallExtract(x.rig.session, ExtractTBB, x.dir / "none.tbb");
        // Reached only if nothing was thrown. It records a failure and returns from the test
        // without throwing, so the handler below does not see it.
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "Cannot open file " + (x.dir / "none.tbb"));
    }
    // The source has to be opened before the frame folder is made; otherwise a mistyped path would
    // leave an empty folder behind.
    EXPECT_FALSE(fs::Exists(x.work + "/none.tbb"));
}

}  // namespace
}  // namespace sorvane

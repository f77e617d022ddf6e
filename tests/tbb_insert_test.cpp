// Edited frames put back into frame bitmaps: round trips over both kinds of
// file and every pixel code, the rewritten records, frame table and frame
// data length, the folder test and the returned line index, kept frames, and
// images that do not fit their frame refused without touching the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/interpreter.h"
#include "formats/tbb.h"
#include "imaging/bmp.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "support/skip.h"
#include "support/fixtures.h"
#include "support/handler_calls.h"
#include "support/frame_rig.h"
#include "support/tbb_gen.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TbbFile;
using test::TbbFrame;
using test::TbbRecord;
using test::TbbSpan;
using test::TempDir;

// Every entry of the folder, hidden ones included.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct InsertRig : test::FrameRunRig {
    explicit InsertRig(const TbbFile& f, const std::string& fileName = "hero.tbb")
        : FrameRunRig(test::MakeTbb(f), fileName) {}
};

// The container after an insertion: everything before E is the old file's
// except the frame table and the frame data length; the records follow one
// another from E in table order up to the end of the file.
void ExpectLayout(const Bytes& before, const Bytes& after) {
    const std::size_t n = test::U16At(before, 10);
    const std::uint32_t e = test::FirstRecord(before);
    ASSERT_GE(after.size(), e);
    for (std::size_t k = 0; k < e; ++k) {
        if ((k >= 14 && k < 14 + 4 * n) || (k >= e - 4 && k < e)) continue;
        ASSERT_EQ(after[k], before[k]) << "header byte " << k;
    }
    EXPECT_EQ(test::U32At(after, e - 4), after.size() - e);
    std::size_t pos = e;
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(test::U32At(after, 14 + 4 * i), pos) << "frame " << i;
        pos += 9 + test::U32At(after, pos + 5);
    }
    EXPECT_EQ(pos, after.size());
}

// A frame with BMP data becomes the stored form of its payload; the others
// keep their record byte for byte.
void ExpectRecords(const std::vector<TbbRecord>& before, const std::vector<TbbRecord>& after,
                   const std::vector<Bytes>& expected, const std::vector<bool>& rewritten) {
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(after[i].width, before[i].width);
        EXPECT_EQ(after[i].height, before[i].height);
        EXPECT_EQ(after[i].extra, before[i].extra);
        EXPECT_EQ(after[i].unpackedSize, before[i].unpackedSize);
        EXPECT_EQ(after[i].unpacked, expected[i]);
        if (rewritten[i]) {
            const std::size_t d = expected[i].size();
            EXPECT_EQ(after[i].recordSize, d + (d + 7) / 8 * 8 + 9);
            EXPECT_EQ(after[i].compressed, test::StoredFrame(expected[i]));
        } else {
            EXPECT_EQ(after[i].compressed, before[i].compressed);
        }
    }
}

// ---- round trips over both kinds and every code ----

struct KindCase {
    bool inf;
    std::uint16_t code;
};

std::uint32_t RowLength(std::uint32_t storedWidth, std::uint16_t code) {
    const TFrameFormat& f = *tbb::FindFrameFormat(code);
    return static_cast<std::uint32_t>(tbb::RowLength(tbb::RoundedWidth(storedWidth, f), f));
}

const std::vector<TbbSpan> kSpansA = {{0, 1, 4, {0x7C00, 0x03E0, 0x001F, 0x4210}}, {1, 0, 0, {0x1111}},
                                      {3, 2, 5, {0x0001, 0x0002, 0x0003, 0x7FFF}}};
const std::vector<TbbSpan> kSpansB = {{0, 0, 2, {0x2222, 0x3333, 0x4444}}};

TbbFile RoundTripFile(const KindCase& c) {
    TbbFile f;
    f.inf = c.inf;
    f.code = c.code;
    if (c.code == 4) f.palette = test::MakeTbbPalette(16);
    if (c.code == 8) f.palette = test::MakeTbbPalette(256);
    if (c.inf) {
        // An odd stored width, so frames go through the width rounding.
        f.frames = {TbbFrame{13, 5, 1, test::FrameRows(RowLength(13, c.code), 5, c.code, 1)},
                    TbbFrame{3, 3, 2, {}},
                    TbbFrame{40, 7, 3, test::FrameRows(RowLength(40, c.code), 7, c.code, 2)}};
    } else {
        f.frames = {TbbFrame{6, 4, 1, test::MakeSpanImage(6, 4, kSpansA)}, TbbFrame{1, 1, 2, {}},
                    TbbFrame{3, 1, 3, test::MakeSpanImage(3, 1, kSpansB, 0, 0)}};
    }
    return f;
}

std::vector<Bytes> Unpacked(const std::vector<TbbRecord>& records) {
    std::vector<Bytes> out;
    for (const auto& r : records) out.push_back(r.unpacked);
    return out;
}

// Changes the pixel at (1, 1) of a saved frame in its BMP and says which
// unpacked byte of the frame changes how: returns (offset, xor mask) in the
// frame's raw row data, for a frame rowLength bytes wide.
std::pair<std::size_t, std::uint8_t> EditPixel(const std::string& bmp, std::uint16_t code, std::size_t rowLength) {
    TImage image = LoadBmp(bmp);
    std::uint8_t* row = image.Row(1);
    std::size_t at = 0;
    std::uint8_t mask = 0xFF;
    switch (code) {
    case 1: at = 0, mask = 0x40; break;  // pixel 1 is bit 6 of byte 0
    case 4: at = 0, mask = 0x0F; break;  // the low nibble of byte 0
    case 8: at = 1; break;
    case 24: at = 3; break;
    case 32: at = 4; break;
    default: {
        // 15 bits saved as 24: flip the 5 bits of blue, written so that any
        // standard conversion back gives exactly those bits.
        const std::uint8_t blue5 = static_cast<std::uint8_t>((row[3] >> 3) ^ 0x1F);
        row[3] = static_cast<std::uint8_t>(blue5 << 3 | blue5 >> 2);
        SaveBmp(image, bmp);
        return {rowLength + 2, 0x1F};
    }
    }
    row[at] ^= mask;
    SaveBmp(image, bmp);
    return {rowLength + at, mask};
}

void PrintTo(const KindCase& c, std::ostream* os) { *os << (c.inf ? "INF" : "CPL") << " code " << c.code; }

class TbbRoundTrip : public ::testing::TestWithParam<KindCase> {};

TEST_P(TbbRoundTrip, UneditedFramesComeBackAndOneEditedPixelChangesOnlyItself) {
    const KindCase c = GetParam();
    InsertRig x(RoundTripFile(c));
    const auto before = test::ReadTbbRecords(x.original);
    // Unedited, every record stays; after the edit only frame 0 is rewritten.
    const std::vector<bool> rewritten = {true, false, false};

    x.Insert();
    const Bytes once = x.Now();
    EXPECT_EQ(once, x.original);
    // Nothing changed, so nothing is rewritten; the summary comes after the frames.
    ASSERT_GE(x.last->surface.results.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(x.last->surface.results.begin(), x.last->surface.results.begin() + 3),
              (std::vector<std::string>{"Frame 0: unchanged.", "Frame 1: empty, kept as it is.", "Frame 2: unchanged."}));

    std::vector<Bytes> expected = Unpacked(before);
    if (c.inf) {
        const auto [at, mask] = EditPixel(x.Frame(0), c.code, RowLength(13, c.code));
        expected[0][at] ^= mask;
    } else {
        // Pixel (1, 1) lies in no span; pixel (0, 1) is the one-pixel span.
        TImage image = LoadBmp(x.Frame(0));
        image.SetPixelColor(1, 1, TColor{200, 10, 10});
        image.SetPixelColor(0, 1, TColor{0, 0, 0xF8});  // 15-bit 0x001F
        SaveBmp(image, x.Frame(0));
        // Header, gap, span count, the first span, the second span's head.
        const std::size_t spanAt = 32 + 4 + 4 + (6 + 2 * 4) + 6;
        expected[0][spanAt] = 0x1F;
        expected[0][spanAt + 1] = 0x00;
    }
    x.Insert();
    const Bytes twice = x.Now();
    ExpectLayout(x.original, twice);
    ExpectRecords(before, test::ReadTbbRecords(twice), expected, rewritten);
    EXPECT_EQ(Entries(x.dir.Path()), (std::vector<std::string>{x.name, "work"}));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TbbRoundTrip,
                         ::testing::Values(KindCase{true, 1}, KindCase{true, 4}, KindCase{true, 8},
                                           KindCase{true, 15}, KindCase{true, 16}, KindCase{true, 24},
                                           KindCase{true, 32}, KindCase{false, 15}, KindCase{false, 16}),
                         [](const auto& info) {
                             return std::string(info.param.inf ? "INF" : "CPL") + std::to_string(info.param.code);
                         });

TEST(TbbInsert, DeletedFrameFileKeepsItsRecordAndIsStillReported) {
    InsertRig x(RoundTripFile({true, 8}));
    const auto before = test::ReadTbbRecords(x.original);
    ASSERT_TRUE(fs::DeleteFile(x.Frame(2)));
    x.Insert();
    const Bytes after = x.Now();
    ExpectLayout(x.original, after);
    ExpectRecords(before, test::ReadTbbRecords(after), Unpacked(before), {false, false, false});
    ASSERT_GE(x.last->surface.results.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(x.last->surface.results.begin(), x.last->surface.results.begin() + 3),
              (std::vector<std::string>{"Frame 0: unchanged.", "Frame 1: empty, kept as it is.",
                                        "Frame 2: kept as it is: Frame_2.bmp is missing."}));
}

TEST(TbbInsert, SpanFrameFromA15BitImageStoresOnlySpanPixels) {
    InsertRig x(RoundTripFile({false, 15}));
    const auto before = test::ReadTbbRecords(x.original);
    // A paint program may save the frame back in 16-bit 5-5-5 form.
    TImage image(TPixelFormat::pf15bit, 6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x0 = 0; x0 < 6; ++x0) {
            const auto v = static_cast<std::uint16_t>(0x0100 + y * 6 + x0);
            std::memcpy(image.Row(y) + 2 * x0, &v, 2);
        }
    SaveBmp(image, x.Frame(0));
    x.Insert();

    std::vector<TbbSpan> spans = kSpansA;
    for (auto& sp : spans)
        for (std::size_t k = 0; k < sp.pixels.size(); ++k)
            sp.pixels[k] = static_cast<std::uint16_t>(0x0100 + sp.row * 6 + sp.first + k);
    std::vector<Bytes> expected = Unpacked(before);
    expected[0] = test::MakeSpanImage(6, 4, spans);  // same header, gap and tail bytes
    ExpectRecords(before, test::ReadTbbRecords(x.Now()), expected, {true, false, false});
}

// ---- the folder test and the line index ----

// A session with an open source and log lines, for calling InsertTBB itself.
struct DirectRig {
    TempDir dir;
    test::SessionRig rig;
    std::string tbb = dir / "hero.tbb";
    Bytes original;
    explicit DirectRig(const TbbFile& f) : original(test::MakeTbb(f)) {
        test::WriteFile(tbb, original);
        rig.session.Context.Options.WorkDir = dir.Path();
    }
    int Insert(const std::vector<std::string>& lines, int first) {
        InsertLines(rig.session).Lines() = lines;
        rig.session.Context.SourcePath = tbb;
        rig.session.Context.SourceStream = std::make_unique<TFileStream>(tbb, TFileStream::Mode::ReadWriteExclusive);
        const int next = CallInsert(rig.session, InsertTBB, dir / "hero.tbb", first);
        rig.session.Context.SourceStream.reset();
        return next;
    }
};

TEST(TbbInsert, FolderTestFailingLeavesTheFileAndReturnsFirst) {
    TbbFile f;
    f.code = 24;
    f.frames = {TbbFrame{1, 1, 0, {}}, TbbFrame{1, 1, 0, Bytes{1, 2, 3}}};
    DirectRig x(f);
    std::filesystem::create_directories(x.dir / "hero.tbb.d");
    test::WriteFile(x.dir / "hero.tbb.d/Frame_1.bmp", Bytes{});
    const std::string existing = "#Target BMP:" + (x.dir / "hero.tbb.d/Frame_1.bmp");
    for (const std::string& firstLine :
         {"#Target BMP:" + (x.dir / "gone/Frame_0.bmp"), std::string("")}) {
        SCOPED_TRACE(firstLine);
        EXPECT_EQ(x.Insert({"#Source: x", firstLine, existing}, 1), 1);
        EXPECT_EQ(test::ReadFile(x.tbb), x.original);
        EXPECT_TRUE(x.rig.surface.messages.empty());
        EXPECT_TRUE(x.rig.surface.results.empty());
    }
}

TEST(TbbInsert, ConsumesOneLinePerFrameWhateverTheyHold) {
    TbbFile f;
    f.code = 8;
    for (int i = 0; i < 12; ++i) f.frames.push_back(TbbFrame{4, 1, 0, Bytes{1, 2, 3, static_cast<std::uint8_t>(i)}});
    DirectRig x(f);
    std::vector<std::string> lines = {"#Format: TBB", "#Source: " + x.tbb,
                                      "#Target BMP:" + (x.dir / "nothing-here.bmp"), "#Target CPL: NULL", "", "txh 1 2",
                                      "#Target BMP: NULL"};
    lines.resize(2 + 12, "anything at all");
    lines.push_back("#Format: TBB");
    EXPECT_EQ(x.Insert(lines, 2), 14);
    const Bytes after = test::ReadFile(x.tbb);
    ExpectLayout(x.original, after);
    const auto records = test::ReadTbbRecords(after);
    const auto before = test::ReadTbbRecords(x.original);
    ExpectRecords(before, records, Unpacked(before), std::vector<bool>(12, false));

    const auto& s = x.rig.surface;
    ASSERT_EQ(s.results.size(), 12u);
    EXPECT_EQ(s.results[11], "Frame 11: kept as it is: its line names no file.");
    EXPECT_EQ(s.messages.front(), "Processing hero.tbb...");
    EXPECT_EQ(s.messages.back(), "Inserting frame 11 from hero.tbb...");
    EXPECT_EQ(s.progressSeen.back(), 11 * 100 / 12);
    EXPECT_EQ(Entries(x.dir.Path()), (std::vector<std::string>{"hero.tbb"}));
}

// ---- refusals: the file keeps its old bytes, nothing is left behind ----

struct RefusalCase {
    const char* name;
    KindCase kind;
    std::function<void(InsertRig&)> spoil;
    const char* message;  // found in the error's text or detail
};

void SaveBlank(InsertRig& x, int frame, TPixelFormat format, int w, int h) {
    SaveBmp(TImage(format, w, h), x.Frame(frame));
}

void RewriteLog(InsertRig& x, const std::function<void(std::vector<std::string>&)>& change) {
    TStringList log;
    log.LoadFromFile(x.work + "/result.log");
    change(log.Lines());
    log.SaveToFile(x.work + "/result.log");
}

const RefusalCase kRefusals[] = {
    {"WidthOfTheStoredNotTheRoundedWidth", {true, 8},
     [](InsertRig& x) { SaveBlank(x, 0, TPixelFormat::pf8bit, 13, 5); }, "is 16 x 5 pixels, 8-bit; the image is 13 x 5 pixels, 8-bit"},
    {"TallerImage", {true, 24}, [](InsertRig& x) { SaveBlank(x, 2, TPixelFormat::pf24bit, 40, 8); },
     "frame 2 of"},
    {"SpanFrameOfAnotherSize", {false, 16}, [](InsertRig& x) { SaveBlank(x, 2, TPixelFormat::pf24bit, 4, 1); },
     "is 3 x 1 pixels"},
    {"NotABmp", {true, 8}, [](InsertRig& x) { test::WriteText(x.Frame(2), "hello"); }, "Bitmap image is not valid"},
    {"TooFewTargetLines", {true, 8},
     [](InsertRig& x) { RewriteLog(x, [](std::vector<std::string>& l) { l.pop_back(); }); },
     "before the line for frame 2 of hero.tbb"},
    {"SpanLineForAnInfFile", {true, 8},
     [](InsertRig& x) {
         RewriteLog(x, [](std::vector<std::string>& l) { l[4].replace(0, 12, "#Target CPL:"); });
     },
     "frame 2: a #Target CPL line in the log, but the file is an INF file"},
    {"OldRecordPastTheEnd", {true, 8},
     [](InsertRig& x) {
         Bytes b = x.original;
         test::PutU32(b, test::U32At(b, 22) + 5, 100000);
         test::WriteFile(x.tbb, b);
         x.original = b;
     },
     "frame 2: the record at offset"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class TbbRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TbbRefusal, LeavesTheOldFileAndNoTemporaryFile) {
    const RefusalCase& c = GetParam();
    InsertRig x(RoundTripFile(c.kind));
    c.spoil(x);
    const Error e = test::ThrownError([&] { x.Insert(); });
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    EXPECT_EQ(x.Now(), x.original);
    EXPECT_EQ(Entries(x.dir.Path()), (std::vector<std::string>{x.name, "work"}));
    // The source is released: it can be opened for writing again.
    TFileStream again(x.tbb, TFileStream::Mode::ReadWriteExclusive);
}

INSTANTIATE_TEST_SUITE_P(Table, TbbRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TbbInsert, MismatchMessageNamesTheImageTheFrameAndTheFile) {
    SORVANE_SKIP_ON_WINDOWS("compares the paths a run writes with text that uses '/'");
    InsertRig x(RoundTripFile({true, 4}));
    SaveBlank(x, 2, TPixelFormat::pf4bit, 40, 6);
    try {
        x.Insert();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), x.Frame(2) + ": frame 2 of " + x.tbb +
                                             " is 40 x 7 pixels, 4-bit; the image is 40 x 6 pixels, 4-bit: save it at 40 x 7 pixels "
                                             "(4-bit with the frame's palette keeps its indices; any other depth "
                                             "goes in by colour)");
    }
}

}  // namespace
}  // namespace sorvane

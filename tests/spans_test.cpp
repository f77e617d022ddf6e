// Span images: expansion to a full 16-bit raster, storing an image's pixels
// back into the spans, and refusal of spans outside the frame or the data.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/spans.h"
#include "platform/error.h"
#include "platform/stream.h"
#include "support/fixtures.h"
#include "support/skip.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace sorvane {
namespace {

using test::Bytes;

// One entry of the span table. Both columns are inclusive, so first 1 and last 2 cover two pixels,
// and a single pixel has first equal to last. Nothing checks the values here, which lets the
// refusal tests build reversed or far-off spans.
struct Span {
    std::uint16_t row, first, last;
    std::vector<std::uint16_t> pixels;  // empty: last - first + 1 pixels of a pattern
};

// A span image: 12 header bytes of a pattern, W, H, 8 more pattern bytes, T;
// gap bytes up to T; the count and the spans; trailing bytes after them.
Bytes MakeSpanImage(std::uint32_t w, std::uint32_t h, const std::vector<Span>& spans, std::size_t gap = 0,
                    std::size_t trailing = 0) {
    // Width, height and table position go into the patterned header at 12, 16 and 28. The other
    // header bytes keep the pattern, so a test that compares whole streams also notices a stray
    // write there.
    Bytes b = test::Pattern(32 + gap, 77);
    test::PutU32(b, 12, w);
    test::PutU32(b, 16, h);
    test::PutU32(b, 28, static_cast<std::uint32_t>(32 + gap));
    // Low byte first, the order the expected rasters use as well: 0x7FFF is stored as FF 7F.
    auto put16 = [&](std::uint16_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    // The count lands at 32 + gap, the position just written at byte 28. The resize must come
    // before PutU32, which only fills bytes that exist.
    const std::size_t at = b.size();
    b.resize(at + 4);
    test::PutU32(b, at, static_cast<std::uint32_t>(spans.size()));
    // Runs on across spans instead of starting again for each, so neighbouring spans get different
    // pixels. It is raised before use, so the first pixel is 0x1212.
    std::uint16_t next = 0x1111;
    for (const Span& s : spans) {
        put16(s.row);
        put16(s.first);
        put16(s.last);
        // Given pixels are written as they are, whatever their number; the caller keeps it equal
        // to last - first + 1, or every later span header shifts.
        if (!s.pixels.empty()) {
            for (std::uint16_t p : s.pixels) put16(p);
        } else {
            // The counter is an int because last may be 65535, where a 16-bit counter would wrap
            // to 0 and never end. A reversed span writes no pixels at all.
            for (int c = s.first; c <= s.last; ++c) put16(next += 0x0101);
        }
    }
    const Bytes tail = test::Pattern(trailing, 13);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Turns an expanded raster, rows packed at w * 2 bytes, into an image StoreSpans accepts. Each row
// is placed through Row(y), so nothing is assumed about how the image spaces or orders its rows.
TImage RasterImage(const Bytes& raster, int w, int h) {
    TImage image(TPixelFormat::pf15bit, w, h);
    for (int y = 0; y < h; ++y)
        std::copy_n(raster.begin() + static_cast<long>(y) * w * 2, w * 2, image.Row(y));
    return image;
}

// ---- expansion ----

TEST(ExpandSpans, ExampleSpanImages) {
    struct Case {
        const char* name;
        Bytes image;
        std::uint16_t width, height;
        Bytes raster;
    };
    Bytes overlapRaster(2 * 3 * 1, 0);
    // Three little-endian pixels. The second span puts 0x0A and 0x0B over the two 9s of the first,
    // and column 2 keeps its 0x0C.
    overlapRaster = {0x0A, 0, 0x0B, 0, 0x0C, 0};
    // A pixel's place in the raster is (row * width + column) * 2. For row 1, column 1 of a 4-wide
    // frame that is (4 + 1) * 2 = 10, where the 1 stands in the expected bytes.
    const std::vector<Case> cases = {
        {"no spans: all zero", MakeSpanImage(3, 2, {}), 3, 2, Bytes(12, 0)},
        {"one span in row 1", MakeSpanImage(4, 2, {{1, 1, 2, {1, 2}}}), 4, 2,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0}},
        {"table after a gap, trailing bytes ignored", MakeSpanImage(4, 2, {{1, 1, 2, {1, 2}}}, 9, 5), 4, 2,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0}},
        {"a later span overwrites an earlier one",
         MakeSpanImage(3, 1, {{0, 0, 2, {9, 9, 0x0C}}, {0, 0, 1, {0x0A, 0x0B}}}), 3, 1, overlapRaster},
        {"single pixel in the last column of the last row", MakeSpanImage(2, 2, {{1, 1, 1, {0x7FFF}}}), 2, 2,
         {0, 0, 0, 0, 0, 0, 0xFF, 0x7F}},
        {"width 0: empty, spans not looked at", MakeSpanImage(0, 5, {{9, 9, 9, {}}}), 0, 5, {}},
        {"height 0: empty", MakeSpanImage(5, 0, {}), 5, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream(c.image);
        // 99 is no case's width or height, so a size left unset shows, also where 0 is expected.
        std::uint16_t w = 99, h = 99;
        // The stream is both input and output: the raster takes the place of the span image in it.
        ExpandSpans(stream, w, h);
        EXPECT_EQ(stream.Bytes(), c.raster);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST(ExpandSpans, WidestFrame) {
    // Row 1 begins at byte 131070, so the two pixels sit at 262136 and 262138, the last four bytes
    // of the raster. Offsets cut to 16 bits would miss them.
    TMemoryStream stream(MakeSpanImage(65535, 2, {{1, 65533, 65534, {0x1234, 0x5678}}}));
    std::uint16_t w = 0, h = 0;
    ExpandSpans(stream, w, h);
    EXPECT_EQ(w, 65535);
    EXPECT_EQ(h, 2);
    ASSERT_EQ(stream.Size(), 65535u * 2 * 2);
    const Bytes& r = stream.Bytes();
    EXPECT_EQ(test::U16At(r, 65535 * 2 + 65533 * 2), 0x1234);
    EXPECT_EQ(test::U16At(r, r.size() - 2), 0x5678);
}

// ---- storing ----

TEST(StoreSpans, ChangesOnlySpanPixels) {
    const Bytes before = MakeSpanImage(4, 2, {{1, 1, 2, {1, 2}}}, 3, 4);
    TImage image(TPixelFormat::pf15bit, 4, 2);
    // Row 0 is marked with 0x55 although no span covers it, so the value must not turn up in the
    // result. Only low bytes are set; the expected 6 and 7 count on the high bytes being zero in a
    // new image.
    for (int x = 0; x < 4; ++x) {
        image.Row(0)[2 * x] = 0x55;
        image.Row(1)[2 * x] = static_cast<std::uint8_t>(5 + x);
    }
    TMemoryStream stream(before);
    StoreSpans(stream, image);
    Bytes expected = before;
    // 32 header bytes, 3 of gap, 4 of count and 6 of span header put the first pixel at 45.
    // Columns 1 and 2 of row 1 hold 5 + 1 and 5 + 2.
    const std::size_t pixels = 32 + 3 + 4 + 6;
    test::PutU16(expected, pixels, 6);
    test::PutU16(expected, pixels + 2, 7);
    EXPECT_EQ(stream.Bytes(), expected);
}

// Disjoint spans are a condition of the round trip: where two overlap, the raster keeps only the
// later one's pixels, and storing would put those into the earlier span too.
TEST(StoreSpans, ExpandThenStoreLeavesNonOverlappingSpansUnchanged) {
    std::mt19937 rng(21);
    for (int round = 0; round < 50; ++round) {
        const auto w = static_cast<std::uint16_t>(1 + rng() % 40), h = static_cast<std::uint16_t>(1 + rng() % 20);
        // Each row cut into random disjoint runs, some left uncovered, in a
        // shuffled table order.
        std::vector<Span> spans;
        for (std::uint16_t r = 0; r < h; ++r) {
            for (std::uint16_t c = 0; c < w;) {
                // Between 1 and the columns left in the row, so a run never passes the width and
                // the loop moves on each time.
                const auto len = static_cast<std::uint16_t>(1 + rng() % (w - c));
                if (rng() % 3 != 0) {
                    Span s{r, c, static_cast<std::uint16_t>(c + len - 1), {}};
                    for (int k = 0; k < len; ++k) s.pixels.push_back(static_cast<std::uint16_t>(rng()));
                    spans.push_back(s);
                }
                c = static_cast<std::uint16_t>(c + len);
            }
        }
        std::shuffle(spans.begin(), spans.end(), rng);
        const Bytes original = MakeSpanImage(w, h, spans, rng() % 5, rng() % 5);
        TMemoryStream expanded(original);
        std::uint16_t ew = 0, eh = 0;
        ExpandSpans(expanded, ew, eh);
        // Starts again from the original bytes, because expansion has replaced the content of the
        // other stream.
        TMemoryStream stream(original);
        StoreSpans(stream, RasterImage(expanded.Bytes(), ew, eh));
        ASSERT_EQ(stream.Bytes(), original) << round;
    }
}

// ---- malformed span images ----

struct BadCase {
    const char* name;
    Bytes image;
    const char* text;    // the error's text
    const char* detail;  // a part of its detail, or of its text when detail is empty
};

// Takes the bytes by value, so the caller's good image stays intact and calls can be nested to
// change two fields.
Bytes WithU32(Bytes b, std::size_t at, std::uint32_t v) {
    test::PutU32(b, at, v);
    return b;
}

// A span table at position 0: its one span (row 0, columns 0 to 1) has its
// pixels at bytes 10 to 13, over the low half of the width. Storing an image
// into it would change the width the span image gives.
Bytes TableInHeader() {
    // With 0 at byte 28 the table overlays the header: count at 0, row at 4, first column at 6,
    // last column at 8, pixels from 10. The second pixel then falls on bytes 12 and 13, the low
    // half of the width.
    Bytes b = test::Pattern(40, 77);
    test::PutU32(b, 0, 1);
    test::PutU32(b, 4, 0);
    b[8] = 1;
    b[9] = 0;
    // A 4 x 3 frame holds the span, so the place of its pixels is the only ground for refusal.
    test::PutU32(b, 12, 4);
    test::PutU32(b, 16, 3);
    test::PutU32(b, 28, 0);
    return b;
}

std::vector<BadCase> BadForExpansion() {
    // Offsets in the messages follow from this layout: count at 32, span 0 header at 36 and pixels
    // at 42, span 1 header at 50 and pixels at 56, end at 60. Changing these spans means working
    // out those numbers again.
    const Bytes good = MakeSpanImage(4, 3, {{0, 0, 3, {}}, {2, 1, 2, {}}});
    // Several values sit where narrow arithmetic wraps: column 65535 plus 1 in 16 bits, offset
    // 4294967294 plus 4 in 32 bits, and 65535 x 65535 pixels of two bytes. Names count as well,
    // since the StoreSpans refusal test selects cases by text and name.
    return {
        {"row past the last", MakeSpanImage(4, 3, {{0, 0, 3, {}}, {3, 0, 0, {}}}),
         "Span image: span 1 (row 3, columns 0 to 0) lies outside the 4 x 3 frame", ""},
        {"last column past the width", MakeSpanImage(4, 3, {{2, 2, 4, {}}}),
         "Span image: span 0 (row 2, columns 2 to 4) lies outside the 4 x 3 frame", ""},
        {"far columns", MakeSpanImage(4, 3, {{0, 65535, 65535, {}}}),
         "Span image: span 0 (row 0, columns 65535 to 65535) lies outside the 4 x 3 frame", ""},
        {"last column before the first", MakeSpanImage(4, 3, {{1, 2, 1, {}}}),
         "Span image: span 0 (row 1, columns 2 to 1) ends before it begins", ""},
        {"pixels past the end", Bytes(good.begin(), good.end() - 1), "Stream read error",
         "span 1 (row 2, columns 1 to 2): 4 bytes wanted at offset 56, data holds 59"},
        {"span header past the end", Bytes(good.begin(), good.begin() + 36 + 14 + 3), "Stream read error",
         "span 1: 6 bytes wanted at offset 50, data holds 53"},
        {"count larger than the table", WithU32(good, 32, 3), "Stream read error",
         "span 2: 6 bytes wanted at offset 60, data holds 60"},
        {"huge count", WithU32(good, 32, 0xFFFFFFFFu), "Stream read error", "span 2: 6 bytes wanted at offset 60"},
        {"table position past the end", WithU32(good, 28, 1000), "Stream read error",
         "span count: 4 bytes wanted at offset 1000, data holds 60"},
        {"table position at the last bytes", WithU32(good, 28, 58), "Stream read error",
         "span count: 4 bytes wanted at offset 58"},
        {"table position near 2^32", WithU32(good, 28, 0xFFFFFFFEu), "Stream read error",
         "span count: 4 bytes wanted at offset 4294967294"},
        {"header cut before the table position", Bytes(good.begin(), good.begin() + 30), "Stream read error",
         "span table position: 4 bytes wanted at offset 28, data holds 30"},
        {"header cut before the height", Bytes(good.begin(), good.begin() + 17), "Stream read error",
         "height: 4 bytes wanted at offset 16, data holds 17"},
        {"empty data", Bytes(), "Stream read error", "width: 4 bytes wanted at offset 12, data holds 0"},
        {"width above 16 bits", WithU32(good, 12, 65536), "Span image of 65536 x 3 pixels is too large", ""},
        {"height above 16 bits", WithU32(good, 16, 0x80000000u), "Span image of 4 x 2147483648 pixels is too large",
         ""},
        {"raster too large", WithU32(WithU32(good, 12, 65535), 16, 65535),
         "Span image of 65535 x 65535 pixels is too large", ""},
        {"span pixels over the header", TableInHeader(),
         "Span image: span 0 (row 0, columns 0 to 1) has its pixels inside the 32-byte header (the span table "
         "begins at 0)",
         ""},
    };
}

// The text must match exactly, the detail only in part, so a case may give just its beginning. An
// empty detail skips the second comparison. Exceptions other than Error pass through and fail the
// test.
void ExpectError(const BadCase& c, const std::function<void()>& run) {
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), c.text);
        if (*c.detail) EXPECT_NE(e.Detail().find(c.detail), std::string::npos) << e.Detail();
    }
}

TEST(ExpandSpans, RefusesSpansOutsideTheFrameOrTheData) {
    for (const BadCase& c : BadForExpansion()) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream(c.image);
        // 7 is the width of no case, so finding it afterwards shows that a refused expansion
        // leaves the caller's width alone.
        std::uint16_t w = 7, h = 7;
        ExpectError(c, [&] { ExpandSpans(stream, w, h); });
        EXPECT_EQ(stream.Bytes(), c.image);
        EXPECT_EQ(w, 7);
    }
}

#ifndef _WIN32
using test::kUnderAddressSanitizer;

// In a child process limited to its present address space plus 64 MiB: a
// span image claiming a 10000 x 10000 raster (200 MB) whose span table is
// broken. Exits 0 when it is refused for the table.
[[noreturn]] void ExpandBrokenHugeClaim(const Bytes& image) {
    // The first number in statm is the process's whole address space in pages, hence the
    // multiplication by the page size below.
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlimit limit{};
    // The 64 MiB of headroom hold the small span image but not the 200 MB raster, so making the
    // raster first ends in bad_alloc and exit code 1.
    limit.rlim_cur = limit.rlim_max = pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + (64ul << 20);
    ::setrlimit(RLIMIT_AS, &limit);
    try {
        TMemoryStream stream(image);
        std::uint16_t w = 0, h = 0;
        ExpandSpans(stream, w, h);
    } catch (const Error& e) {
        // The parent matches this output, so the message has to reach stderr before the process
        // ends.
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(0);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "bad_alloc\n");
    }
    // Reached after bad_alloc and also when the expansion succeeds; both count as failure.
    std::_Exit(1);
}

// A lying header costs nothing when the spans give it away: the table is
// checked before the claimed raster is made.
TEST(ExpandSpansDeathTest, ABrokenTableIsRefusedBeforeTheClaimedRasterIsMade) {
    if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
    // Span 1 ends at the last pixel of the frame and its pixels end the data, so dropping one byte
    // breaks that span alone.
    const Bytes good = MakeSpanImage(10000, 10000, {{0, 0, 3, {}}, {9999, 9998, 9999, {}}});
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"span past the data", Bytes(good.begin(), good.end() - 1)},
        {"span outside the frame", MakeSpanImage(10000, 10000, {{0, 0, 3, {}}, {10000, 0, 0, {}}})},
        {"span reversed", MakeSpanImage(10000, 10000, {{0, 0, 3, {}}, {5, 2, 1, {}}})},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        // The exit code and the message must both fit. Span 0 is good in each case, so the check
        // has to get as far as span 1, and a refusal for size alone would not match.
        EXPECT_EXIT(ExpandBrokenHugeClaim(image), ::testing::ExitedWithCode(0), "span 1 \\(row");
    }
}
#endif

TEST(StoreSpans, RefusesSpansOutsideTheImageOrTheDataAndChangesNothing) {
    // In the cases with two spans the first is good, so storing while still checking would already
    // have changed the stream when span 1 is refused.
    std::vector<BadCase> cases = {
        {"row past the image", MakeSpanImage(4, 3, {{0, 0, 3, {}}, {3, 0, 0, {}}}),
         "Span image: span 1 (row 3, columns 0 to 0) lies outside the 4 x 3 image", ""},
        {"column past the image", MakeSpanImage(4, 3, {{0, 0, 3, {}}, {1, 3, 4, {}}}),
         "Span image: span 1 (row 1, columns 3 to 4) lies outside the 4 x 3 image", ""},
        {"last column before the first", MakeSpanImage(4, 3, {{0, 0, 3, {}}, {1, 2, 1, {}}}),
         "Span image: span 1 (row 1, columns 2 to 1) ends before it begins", ""},
        // Found by fuzzing: the image's pixels went over the width, and the
        // frame came back as one that insertion refuses.
        {"span pixels over the header", TableInHeader(),
         "Span image: span 0 (row 0, columns 0 to 1) has its pixels inside the 32-byte header (the span table "
         "begins at 0)",
         ""},
    };
    // Spans cut by the end of the data are refused as in expansion; the
    // header's width and height play no part here.
    for (const BadCase& c : BadForExpansion())
        if (std::string(c.text) == "Stream read error" && std::string(c.name).find("header") == std::string::npos &&
            std::string(c.name) != "empty data")
            cases.push_back(c);
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TImage image(TPixelFormat::pf15bit, 4, 3);
        // White differs from the patterned span pixels, so a partly stored span shows up in the
        // comparison with the original bytes.
        image.FillRect(0, 0, 4, 3, TColor{255, 255, 255});
        TMemoryStream stream(c.image);
        ExpectError(c, [&] { StoreSpans(stream, image); });
        EXPECT_EQ(stream.Bytes(), c.image);
    }
}

TEST(StoreSpans, RefusesAnImageThatIsNot16Bit) {
    // The span fits the 2 x 1 image, which leaves the pixel format as the only reason to refuse.
    const Bytes spanImage = MakeSpanImage(2, 1, {{0, 0, 1, {}}});
    TMemoryStream stream(spanImage);
    const BadCase c{"24-bit", spanImage, "Span pixels are 16 bits wide; the image has 24 bits per pixel", ""};
    ExpectError(c, [&] { StoreSpans(stream, TImage(TPixelFormat::pf24bit, 2, 1)); });
    EXPECT_EQ(stream.Bytes(), spanImage);
}

}  // namespace
}  // namespace sorvane

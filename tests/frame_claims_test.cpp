// Frame records whose unpacked size claims far more than their compressed
// bytes can make: only what the bytes produce is held, the rest is known to be
// zero, and the frame comes out exactly as if the zeros had been held.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/tbb_reader.h"
#include "imaging/compression.h"
#include "imaging/spans.h"
#include "platform/error.h"
#include "platform/stream.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"
#include "support/thrown.h"
#include "support/skip.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TbbFile;
using test::TbbFrame;
using test::TbbSpan;

constexpr std::uint32_t k256MiB = 256u << 20;

TEST(FrameClaims, MaxDecodedSizeBoundsEveryStream) {
    struct Case {
        const char* name;
        Bytes stream;
        std::uint64_t bound;  // UINT64_MAX: only checked against the decoded size
    };
    // "x", then distance 1 length 66: the most two data bytes can make.
    const Bytes longest = {0, 2, 0x40, 'x', 0x00, 0x3F};
    // 200 tokens, 25 flag bytes, three data bytes: one literal and one reference at most.
    Bytes manyTokens = {0, 200};
    manyTokens.resize(2 + 25, 0);
    manyTokens.insert(manyTokens.end(), {'a', 'b', 'c'});
    std::vector<Case> cases = {
        {"empty", {}, 0},
        {"header only", {2, 0, 0}, 0},
        {"no data after the flags", {0, 9, 0, 0}, 0},
        {"literal then the longest reference", longest, 67},
        {"more tokens than data", manyTokens, 67},
        {"stored form", test::StoredFrame(test::Pattern(100, 3)), UINT64_MAX},
        {"compressed rows", test::CompressFrame(test::FrameRows(64, 40, 8, 5)), UINT64_MAX},
        {"compressed runs", test::CompressFrame(Bytes(5000, 7)), UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t bound = MaxDecodedSize(c.stream.data(), c.stream.size());
        if (c.bound != UINT64_MAX) EXPECT_EQ(bound, c.bound);
        Bytes out(static_cast<std::size_t>(bound) + 100, 0);
        const TDecodeResult r =
            Decompress(c.stream.data(), c.stream.size(), out.data(), static_cast<std::uint32_t>(out.size()));
        EXPECT_LE(r.produced, bound);
    }
}

// Expanding the bytes held with the claimed size must equal expanding them
// zero-padded to that size: the same raster, or the same error.
std::string ExpandOutcome(Bytes bytes, std::uint64_t size, bool padded) {
    if (padded) bytes.resize(static_cast<std::size_t>(size), 0);
    TMemoryStream stream(std::move(bytes));
    std::uint16_t w = 0, h = 0;
    try {
        ExpandSpans(stream, w, h, padded ? 0 : size);
    } catch (const Error& e) {
        return std::string("error: ") + e.what();
    }
    return std::to_string(w) + "x" + std::to_string(h) + ":" + std::string(stream.Bytes().begin(), stream.Bytes().end());
}

TEST(FrameClaims, SpanImagesCutShortExpandAsIfTheirZeroTailWereHeld) {
    const std::vector<TbbSpan> spans = {{0, 1, 2, {0x1234, 0x5678}}, {2, 0, 3, {1, 2, 3, 4}}, {1, 3, 3, {0x7FFF}}};
    std::vector<Bytes> images = {test::MakeSpanImage(4, 3, spans), test::MakeSpanImage(4, 3, {}, 0, 0),
                                 test::MakeSpanImage(5, 2, {{1, 0, 4, {9, 8, 7, 6, 5}}}, 9, 0)};
    // Span counts past the spans written: the spans that follow read as
    // zeros, as many as fit in the claim, or more than fit.
    for (std::uint32_t count : {4u, 50u, 1000u}) {
        Bytes b = test::MakeSpanImage(4, 3, spans, 4, 0);
        test::PutU32(b, 36, count);
        images.push_back(b);
    }
    // The table position past the bytes held.
    Bytes far = test::MakeSpanImage(4, 3, spans);
    test::PutU32(far, 28, 4000);
    images.push_back(far);

    int compared = 0;
    for (std::size_t k = 0; k < images.size(); ++k) {
        const Bytes& image = images[k];
        for (std::size_t held = 0; held <= image.size(); ++held) {
            for (std::uint64_t extra : {0u, 3u, 8u, 64u, 400u, 8000u}) {
                const std::uint64_t size = image.size() + extra;
                const Bytes prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(held));
                SCOPED_TRACE("image " + std::to_string(k) + ", " + std::to_string(held) + " bytes held of " +
                             std::to_string(size));
                ASSERT_EQ(ExpandOutcome(prefix, size, false), ExpandOutcome(prefix, size, true));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

// A small span image, compressed, in a record that claims `claim` bytes.
TbbFrame SpanFrame(const Bytes& spanImage, std::uint32_t claim) {
    TbbFrame f;
    f.width = 1;
    f.height = 1;
    f.unpacked = spanImage;
    f.unpackedSize = claim;
    return f;
}

TEST(FrameClaims, ReaderGivesTheFramesOfHonestRecords) {
    const Bytes image = test::MakeSpanImage(4, 2, {{1, 1, 2, {0x0102, 0x0304}}});
    TbbFile honest;
    honest.inf = false;
    honest.code = 16;
    honest.frames = {SpanFrame(image, UINT32_MAX), SpanFrame(image, UINT32_MAX)};
    TbbFile claiming = honest;
    claiming.frames[0].unpackedSize = k256MiB;
    claiming.frames[1].unpackedSize = static_cast<std::uint32_t>(image.size() + 9);
    // INF rows that the stream makes only in part: the claimed rows past it are zero.
    TbbFile rows;
    rows.code = 8;
    rows.palette = test::MakeTbbPalette(4);
    rows.frames = {TbbFrame{4, 3, 0, Bytes{1, 2, 3, 4, 5}, false, 12}, TbbFrame{4, 3, 0, Bytes{1, 2, 3, 4, 5}, false, k256MiB}};

    TMemoryStream a(test::MakeTbb(honest)), b(test::MakeTbb(claiming)), c(test::MakeTbb(rows));
    tbb::TTbbReader ha(a, "honest.tbb"), hb(b, "claiming.tbb"), hc(c, "rows.tbb");
    for (std::uint32_t i = 0; i < 2; ++i) {
        const Bytes want = ha.DecodeFrame(i).pixels;
        const tbb::TDecodedFrame& got = hb.DecodeFrame(i);
        EXPECT_EQ(got.width, 4u);
        EXPECT_EQ(got.height, 2u);
        EXPECT_EQ(got.pixels, want);
        const tbb::TDecodedFrame& r = hc.DecodeFrame(i);
        Bytes full = r.pixels;
        full.resize(12, 0);
        EXPECT_EQ(full, (Bytes{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0}));
    }
}

TEST(FrameClaims, AStreamThatEndsEarlyNamesTheClaimedSize) {
    TbbFile f;
    f.inf = false;
    f.code = 15;
    TbbFrame frame = SpanFrame(test::MakeSpanImage(4, 2, {}), k256MiB);
    // The stored form claims eight tokens per payload byte: once the 43
    // bytes of the span image are out, the next token has no data.
    frame.stored = true;
    f.frames = {frame};
    const Bytes file = test::MakeTbb(f);
    TMemoryStream stream(file);
    tbb::TTbbReader reader(stream, "cut.tbb");
    const Error e = test::ThrownError([&] { reader.DecodeFrame(0); });
    EXPECT_NE(std::string(e.what()).find("ends early, after 43 of 268435456 bytes"), std::string::npos) << e.what();
}

// Peak resident memory of a child in KiB, read while it runs; the child is
// killed once it passes limitKiB or runs past the time limit.
struct ChildPeak {
    int exitCode = -1;
    long peakKiB = 0;
    bool killed = false;
};

long VmHwmKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

ChildPeak RunCliWatched(const std::vector<std::string>& args, long limitKiB, int seconds, const std::string& err) {
    ChildPeak peak;
    const pid_t pid = test::SpawnCli(args, err);
    if (pid < 0) return peak;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            peak.peakKiB = std::max(peak.peakKiB, usage.ru_maxrss);
            peak.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return peak;
        }
        peak.peakKiB = std::max(peak.peakKiB, VmHwmKiB(pid));
        if (peak.peakKiB > limitKiB || std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            peak.killed = true;
            return peak;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// 65,535 CPL frames, each record claiming 256 MiB: one in 64 holds a small
// picture, the others a span image of width 0.
Bytes ClaimingCplFile(bool claim) {
    TbbFile f;
    f.inf = false;
    f.code = 16;
    const Bytes picture = test::MakeSpanImage(6, 3, {{1, 1, 4, {0x7C00, 0x03E0, 0x001F, 0x7FFF}}});
    const Bytes empty = test::MakeSpanImage(0, 3, {});
    for (int i = 0; i < 65535; ++i)
        f.frames.push_back(SpanFrame(i % 64 == 0 ? picture : empty, claim ? k256MiB : UINT32_MAX));
    return test::MakeTbb(f);
}

// AddressSanitizer keeps freed memory in quarantine (hundreds of MiB), so a
// process's peak says nothing there; the normal build measures it.
constexpr bool kMemoryIsMeasurable = !test::kUnderAddressSanitizer;
constexpr long kPeakLimitKiB = 64 * 1024;

TEST(FrameClaims, SixtyFiveThousandFramesClaiming256MiBEachExtractInLittleMemory) {
    if (!kMemoryIsMeasurable) GTEST_SKIP() << "peak memory is measured in the build without AddressSanitizer";
    test::TempDir dir;
    std::vector<std::string> folders;
    for (const bool claim : {false, true}) {
        const std::string name = claim ? "claiming" : "honest";
        std::filesystem::create_directories(dir / (name + "/game"));
        const std::string source = dir / (name + "/game/anim.tbb");
        test::WriteFile(source, ClaimingCplFile(claim));
        const std::string work = dir / (name + "/work");
        // Generous: the process itself, one small frame at a time, and the
        // file's frame records; never one claimed 256 MiB.
        const ChildPeak peak =
            RunCliWatched({"extract", "--workdir", work, source}, kPeakLimitKiB, 600, dir / (name + ".err"));
        SCOPED_TRACE(name + ": " + test::ReadText(dir / (name + ".err")));
        ASSERT_FALSE(peak.killed) << "peak " << peak.peakKiB << " KiB";
        EXPECT_EQ(peak.exitCode, 0);
        EXPECT_LT(peak.peakKiB, kPeakLimitKiB);
        folders.push_back(work + "/anim.tbb");
    }
    const std::vector<std::string> frames = test::VisibleEntries(folders[0]);
    EXPECT_EQ(frames.size(), 1024u);
    EXPECT_EQ(test::VisibleEntries(folders[1]), frames);
    for (const std::string& frame : frames)
        ASSERT_EQ(test::ReadFile(folders[1] + "/" + frame), test::ReadFile(folders[0] + "/" + frame)) << frame;
}

// ---- frames whose image would be huge ----

// A CPL file whose one span image claims 11000 x 11000 pixels (a 363 MB
// BMP) with a single pixel painted, and an INF file of 256 palette entries
// whose one frame claims 16000 x 16000 8-bit rows from four bytes.
Bytes CplBomb() {
    TbbFile f;
    f.inf = false;
    f.code = 16;
    f.infoExtra = 0;
    f.frames = {SpanFrame(test::MakeSpanImage(11000, 11000, {{0, 0, 0, {0x7FFF}}}, 0, 0), UINT32_MAX)};
    return test::MakeTbb(f);
}

Bytes InfBomb(std::uint16_t width = 16000, std::uint16_t height = 16000) {
    TbbFile f;
    f.code = 8;
    f.palette = test::MakeTbbPalette(256);
    f.frames = {TbbFrame{width, height, 0, Bytes{1, 2, 3, 4}, false, std::uint32_t{width} * height}};
    return test::MakeTbb(f);
}

TEST(FrameClaims, HugeImagesAreRefusedBeforeAnythingIsWritten) {
    struct Bomb {
        const char* name;
        Bytes file;
        const char* claim;
    };
    for (const Bomb& bomb : {Bomb{"cpl", CplBomb(), "11000 x 11000 pixels"},
                             Bomb{"inf", InfBomb(), "16000 x 16000 pixels"}}) {
        SCOPED_TRACE(std::string(bomb.name) + ", " + std::to_string(bomb.file.size()) + " bytes");
        EXPECT_LT(bomb.file.size(), 1200u);
        test::TempDir dir;
        const std::string source = dir / "anim.tbb", work = dir / "work", err = dir / "err.txt";
        test::WriteFile(source, bomb.file);
        const ChildPeak peak = RunCliWatched({"extract", "--workdir", work, source}, 4 * kPeakLimitKiB, 60, err);
        ASSERT_FALSE(peak.killed) << "peak " << peak.peakKiB << " KiB";
        EXPECT_EQ(peak.exitCode, 1);
        if (kMemoryIsMeasurable) EXPECT_LT(peak.peakKiB, kPeakLimitKiB);
        const std::string text = test::ReadText(err);
        EXPECT_NE(text.find("frame 0 (Frame_0.bmp) claims an image of " + std::string(bomb.claim)), std::string::npos)
            << text;
        EXPECT_NE(text.find("--allow-large-frames"), std::string::npos) << text;
        EXPECT_TRUE(test::VisibleEntries(work + "/anim.tbb").empty());
    }
}

// Just past the limit is refused; the option lets it through.
TEST(FrameClaims, AllowLargeFramesExtractsAFramePastTheLimit) {
    test::TempDir dir;
    const std::string source = dir / "anim.tbb", work = dir / "work";
    test::WriteFile(source, InfBomb(4097, 4096));
    EXPECT_EQ(test::RunCli({"extract", "--workdir", work, source}), 1);
    EXPECT_FALSE(std::filesystem::exists(work + "/anim.tbb/Frame_0.bmp"));
    EXPECT_EQ(test::RunCli({"extract", "--allow-large-frames", "--workdir", work, source}), 0);
    EXPECT_GT(std::filesystem::file_size(work + "/anim.tbb/Frame_0.bmp"), std::uintmax_t{4097} * 4096);
}

// An 8-bit RLE BMP of 1,080 bytes claiming 16000 x 16000 pixels, given back
// for an 8 x 4 frame: refused by its header, never decoded.
TEST(FrameClaims, AGivenBackBmpIsMeasuredBeforeItIsDecoded) {
    test::TempDir dir;
    const std::string source = test::WriteSmallFrames(dir / "anim.tbb", 1), work = dir / "work";
    const std::string err = dir / "err.txt";
    ASSERT_EQ(test::RunCli({"extract", "--workdir", work, source}), 0);
    Bytes bmp(14 + 40 + 1024, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bmp[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(10, 14 + 40 + 1024);
    put32(14, 40);
    put32(18, 16000);
    put32(22, 16000);
    bmp[26] = 1;
    bmp[28] = 8;
    put32(30, 1);  // RLE8
    put32(34, 2);
    put32(46, 256);
    bmp.insert(bmp.end(), {0, 1});  // end of bitmap: every pixel 0
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    test::WriteFile(work + "/anim.tbb/Frame_0.bmp", bmp);
    const Bytes before = test::ReadFile(source);
    const ChildPeak peak = RunCliWatched({"insert", "--workdir", work, work + "/result.log"}, 4 * kPeakLimitKiB, 60, err);
    ASSERT_FALSE(peak.killed) << "peak " << peak.peakKiB << " KiB";
    EXPECT_EQ(peak.exitCode, 1);
    if (kMemoryIsMeasurable) EXPECT_LT(peak.peakKiB, kPeakLimitKiB);
    EXPECT_NE(test::ReadText(err).find("is 8 x 4 pixels, 8-bit; the image is 16000 x 16000 pixels"), std::string::npos)
        << test::ReadText(err);
    EXPECT_EQ(test::ReadFile(source), before);
}

}  // namespace
}  // namespace sorvane

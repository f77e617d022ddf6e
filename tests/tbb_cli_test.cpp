// The sample frame bitmaps taken apart by the command-line tool, and the BMP
// files checked with an independent reader (Pillow) against the frames as our
// reference decoder sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/fixtures.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;

const char kPython[] = "/usr/bin/python3";

// One line per pixel format and size, then every pixel: palette indices for
// indexed images, 15-bit values (the top five bits of each channel) for RGB.
const char kDescribe[] = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.mode, im.size[0], im.size[1])
out = []
for y in range(im.size[1]):
    for x in range(im.size[0]):
        p = im.getpixel((x, y))
        out.append(str(p) if im.mode in ("P", "L", "1") else str((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)))
print(" ".join(out))
)PY";

std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

struct Described {
    std::string mode;
    int width = 0, height = 0;
    std::vector<unsigned> pixels;
};

Described Describe(const std::string& script, const std::string& bmp) {
    std::istringstream in(Shell(std::string(kPython) + " " + script + " '" + bmp + "'"));
    Described d;
    in >> d.mode >> d.width >> d.height;
    unsigned v;
    while (in >> v) d.pixels.push_back(v);
    return d;
}

bool HavePillow() { return std::system((std::string(kPython) + " -c 'import PIL' 2>/dev/null").c_str()) == 0; }

TEST(TbbCli, SamplesExtractToBmpFilesAnIndependentReaderAgreesWith) {
    if (!HavePillow()) GTEST_SKIP() << "python3-pil is not installed";
    test::TempDir dir;
    const std::string script = dir / "describe.py";
    test::WriteText(script, kDescribe);
    const std::string examples = std::string(SORVANE_SOURCE_DIR) + "/examples";
    const std::string work = dir / "work";
    const std::string command = std::string(SORVANE_CLI) + " extract --workdir '" + work + "' '" + examples +
                                "/sample_inf.tbb' '" + examples + "/sample_cpl.tbb' 2>&1";
    const std::string printed = Shell(command);
    EXPECT_NE(printed.find("Frame_1.bmp skiped."), std::string::npos) << printed;

    const std::string log = test::ReadText(work + "/result.log");
    EXPECT_NE(log.find("#Target BMP:" + work + "/sample_inf.tbb/Frame_0.bmp\r\n#Target BMP: NULL\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("#Target CPL:" + work + "/sample_cpl.tbb/Frame_1.bmp\r\n"), std::string::npos) << log;

    // INF, 8-bit: indices equal the unpacked rows (the stored width 13 is
    // rounded to 16 for frame 2).
    const auto inf = test::ReadTbbRecords(test::ReadFile(examples + "/sample_inf.tbb"));
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        const Described d = Describe(script, work + "/sample_inf.tbb/Frame_" + std::to_string(i) + ".bmp");
        const auto& r = inf[static_cast<std::size_t>(i)];
        const int width = (r.width + 3) / 4 * 4;
        EXPECT_EQ(d.mode, "P");
        EXPECT_EQ(d.width, width);
        EXPECT_EQ(d.height, r.height);
        EXPECT_EQ(d.pixels, std::vector<unsigned>(r.unpacked.begin(), r.unpacked.end()));
    }

    // CPL, code 16: a 24-bit image whose colours are the span raster.
    const auto cpl = test::ReadTbbRecords(test::ReadFile(examples + "/sample_cpl.tbb"));
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const Bytes& span = cpl[static_cast<std::size_t>(i)].unpacked;
        const std::uint32_t w = test::U32At(span, 12), h = test::U32At(span, 16);
        std::vector<unsigned> raster(std::size_t{w} * h, 0);
        std::size_t at = test::U32At(span, 28);
        const std::uint32_t count = test::U32At(span, at);
        at += 4;
        for (std::uint32_t k = 0; k < count; ++k) {
            const unsigned row = test::U16At(span, at), first = test::U16At(span, at + 2), last = test::U16At(span, at + 4);
            at += 6;
            for (unsigned x = first; x <= last; ++x, at += 2) raster[row * w + x] = test::U16At(span, at);
        }
        const Described d = Describe(script, work + "/sample_cpl.tbb/Frame_" + std::to_string(i) + ".bmp");
        EXPECT_EQ(d.mode, "RGB");
        EXPECT_EQ(d.width, static_cast<int>(w));
        EXPECT_EQ(d.height, static_cast<int>(h));
        EXPECT_EQ(d.pixels, raster);
    }
}

}  // namespace
}  // namespace sorvane

// Opening the preview of a 20,000-frame bitmap, against decoding every frame
// (what a preview that made all its thumbnails up front would pay at least).
//
//   preview_open ROUNDS
//       writes the file into the temporary folder, then per round times both
//       sides, the order alternated and `sync` before each timed run, and
//       prints "open SECONDS" and "decode-all SECONDS" lines for
//       preview_open.sh to summarise, then "check ..." lines comparing what
//       each side saw.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QtTest/QTest>

#include "formats/tbb_reader.h"
#include "gui/preview_frames.h"
#include "gui/preview_window.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"

using namespace sorvane;

namespace {

constexpr int kFrames = 20000;

test::Bytes MakeFile() {
    test::TbbFile file;
    file.code = 8;
    file.palette = test::MakeTbbPalette(256);
    for (int i = 0; i < kFrames; ++i) {
        test::TbbFrame frame;
        frame.width = 64;
        frame.height = 64;
        frame.stored = true;
        frame.unpacked = test::FrameRows(64, 64, 8, static_cast<std::uint32_t>(i));
        file.frames.push_back(std::move(frame));
    }
    return test::MakeTbb(file);
}

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Until the window is on screen with its first frames drawn.
int OpenPreview(const std::string& path, int* decoded) {
    gui::TPreviewWindow window(path, jkTBB, {});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::abort();
    QApplication::processEvents();
    auto* frames = qobject_cast<gui::TFramePreview*>(window.Content());
    if (!frames) std::abort();
    *decoded = frames->Model().Decoded();
    return frames->Model().rowCount();
}

int DecodeAll(const std::string& path) {
    TFileStream file(path, TFileStream::Mode::Read);
    tbb::TTbbReader reader(file, path);
    const tbb::TFramePalette& palette = reader.ReadPalette();
    int made = 0;
    for (std::uint32_t i = 0; i < reader.FrameCount(); ++i)
        if (tbb::FrameImage(reader.DecodeFrame(i), reader.Format(), palette).Width() > 0) ++made;
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    test::TempDir dir;
    const std::string path = dir / "big.tbb";
    test::WriteFile(path, MakeFile());
    std::printf("file %s bytes\n", std::to_string(test::ReadFile(path).size()).c_str());

    int rows = 0, decoded = 0, made = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool open = (side == 0) == (round % 2 == 0);
            ::sync();
            const auto t0 = std::chrono::steady_clock::now();
            if (open)
                rows = OpenPreview(path, &decoded);
            else
                made = DecodeAll(path);
            std::printf("%s %.6f\n", open ? "open" : "decode-all", Seconds(t0));
        }
    }
    std::printf("check frames listed by the preview %d, decoded by it %d, decoded all %d\n", rows, decoded, made);
    return rows == kFrames && made == kFrames ? 0 : 1;
}

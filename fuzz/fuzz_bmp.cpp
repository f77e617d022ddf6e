// The BMP loader on any bytes: an image or "Bitmap image is not valid" (or a
// read error), never a crash or a huge allocation. What loads must save and
// load again with the same size and pixel format, which ReadBmpSize gives
// from the headers alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imaging/bmp.h"
#include "imaging/image.h"
#include "platform/error.h"
#include "platform/stream.h"

namespace {
constexpr std::uint64_t kDecodeCap = std::uint64_t{16} << 20;  // pixel bytes an input may cost
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sorvane::TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    // The size read from the headers alone: refused exactly when the image
    // is, and the loaded image's size when it loads.
    bool sized = true;
    sorvane::TBmpSize size0;
    try {
        size0 = sorvane::ReadBmpSize(in);
    } catch (const sorvane::Error&) {
        sized = false;
    }
    // The headers may ask for an image of up to the loader's limits (a few
    // bytes of RLE data for 256 MiB of pixels): decoding that takes seconds
    // per run here, so the headers' answer is all that is checked of it.
    if (sized && static_cast<std::uint64_t>(size0.Width) * static_cast<std::uint64_t>(size0.Height) *
                         ((sorvane::BitsPerPixel(size0.Format) + 7) / 8) > kDecodeCap)
        return 0;
    in.Seek(0);
    sorvane::TImage image;
    try {
        image = sorvane::LoadBmp(in);
    } catch (const sorvane::Error&) {
        return 0;
    }
    if (!sized || size0.Width != image.Width() || size0.Height != image.Height() ||
        size0.Format != image.PixelFormat()) {
        std::fprintf(stderr, "the headers' size differs from the loaded image's\n");
        std::abort();
    }
    sorvane::TMemoryStream saved;
    sorvane::SaveBmp(image, saved);
    saved.Seek(0);
    const sorvane::TImage again = sorvane::LoadBmp(saved);
    if (again.Width() != image.Width() || again.Height() != image.Height() ||
        again.PixelFormat() != image.PixelFormat()) {
        std::fprintf(stderr, "saved BMP loads as %dx%d format %d, was %dx%d format %d\n", again.Width(),
                     again.Height(), static_cast<int>(again.PixelFormat()), image.Width(), image.Height(),
                     static_cast<int>(image.PixelFormat()));
        std::abort();
    }
    return 0;
}

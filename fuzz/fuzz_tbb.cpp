// Frame bitmaps from any bytes through the reader: the header, the palette,
// every record and the decode of every frame pass or raise the library's
// error. A frame that decodes becomes the image extraction saves, of the
// record's size (or the span image's) and the code's format; that image,
// saved and loaded as a BMP, is what insertion takes back, and the frame it
// builds from it holds the same pixels.
//
// Frames that would cost more than 256 KiB here are skipped, so that a
// header asking for a huge raster costs nothing per run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "formats/tbb_reader.h"
#include "formats/tbb_writer.h"
#include "imaging/bmp.h"
#include "imaging/image.h"
#include "imaging/palette.h"
#include "imaging/spans.h"
#include "platform/byteorder.h"
#include "platform/error.h"
#include "platform/stream.h"

namespace {

using namespace sorvane;
using namespace sorvane::tbb;

constexpr std::uint64_t kFrameCap = std::uint64_t{256} << 10;  // bytes one frame may cost
constexpr std::uint64_t kRunCap = std::uint64_t{1} << 20;      // bytes all frames of an input may cost

[[noreturn]] void Fail(const char* what, std::uint32_t frame) {
    std::fprintf(stderr, "frame %u: %s\n", frame, what);
    std::abort();
}

TPixelFormat SavedFormat(const TFrameFormat& format) {
    return format.PixelFormat == TPixelFormat::pf15bit ? TPixelFormat::pf24bit : format.PixelFormat;
}

// Bytes extraction and insertion of this frame hold at once, roughly; 0 when
// the span image's raster must be looked at first.
std::uint64_t Cost(const TTbbReader& reader, const TRecordHead& r) {
    if (!reader.IsInf()) return 3 * std::uint64_t{r.unpackedSize};
    const std::uint32_t width = RoundedWidth(r.width, reader.Format());
    return 2 * std::uint64_t{r.unpackedSize} + 3 * ImageRowBytes(TPixelFormat::pf32bit, width) * r.height;
}

// The 16-bit pixels extraction widens to 24 bits keep 15 of their bits.
bool SameBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t n, bool pixels15) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t mask = pixels15 && (k & 1) ? 0x7F : 0xFF;
        if ((a[k] & mask) != (b[k] & mask)) return false;
    }
    return true;
}

// The colours the frame's indices stand for, as insertion takes them.
TPalette FramePaletteOf(const TTbbReader& reader, const TFramePalette& block) {
    const TFrameFormat& format = reader.Format();
    if (format.HasPalette) return MakePalette(block.count, block.packed);
    return IsIndexed(format.PixelFormat) ? TImage(format.PixelFormat, 0, 0).Palette() : TPalette{};
}

// The image of a decoded frame, saved and loaded back: insertion must find it
// unchanged (the record kept as it is), or rebuild the same pixels.
void CheckRoundTrip(TTbbReader& reader, const TFramePalette& block, const TRecordHead& r, std::uint32_t i,
                    const TDecodedFrame& frame, const TImage& image) {
    TMemoryStream bmp;
    SaveBmp(image, bmp);
    bmp.Seek(0);
    TImage loaded = LoadBmp(bmp);
    if (loaded.Width() != image.Width() || loaded.Height() != image.Height() ||
        loaded.PixelFormat() != image.PixelFormat())
        Fail("the saved frame loads with another size or format", i);
    // Extraction decodes only the rows; insertion reads the whole record to
    // keep what lies past them, and refuses a record damaged there.
    try {
        (void)reader.Unpack(r, i);
    } catch (const Error&) {
        return;
    }
    std::vector<std::uint8_t> payload;
    try {
        TFrameEdit edit = EditFrame(reader, r, i, loaded, "frame.bmp", FramePaletteOf(reader, block));
        if (edit.unchanged) return;
        payload = std::move(edit.payload);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fail("insertion refuses the image extraction wrote", i);
    }
    if (payload.size() != r.unpackedSize) Fail("the new payload is not the old unpacked size", i);
    const bool pixels15 = reader.Format().PixelFormat == TPixelFormat::pf15bit;
    if (reader.IsInf()) {
        if (!SameBytes(payload, frame.pixels, frame.pixels.size(), pixels15)) Fail("rows differ after insertion", i);
        return;
    }
    TMemoryStream spans(std::move(payload));
    std::uint16_t w = 0, h = 0;
    ExpandSpans(spans, w, h);
    if (spans.Size() != frame.pixels.size() || !SameBytes(spans.Bytes(), frame.pixels, frame.pixels.size(), true))
        Fail("span pixels differ after insertion", i);
}

void CheckFrame(TTbbReader& reader, const TFramePalette& palette, const TRecordHead& r, std::uint32_t i,
                const TDecodedFrame& frame, std::uint32_t spanWidth, std::uint32_t spanHeight) {
    const TFrameFormat& format = reader.Format();
    if (reader.IsInf()) {
        const std::uint32_t width = RoundedWidth(r.width, format);
        if (frame.empty != (r.unpackedSize == 0 || width == 0 || r.height == 0)) Fail("wrongly skipped", i);
        if (frame.empty) return;
        if (frame.width != width || frame.height != r.height) Fail("raster size is not the record's", i);
        const std::uint64_t rows = RowLength(width, format) * r.height;
        // Only what the compressed bytes can make is held; the rest is zero.
        if (frame.pixels.size() > std::min<std::uint64_t>(r.unpackedSize, rows)) Fail("row data size", i);
    } else {
        if (frame.empty != (r.unpackedSize == 0 || spanWidth == 0 || spanHeight == 0)) Fail("wrongly skipped", i);
        if (frame.empty) return;
        if (frame.width != spanWidth || frame.height != spanHeight) Fail("raster size is not the span image's", i);
        if (frame.pixels.size() != std::uint64_t{spanWidth} * spanHeight * 2) Fail("raster data size", i);
    }
    const TImage image = FrameImage(frame, format, palette);
    if (static_cast<std::uint32_t>(image.Width()) != frame.width ||
        static_cast<std::uint32_t>(image.Height()) != frame.height || image.PixelFormat() != SavedFormat(format))
        Fail("the saved image has another size or format", i);
    CheckRoundTrip(reader, palette, r, i, frame, image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMemoryStream file(std::vector<std::uint8_t>(data, data + size));
    std::unique_ptr<TTbbReader> reader;
    const TFramePalette* palette = nullptr;
    try {
        reader = std::make_unique<TTbbReader>(file, "fuzz.tbb");
        palette = &reader->ReadPalette();
    } catch (const Error&) {
        return 0;
    }
    const TFrameFormat& format = reader->Format();
    const std::uint64_t colours = format.HasPalette ? std::uint64_t{1} << BitsPerPixel(format.PixelFormat) : 0;
    if (palette->count > colours || palette->packed.Size() < 3 * std::uint64_t{palette->count})
        Fail("the palette holds fewer colours than it counts", 0);

    std::uint64_t spent = 0;
    for (std::uint32_t i = 0; i < reader->FrameCount(); ++i) {
        TRecordHead r;
        try {
            r = reader->Record(i);
        } catch (const Error&) {
            return 0;  // the walk cannot go past a broken record
        }
        std::uint64_t cost = Cost(*reader, r);
        std::uint32_t spanWidth = 0, spanHeight = 0;
        if (!reader->IsInf() && r.unpackedSize >= 20 && cost <= kFrameCap) {
            try {
                SpanImageSize(reader->Unpack(r, i), i, reader->Name(), spanWidth, spanHeight);
            } catch (const Error&) {
            }
            cost += 8 * std::uint64_t{spanWidth} * spanHeight;
        }
        if (cost > kFrameCap || spent + cost > kRunCap) continue;
        spent += cost;
        const TDecodedFrame* frame = nullptr;
        try {
            frame = &reader->DecodeFrame(i);
        } catch (const Error&) {
            continue;
        }
        CheckFrame(*reader, *palette, r, i, *frame, spanWidth, spanHeight);
    }
    return 0;
}

#include "imaging/spans.h"

#include <cstring>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "platform/byteorder.h"
#include "platform/error.h"
#include "platform/stream.h"

namespace sorvane {
namespace {

constexpr std::uint64_t kWidthPos = 12;
constexpr std::uint64_t kHeightPos = 16;
constexpr std::uint64_t kTablePos = 28;
constexpr std::uint64_t kSpanHeader = 6;  // row, first column, last column
// Frames are at most 16-bit sized, and a raster this large is no game frame;
// refusing it keeps a lying header from asking for gigabytes.
constexpr std::uint32_t kMaxSide = 0xFFFF;
constexpr std::uint64_t kMaxRasterBytes = std::uint64_t{256} << 20;

std::string Str(std::uint64_t v) { return std::to_string(v); }

// Reads fields of a span image held in memory; every read is checked and an
// overrun raises "Stream read error" naming what was read.
class TSpanReader {
public:
    explicit TSpanReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    void Need(std::uint64_t pos, std::uint64_t n, const std::string& what) const {
        if (pos > bytes_.size() || n > bytes_.size() - pos)
            ThrowStreamRead("span image: " + what + ": " + Str(n) + " bytes wanted at offset " + Str(pos) +
                            ", data holds " + Str(bytes_.size()));
    }
    std::uint16_t U16(std::uint64_t pos) const {
        const std::size_t p = static_cast<std::size_t>(pos);
        return LoadU16(bytes_.data() + p);
    }
    std::uint32_t U32(std::uint64_t pos, const std::string& what) const {
        Need(pos, 4, what);
        const std::size_t p = static_cast<std::size_t>(pos);
        return LoadU32(bytes_.data() + p);
    }

private:
    const std::vector<std::uint8_t>& bytes_;
};

struct TSpan {
    std::uint16_t row, first, last;
    std::uint64_t pixelPos;    // first pixel byte in the span image
    std::uint64_t pixelBytes;  // 2 x (last - first + 1)
};

std::string SpanName(std::uint32_t index, std::uint16_t row, std::uint16_t first, std::uint16_t last) {
    return "span " + Str(index) + " (row " + Str(row) + ", columns " + Str(first) + " to " + Str(last) + ")";
}

// Walks the span table at T and calls visit(index, span) for each span after
// checking that its header and pixels lie inside the data and that it is not
// reversed. The caller checks the span against its raster or image.
template <typename Visit>
void ForEachSpan(const std::vector<std::uint8_t>& bytes, Visit&& visit) {
    TSpanReader reader(bytes);
    const std::uint32_t table = reader.U32(kTablePos, "span table position");
    const std::uint32_t count = reader.U32(table, "span count");
    std::uint64_t pos = std::uint64_t{table} + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        reader.Need(pos, kSpanHeader, "span " + Str(i));
        TSpan span{reader.U16(pos), reader.U16(pos + 2), reader.U16(pos + 4), pos + kSpanHeader, 0};
        const std::string name = SpanName(i, span.row, span.first, span.last);
        if (span.last < span.first) ThrowInvalid("Span image: " + name + " ends before it begins");
        span.pixelBytes = 2 * (std::uint64_t{span.last} - span.first + 1);
        reader.Need(span.pixelPos, span.pixelBytes, name);
        visit(i, span);
        pos = span.pixelPos + span.pixelBytes;
    }
}

[[noreturn]] void ThrowOutside(std::uint32_t index, const TSpan& span, std::uint64_t width, std::uint64_t height,
                               const char* what) {
    ThrowInvalid("Span image: " + SpanName(index, span.row, span.first, span.last) + " lies outside the " +
                 Str(width) + " x " + Str(height) + " " + what);
}

}  // namespace

void ExpandSpans(TMemoryStream& stream, std::uint16_t& width, std::uint16_t& height) {
    std::vector<std::uint8_t>& bytes = stream.Bytes();
    TSpanReader reader(bytes);
    const std::uint32_t w = reader.U32(kWidthPos, "width");
    const std::uint32_t h = reader.U32(kHeightPos, "height");
    if (w > kMaxSide || h > kMaxSide || std::uint64_t{w} * h * 2 > kMaxRasterBytes)
        ThrowInvalid("Span image of " + Str(w) + " x " + Str(h) + " pixels is too large");
    const std::size_t rowBytes = std::size_t{w} * 2;
    std::vector<std::uint8_t> raster(rowBytes * h);

    // An empty raster takes no pixels: its span table is not looked at.
    if (!raster.empty()) {
        ForEachSpan(bytes, [&](std::uint32_t index, const TSpan& span) {
            if (span.row >= h || span.last >= w) ThrowOutside(index, span, w, h, "frame");
            std::memcpy(raster.data() + span.row * rowBytes + std::size_t{span.first} * 2,
                        bytes.data() + span.pixelPos, static_cast<std::size_t>(span.pixelBytes));
        });
    }
    bytes = std::move(raster);
    stream.Seek(0);
    width = static_cast<std::uint16_t>(w);
    height = static_cast<std::uint16_t>(h);
}

void StoreSpans(TMemoryStream& stream, const TImage& image) {
    if (BitsPerPixel(image.PixelFormat()) != 16)
        ThrowInvalid("Span pixels are 16 bits wide; the image has " + Str(BitsPerPixel(image.PixelFormat())) +
                     " bits per pixel");
    std::vector<std::uint8_t>& bytes = stream.Bytes();
    const auto imageWidth = static_cast<std::uint64_t>(image.Width());
    const auto imageHeight = static_cast<std::uint64_t>(image.Height());
    // Check every span before changing any, so a refused image leaves the
    // span image as it was.
    ForEachSpan(bytes, [&](std::uint32_t index, const TSpan& span) {
        if (span.row >= imageHeight || span.last >= imageWidth)
            ThrowOutside(index, span, imageWidth, imageHeight, "image");
    });
    // Pixels only: the walk reads the span headers, never the bytes written.
    ForEachSpan(bytes, [&](std::uint32_t, const TSpan& span) {
        std::memcpy(bytes.data() + span.pixelPos, image.Row(span.row) + std::size_t{span.first} * 2,
                    static_cast<std::size_t>(span.pixelBytes));
    });
}

}  // namespace sorvane

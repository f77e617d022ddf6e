#include "imaging/spans.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "platform/byteorder.h"
#include "platform/error.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {
namespace {

constexpr std::uint64_t kWidthOffset = 12;
constexpr std::uint64_t kHeightOffset = 16;
constexpr std::uint64_t kTableOffset = 28;
constexpr std::uint64_t kSpanHeader = 6;  // row, first column, last column
// Width, height and the table's position lie in the first 32 bytes; span
// pixels there would rewrite them when an image is stored, so that the span
// image no longer says what it said.
constexpr std::uint64_t kHeaderBytes = 32;
// Frames are at most 16-bit sized, and a raster this large is no game frame;
// refusing it keeps a lying header from asking for gigabytes.
constexpr std::uint32_t kMaxSide = 0xFFFF;
constexpr std::uint64_t kMaxRasterBytes = std::uint64_t{256} << 20;

// Reads fields of a span image held in memory; every read is checked and an
// overrun raises "Stream read error" naming what was read. The image may be
// longer than the bytes held (size >= bytes.size()): the bytes past them are
// known to be zero and read as such.
class TSpanReader {
public:
    TSpanReader(const std::vector<std::uint8_t>& bytes, std::uint64_t size) : bytes_(bytes), size_(size) {}
    explicit TSpanReader(const std::vector<std::uint8_t>& bytes) : TSpanReader(bytes, bytes.size()) {}

    std::uint64_t Size() const { return size_; }
    std::uint64_t Held() const { return bytes_.size(); }
    bool Fits(std::uint64_t pos, std::uint64_t n) const { return pos <= size_ && n <= size_ - pos; }
    void Need(std::uint64_t pos, std::uint64_t n, const std::string& what) const {
        if (!Fits(pos, n))
            ThrowStreamRead("span image: " + what + ": " + Num(n) + " bytes wanted at offset " + Num(pos) +
                            ", data holds " + Num(size_));
    }
    std::uint16_t U16(std::uint64_t pos) const {
        std::uint8_t b[2];
        Copy(b, pos, 2);
        return LoadU16(b);
    }
    std::uint32_t U32(std::uint64_t pos, const std::string& what) const {
        Need(pos, 4, what);
        std::uint8_t b[4];
        Copy(b, pos, 4);
        return LoadU32(b);
    }
    // n bytes from pos (checked by Need), zeros past the bytes held.
    void Copy(std::uint8_t* to, std::uint64_t pos, std::uint64_t n) const {
        const std::uint64_t held = pos < bytes_.size() ? std::min<std::uint64_t>(n, bytes_.size() - pos) : 0;
        if (held > 0) std::memcpy(to, bytes_.data() + pos, static_cast<std::size_t>(held));
        if (held < n) std::memset(to + held, 0, static_cast<std::size_t>(n - held));
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t size_;
};

struct TSpan {
    std::uint16_t row, first, last;
    std::uint64_t pixelOffset;    // first pixel byte in the span image
    std::uint64_t pixelBytes;  // 2 x (last - first + 1)
};

std::string SpanName(std::uint32_t index, std::uint16_t row, std::uint16_t first, std::uint16_t last) {
    return "span " + Num(index) + " (row " + Num(row) + ", columns " + Num(first) + " to " + Num(last) + ")";
}

// Walks the span table at T and calls visit(index, span) for each span after
// checking that its header and pixels lie inside the data and that it is not
// reversed. The caller checks the span against its raster or image.
// Past the bytes held every span reads as row 0, column 0, one zero pixel, so
// a run of them does what its first one does: it is visited once, and the
// rest are only checked to fit.
[[noreturn]] void ThrowInHeader(std::uint32_t index, std::uint16_t row, std::uint16_t first, std::uint16_t last,
                                std::uint32_t table) {
    ThrowInvalid("Span image: " + SpanName(index, row, first, last) + " has its pixels inside the " +
                 Num(kHeaderBytes) + "-byte header (the span table begins at " + Num(table) + ")");
}

template <typename Visit>
void ForEachSpan(const TSpanReader& reader, Visit&& visit) {
    const std::uint32_t table = reader.U32(kTableOffset, "span table position");
    const std::uint32_t count = reader.U32(table, "span count");
    std::uint64_t pos = std::uint64_t{table} + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (pos >= reader.Held() && pos <= reader.Size()) {
            constexpr std::uint64_t kZeroSpan = kSpanHeader + 2;
            const std::uint64_t fit = (reader.Size() - pos) / kZeroSpan;
            if (fit > 0 && pos + kSpanHeader < kHeaderBytes) ThrowInHeader(i, 0, 0, 0, table);
            if (fit > 0) visit(i, TSpan{0, 0, 0, pos + kSpanHeader, 2});
            if (count - i <= fit) return;
            pos += fit * kZeroSpan;
            i += static_cast<std::uint32_t>(fit);
        }
        // Names are made only for an error: a frame has thousands of spans.
        if (!reader.Fits(pos, kSpanHeader)) reader.Need(pos, kSpanHeader, "span " + Num(i));
        TSpan span{reader.U16(pos), reader.U16(pos + 2), reader.U16(pos + 4), pos + kSpanHeader, 0};
        if (span.pixelOffset < kHeaderBytes) ThrowInHeader(i, span.row, span.first, span.last, table);
        if (span.last < span.first)
            ThrowInvalid("Span image: " + SpanName(i, span.row, span.first, span.last) + " ends before it begins");
        span.pixelBytes = 2 * (std::uint64_t{span.last} - span.first + 1);
        if (!reader.Fits(span.pixelOffset, span.pixelBytes))
            reader.Need(span.pixelOffset, span.pixelBytes, SpanName(i, span.row, span.first, span.last));
        visit(i, span);
        pos = span.pixelOffset + span.pixelBytes;
    }
}

[[noreturn]] void ThrowOutside(std::uint32_t index, const TSpan& span, std::uint64_t width, std::uint64_t height,
                               const char* what) {
    ThrowInvalid("Span image: " + SpanName(index, span.row, span.first, span.last) + " lies outside the " +
                 Num(width) + " x " + Num(height) + " " + what);
}

}  // namespace

void ExpandSpans(TMemoryStream& stream, std::uint16_t& width, std::uint16_t& height, std::uint64_t size) {
    std::vector<std::uint8_t>& bytes = stream.Bytes();
    const TSpanReader reader(bytes, std::max<std::uint64_t>(size, bytes.size()));
    const std::uint32_t w = reader.U32(kWidthOffset, "width");
    const std::uint32_t h = reader.U32(kHeightOffset, "height");
    if (w > kMaxSide || h > kMaxSide || std::uint64_t{w} * h * 2 > kMaxRasterBytes)
        ThrowInvalid("Span image of " + Num(w) + " x " + Num(h) + " pixels is too large");
    const std::size_t rowBytes = std::size_t{w} * 2;
    // An empty raster takes no pixels: its span table is not looked at.
    // Otherwise every span is checked before the raster is made, so a header
    // that lies about its size costs nothing when its spans give it away.
    if (rowBytes * h > 0) {
        ForEachSpan(reader, [&](std::uint32_t index, const TSpan& span) {
            if (span.row >= h || span.last >= w) ThrowOutside(index, span, w, h, "frame");
        });
    }
    std::vector<std::uint8_t> raster(rowBytes * h);
    if (!raster.empty()) {
        ForEachSpan(reader, [&](std::uint32_t, const TSpan& span) {
            reader.Copy(raster.data() + span.row * rowBytes + std::size_t{span.first} * 2, span.pixelOffset,
                        span.pixelBytes);
        });
    }
    bytes = std::move(raster);
    stream.Seek(0);
    width = static_cast<std::uint16_t>(w);
    height = static_cast<std::uint16_t>(h);
}

void StoreSpans(TMemoryStream& stream, const TImage& image) {
    if (BitsPerPixel(image.PixelFormat()) != 16)
        ThrowInvalid("Span pixels are 16 bits wide; the image has " + Num(BitsPerPixel(image.PixelFormat())) +
                     " bits per pixel");
    std::vector<std::uint8_t>& bytes = stream.Bytes();
    const auto imageWidth = static_cast<std::uint64_t>(image.Width());
    const auto imageHeight = static_cast<std::uint64_t>(image.Height());
    // Check every span before changing any, so a refused image leaves the
    // span image as it was.
    const TSpanReader reader(bytes);
    ForEachSpan(reader, [&](std::uint32_t index, const TSpan& span) {
        if (span.row >= imageHeight || span.last >= imageWidth)
            ThrowOutside(index, span, imageWidth, imageHeight, "image");
    });
    // Pixels only: the walk reads the span headers, never the bytes written.
    ForEachSpan(reader, [&](std::uint32_t, const TSpan& span) {
        std::memcpy(bytes.data() + span.pixelOffset, image.Row(span.row) + std::size_t{span.first} * 2,
                    static_cast<std::size_t>(span.pixelBytes));
    });
}

}  // namespace sorvane

#include "formats/tbb_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "imaging/bmp.h"
#include "imaging/compression.h"
#include "imaging/palette.h"
#include "imaging/spans.h"
#include "platform/error.h"
#include "platform/text_format.h"

namespace sorvane::tbb {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Stores an index in an indexed row: 1 bit (most significant first), 4 bits
// (high nibble first) or 8 bits.
void PutIndex(std::uint8_t* row, TPixelFormat format, int x, unsigned index) {
    if (format == TPixelFormat::pf8bit) {
        row[x] = static_cast<std::uint8_t>(index);
    } else if (format == TPixelFormat::pf4bit) {
        std::uint8_t& b = row[x >> 1];
        b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0u) | (index & 0x0Fu))
                    : static_cast<std::uint8_t>((b & 0x0Fu) | ((index & 0x0Fu) << 4));
    } else {
        const auto bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>((index & 1u) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
    }
}

std::string DepthAdvice(TPixelFormat pf) {
    if (pf == TPixelFormat::pf15bit) return "as a 24-bit or 16-bit BMP";
    // Appended rather than "(" + name: GCC 12 warns falsely about an overlap there.
    std::string advice = "(";
    advice += FormatName(pf);
    advice += IsIndexed(pf) ? " with the frame's palette keeps its indices; any other depth goes in by colour)"
                            : " keeps it exact; any other depth goes in by colour)";
    return advice;
}

// Refuses an image of another size than the frame's, naming both.
void CheckImageSize(std::int64_t width, std::int64_t height, TPixelFormat imageFormat, const TFrameFormat& format,
                    std::uint32_t wantWidth, std::uint32_t wantHeight, const std::string& target, std::uint32_t i,
                    const std::string& name) {
    if (width == std::int64_t{wantWidth} && height == std::int64_t{wantHeight}) return;
    ThrowInvalid(target + ": frame " + Num(i) + " of " + name + " is " + Num(wantWidth) + " x " + Num(wantHeight) +
                 " pixels, " + FormatName(format.PixelFormat) + "; the image is " + Num(width) + " x " +
                 Num(height) + " pixels, " + FormatName(imageFormat) + ": save it at " + Num(wantWidth) + " x " +
                 Num(wantHeight) + " pixels " + DepthAdvice(format.PixelFormat));
}

// The image in the frame's pixel format. Indices are taken as they are only
// when the image is indexed like the frame with the frame's palette entry
// for entry; otherwise every pixel goes in by colour: for an indexed frame
// the lowest palette index of its exact colour, else the nearest (counted);
// for a direct frame the standard conversion (24 to 15 bits as ever).
TImage FitImage(const TImage& image, const TFrameFormat& format, const TPalette& framePalette,
                std::uint32_t wantWidth, std::uint32_t wantHeight, const std::string& target, std::uint32_t i,
                const std::string& name, std::uint64_t& nearest) {
    CheckImageSize(image.Width(), image.Height(), image.PixelFormat(), format, wantWidth, wantHeight, target, i,
                   name);
    const TPixelFormat pf = format.PixelFormat;
    if (!IsIndexed(pf)) {
        if (image.PixelFormat() == pf) return image;
        TImage out(pf, image.Width(), image.Height());
        out.Draw(0, 0, image);
        return out;
    }
    const std::size_t entries = std::size_t{1} << BitsPerPixel(pf);
    if (image.PixelFormat() == pf && SamePalette(image.Palette(), framePalette, entries)) return image;
    TImage out(pf, image.Width(), image.Height());
    out.SetPalette(framePalette);
    TColorToIndex toIndex(framePalette);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) PutIndex(out.Row(y), pf, x, toIndex.Index(image.PixelColor(x, y)));
    nearest = toIndex.NearestCount();
    return out;
}

// Where a new 15-bit pixel has the old one's colour, the old pixel stays,
// bit 15 included; likewise the fourth byte of a 32-bit pixel.
void KeepUnchangedPixels(std::uint8_t* row, const std::uint8_t* old, std::size_t n, TPixelFormat pf) {
    if (pf == TPixelFormat::pf15bit) {
        for (std::size_t k = 0; k + 1 < n; k += 2)
            if (((row[k] ^ old[k]) | ((row[k + 1] ^ old[k + 1]) & 0x7Fu)) == 0) row[k + 1] = old[k + 1];
    } else if (pf == TPixelFormat::pf32bit) {
        for (std::size_t k = 0; k + 3 < n; k += 4)
            if (row[k] == old[k] && row[k + 1] == old[k + 1] && row[k + 2] == old[k + 2]) row[k + 3] = old[k + 3];
    }
}

// The image's rows over the old unpacked data, rowLength bytes each from its
// start, as far as the data reaches; the bytes after the rows stay.
void TakeRows(const TImage& image, std::vector<std::uint8_t>& data, std::uint64_t rowLength) {
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(rowLength, image.RowBytes()));
    std::size_t at = 0;
    std::vector<std::uint8_t> row(len);
    for (int y = 0; y < image.Height() && at < data.size(); ++y) {
        const std::size_t n = std::min(len, data.size() - at);
        if (n == 0) break;  // rows of no bytes (a frame 0 pixels wide) have nothing to take
        std::memcpy(row.data(), image.Row(y), n);
        KeepUnchangedPixels(row.data(), data.data() + at, n, image.PixelFormat());
        std::memcpy(data.data() + at, row.data(), n);
        at += n;
    }
}

// A 16-bit pixel of a raster or a 15-bit image row.
std::uint16_t Pixel16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The CPL payload: the old span image with its span pixels taken from the
// image; pixels the image draws outside every span are counted, since a
// span image has nowhere to keep them.
void EditSpans(TTbbReader& reader, std::uint32_t i, TImage& image, const std::vector<std::uint8_t>& old,
               TFrameEdit& edit) {
    const std::string& name = reader.Name();
    std::uint16_t w = 0, h = 0;
    // The old pixels, and which pixels the spans cover (all span pixels set
    // to 0xFFFF, then expanded: covered 0xFFFF, the rest 0).
    TMemoryStream oldRaster{std::vector<std::uint8_t>(old)};
    InFrame(name, i, [&] { ExpandSpans(oldRaster, w, h); });
    TImage full(TPixelFormat::pf15bit, image.Width(), image.Height());
    for (int y = 0; y < full.Height(); ++y) std::fill_n(full.Row(y), full.RowBytes(), std::uint8_t{0xFF});
    TMemoryStream cover{std::vector<std::uint8_t>(old)};
    InFrame(name, i, [&] {
        StoreSpans(cover, full);
        ExpandSpans(cover, w, h);
    });
    const std::vector<std::uint8_t>& before = oldRaster.Bytes();
    const std::vector<std::uint8_t>& covered = cover.Bytes();
    const int rows = std::min<int>(h, image.Height()), cols = std::min<int>(w, image.Width());
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < cols; ++x) {
            const std::size_t at = (std::size_t(y) * w + std::size_t(x)) * 2;
            if (at + 1 >= before.size() || at + 1 >= covered.size()) break;
            std::uint8_t* p = row + 2 * std::size_t(x);
            if (Pixel16(covered.data() + at) == 0) {
                if ((Pixel16(p) & 0x7FFFu) != 0) ++edit.outside;
            } else if (((Pixel16(p) ^ Pixel16(before.data() + at)) & 0x7FFFu) == 0) {
                p[0] = before[at];
                p[1] = before[at + 1];
            }
        }
    }
    TMemoryStream spans{std::vector<std::uint8_t>(old)};
    InFrame(name, i, [&] { StoreSpans(spans, image); });
    edit.payload = std::move(spans.Bytes());
}

}  // namespace

TTbbWriter::TTbbWriter(TStream& old, TStream& out, const THeader& header, std::string name)
    : old_(old), out_(out), header_(header), name_(std::move(name)) {
    old_.Seek(0);
    out_.CopyFrom(old_, header_.firstRecord);
    positions_.reserve(header_.frameCount);
}

void TTbbWriter::BeginRecord(std::uint32_t i) {
    const std::uint64_t pos = out_.Size();
    if (pos > kU32Max)
        ThrowInvalid(FrameWhere(name_, i) + ": the new file would grow past the 4 GiB a frame table can address");
    positions_.push_back(static_cast<std::uint32_t>(pos));
}

void TTbbWriter::KeepRecord(const TRecordHead& r) {
    out_.Seek(out_.Size());
    old_.Seek(r.pos);
    out_.CopyFrom(old_, r.Next() - r.pos);
}

void TTbbWriter::WriteRecord(const TRecordHead& r, const std::vector<std::uint8_t>& payload) {
    const std::uint64_t recordSize = StoredFormSize(payload.size()) + 4;
    if (recordSize > kU32Max)
        ThrowInvalid(FrameWhere(name_, static_cast<std::uint32_t>(positions_.size() - 1)) + ": the stored form of " +
                     Num(payload.size()) + " bytes does not fit a record");
    out_.Seek(out_.Size());
    out_.WriteU16(r.width);
    out_.WriteU16(r.height);
    out_.WriteU8(r.extra);
    out_.WriteU32(static_cast<std::uint32_t>(recordSize));
    out_.WriteU32(r.unpackedSize);
    WriteStoredForm(out_, payload.data(), payload.size());
}

void TTbbWriter::Finish() {
    const std::uint64_t dataLength = out_.Size() - header_.firstRecord;
    if (dataLength > kU32Max)
        ThrowInvalid(name_ + ": the new frame data of " + Num(dataLength) + " bytes does not fit its length field");
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        out_.Seek(kFrameTableOffset + 4 * std::uint64_t{i});
        out_.WriteU32(positions_[i]);
    }
    out_.Seek(header_.firstRecord - 4);
    out_.WriteU32(static_cast<std::uint32_t>(dataLength));
}

namespace {

// The image comes from load, called once the frame's size is known.
TFrameEdit EditFrameWith(TTbbReader& reader, const TRecordHead& r, std::uint32_t i,
                         const std::function<TImage(std::uint32_t, std::uint32_t)>& load, const std::string& target,
                         const TPalette& framePalette) {
    const TFrameFormat& format = reader.Format();
    TFrameEdit edit;
    const std::vector<std::uint8_t> old = reader.Unpack(r, i);
    std::uint32_t wantWidth = 0, wantHeight = 0;
    if (reader.IsInf()) {
        wantWidth = RoundedWidth(r.width, format);
        wantHeight = r.height;
    } else {
        SpanImageSize(old, i, reader.Name(), wantWidth, wantHeight);
    }
    const TImage image = load(wantWidth, wantHeight);
    TImage fitted =
        FitImage(image, format, framePalette, wantWidth, wantHeight, target, i, reader.Name(), edit.nearest);
    if (reader.IsInf()) {
        edit.payload = old;
        TakeRows(fitted, edit.payload, RowLength(wantWidth, format));
    } else {
        EditSpans(reader, i, fitted, old, edit);
    }
    edit.unchanged = edit.payload == old;
    if (edit.unchanged) edit.payload.clear();
    return edit;
}

}  // namespace

TFrameEdit EditFrame(TTbbReader& reader, const TRecordHead& r, std::uint32_t i, const TImage& image,
                     const std::string& target, const TPalette& framePalette) {
    return EditFrameWith(
        reader, r, i, [&](std::uint32_t, std::uint32_t) { return image; }, target, framePalette);
}

TFrameEdit EditFrame(TTbbReader& reader, const TRecordHead& r, std::uint32_t i, const std::string& target,
                     const TPalette& framePalette) {
    auto load = [&](std::uint32_t wantWidth, std::uint32_t wantHeight) {
        TFileStream in(target, TFileStream::Mode::Read);
        const TBmpSize size = ReadBmpSize(in);
        CheckImageSize(size.Width, size.Height, size.Format, reader.Format(), wantWidth, wantHeight, target, i,
                       reader.Name());
        in.Seek(0);
        return LoadBmp(in);
    };
    return EditFrameWith(reader, r, i, load, target, framePalette);
}

}  // namespace sorvane::tbb

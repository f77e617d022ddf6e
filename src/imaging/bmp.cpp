// Windows BMP files.
//
// Saving writes one layout only: the 14-byte file header, the 40-byte
// BITMAPINFOHEADER, the full colour table of indexed images (2, 16 or 256
// entries), then bottom-up rows padded to 4 bytes, uncompressed (BI_RGB).
//
// Loading accepts what paint programs write:
//   - headers of 12 bytes (OS/2 1.x, 3-byte table entries) and of 40 bytes or
//     more (BITMAPINFOHEADER, V2, V3, V4 = 108, V5 = 124; fields past the
//     first 40 bytes are read only for the colour masks);
//   - bottom-up and top-down rows (top-down only uncompressed);
//   - 1, 4 and 8 bits with colour tables of any length up to the format's;
//     RLE8 and RLE4 (runs may spill into the row's padding, not further);
//   - 16 bits: 5-5-5 loads as pf15bit; any other bit fields (5-6-5 ...) load
//     as pf24bit, each component widened by repeating its bits, so that
//     nothing is lost; the frame inserter turns such an image into 15 bits;
//   - 24 bits; 32 bits with or without bit fields (pf32bit).
// Everything the header says is checked against the file before use: sizes,
// offsets, the table and the rows must lie inside it, and dimensions are
// capped, so a damaged file gives "Bitmap image is not valid" and never an
// oversized allocation.
#include "imaging/bmp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kMaxHeaderSize = 4096;

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// Limits for loading: larger images are refused rather than allocated.
// Every frame we write fits (16-bit frame sizes, rounded up, are at most
// 65536); uncompressed pixels must also be in the file, so only compressed
// files, whose size says nothing of the image's, get the lower limit.
constexpr std::int64_t kMaxDimension = 65536;
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;
constexpr std::uint64_t kMaxRlePixelBytes = std::uint64_t{256} << 20;

std::uint64_t PaddedRowBytes(std::uint64_t width, unsigned bits) { return (width * bits + 31) / 32 * 4; }

// ---- saving ----

void Put16(std::uint8_t* p, std::uint32_t v) { StoreU16(p, static_cast<std::uint16_t>(v)); }

}  // namespace

void SaveBmp(const TImage& image, TStream& out) {
    const TPixelFormat format = image.PixelFormat();
    const auto bits = static_cast<unsigned>(BitsPerPixel(format));
    const std::uint64_t stride = PaddedRowBytes(static_cast<std::uint64_t>(image.Width()), bits);
    const std::uint64_t imageBytes = stride * static_cast<std::uint64_t>(image.Height());

    // Indexed images get the format's full table: entries the palette lacks
    // are black, which is how such pixels read here. Pixels of frames may use
    // indices past a short palette, and readers refuse a file whose pixels
    // point past its table.
    const std::uint32_t tableEntries = IsIndexed(format) ? 1u << bits : 0;
    const std::uint64_t offBits = kFileHeaderSize + kInfoHeaderSize + 4ull * tableEntries;
    const std::uint64_t fileSize = offBits + imageBytes;
    if (fileSize > 0xFFFFFFFFull) ThrowInvalid("Image too large for a BMP file");

    std::uint8_t head[kFileHeaderSize + kInfoHeaderSize] = {};
    head[0] = 'B';
    head[1] = 'M';
    StoreU32(head + 2, static_cast<std::uint32_t>(fileSize));
    StoreU32(head + 10, static_cast<std::uint32_t>(offBits));
    std::uint8_t* info = head + kFileHeaderSize;
    StoreU32(info + 0, kInfoHeaderSize);
    StoreU32(info + 4, static_cast<std::uint32_t>(image.Width()));
    StoreU32(info + 8, static_cast<std::uint32_t>(image.Height()));  // positive: bottom-up
    Put16(info + 12, 1);                                           // planes
    Put16(info + 14, bits);
    StoreU32(info + 16, kBiRgb);
    StoreU32(info + 20, static_cast<std::uint32_t>(imageBytes));
    StoreU32(info + 32, tableEntries);  // clrUsed
    out.Write(head, sizeof head);

    if (tableEntries > 0) {
        std::vector<std::uint8_t> table(4u * tableEntries, 0);
        // Read in place: a copy of each 3-byte colour made the processor
        // wait on its own store, most of the time of saving a small frame.
        const TPalette& palette = image.Palette();
        const std::size_t known = std::min<std::size_t>(tableEntries, palette.size());
        for (std::size_t i = 0; i < known; ++i) {
            table[4 * i] = palette[i].b;
            table[4 * i + 1] = palette[i].g;
            table[4 * i + 2] = palette[i].r;
        }
        out.Write(table.data(), table.size());
    }

    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
    for (int y = image.Height() - 1; y >= 0 && stride > 0; --y) {
        std::memcpy(row.data(), image.Row(y), image.RowBytes());
        if (bits == 1 && image.Width() % 8 != 0) {
            // Bits past the last pixel are padding: write them as zeros.
            row[image.RowBytes() - 1] &= static_cast<std::uint8_t>(0xFF00u >> (image.Width() % 8));
        } else if (bits == 4 && image.Width() % 2 != 0) {
            row[image.RowBytes() - 1] &= 0xF0u;
        }
        out.Write(row.data(), row.size());
    }
}

void SaveBmp(const TImage& image, const std::string& path) {
    // Leaves no half-written image behind.
    TNewFile out(path);
    SaveBmp(image, out.Stream());
    out.Finish();
}

// ---- loading ----

namespace {

struct BmpHeader {
    std::uint32_t offBits = 0;
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // rows; positive
    bool topDown = false;
    unsigned bits = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t sizeImage = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t masks[3] = {0, 0, 0};  // red, green, blue
    bool haveMasks = false;
};

class BmpReader {
public:
    explicit BmpReader(TStream& in) : in_(in), base_(in.Position()), size_(in.Remaining()) {}

    TBmpSize Size() {
        ReadHeaders();
        return {h_.width, h_.height, FormatOf()};
    }

    TImage Load() {
        ReadHeaders();
        TImage image(FormatOf(), static_cast<int>(h_.width), static_cast<int>(h_.height));
        if (IsIndexed(image.PixelFormat())) image.SetPalette(ReadTable());
        if (h_.compression == kBiRle8 || h_.compression == kBiRle4)
            ReadRle(image);
        else
            ReadRows(image);
        return image;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { ThrowBitmapInvalid(in_.Name() + ": " + what); }

    // Reads n bytes at offset `at` of the file after checking they are there.
    void ReadAt(std::uint64_t at, void* buf, std::size_t n, const char* what) {
        if (at > size_ || n > size_ - at)
            Fail(std::string(what) + " (" + Num(n) + " bytes at offset " + Num(at) +
                 ") runs past the end of the file (" + Num(size_) + " bytes)");
        in_.Seek(base_ + at);
        in_.Read(buf, n);
    }

    static std::uint32_t U16(const std::uint8_t* p) { return LoadU16(p); }
    static std::uint32_t U32(const std::uint8_t* p) { return LoadU32(p); }
    static std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

    void ReadHeaders() {
        ReadFileHeader();
        ReadInfoHeader();
        CheckBitCount();
        ReadCompression();
        SetDefaultMasks();
        CheckPixelData();
    }

    // The signature, the pixel data offset and the size of the header after it.
    void ReadFileHeader() {
        std::uint8_t fh[kFileHeaderSize + 4];
        ReadAt(0, fh, sizeof fh, "file header");
        if (fh[0] != 'B' || fh[1] != 'M') Fail("not a BMP file (no \"BM\" signature)");
        h_.offBits = U32(fh + 10);
        h_.headerSize = U32(fh + 14);
        if (h_.headerSize != kCoreHeaderSize && (h_.headerSize < kInfoHeaderSize || h_.headerSize > kMaxHeaderSize))
            Fail("unsupported header size " + Num(h_.headerSize));
    }

    // The 12-byte core header or a 40-byte or longer info header: size,
    // planes, bit count, compression, table length and, in the longer
    // headers, the colour masks.
    void ReadInfoHeader() {
        std::vector<std::uint8_t> hd(h_.headerSize);
        ReadAt(kFileHeaderSize, hd.data(), hd.size(), "bitmap header");
        const std::uint8_t* p = hd.data();
        unsigned planes = 0;
        if (h_.headerSize == kCoreHeaderSize) {
            h_.width = U16(p + 4);
            h_.height = U16(p + 6);
            planes = U16(p + 8);
            h_.bits = U16(p + 10);
        } else {
            h_.width = I32(p + 4);
            const std::int64_t height = I32(p + 8);
            h_.topDown = height < 0;
            h_.height = height < 0 ? -height : height;
            planes = U16(p + 12);
            h_.bits = U16(p + 14);
            h_.compression = U32(p + 16);
            h_.sizeImage = U32(p + 20);
            h_.clrUsed = U32(p + 32);
            if (h_.headerSize >= 52) {
                for (int i = 0; i < 3; ++i) h_.masks[i] = U32(p + 40 + 4 * i);
                h_.haveMasks = true;
            }
        }
        if (planes != 1) Fail("planes is " + Num(planes) + ", not 1");
        if (h_.width < 0 || h_.width > kMaxDimension || h_.height > kMaxDimension)
            Fail("dimensions " + Num(h_.width) + " x " + Num(h_.height) + " are out of range");
        tableStart_ = kFileHeaderSize + static_cast<std::uint64_t>(h_.headerSize);
    }

    void CheckBitCount() const {
        switch (h_.bits) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: Fail("unsupported bit count " + Num(h_.bits));
        }
    }

    bool Rle() const { return h_.compression == kBiRle8 || h_.compression == kBiRle4; }
    bool Bitfields() const { return h_.compression == kBiBitfields || h_.compression == kBiAlphaBitfields; }

    // The compression must suit the bit count; bit fields after a 40-byte
    // header bring their masks between the header and the colour table.
    void ReadCompression() {
        switch (h_.compression) {
        case kBiRgb: break;
        case kBiRle8:
            if (h_.bits != 8) Fail("RLE8 compression with " + Num(h_.bits) + " bits per pixel");
            break;
        case kBiRle4:
            if (h_.bits != 4) Fail("RLE4 compression with " + Num(h_.bits) + " bits per pixel");
            break;
        case kBiBitfields:
        case kBiAlphaBitfields:
            if (h_.bits != 16 && h_.bits != 32)
                Fail("bit fields with " + Num(h_.bits) + " bits per pixel");
            if (!h_.haveMasks) {
                // The masks follow a 40-byte header.
                std::uint8_t m[12];
                ReadAt(tableStart_, m, sizeof m, "colour masks");
                for (int i = 0; i < 3; ++i) h_.masks[i] = U32(m + 4 * i);
                tableStart_ += h_.compression == kBiAlphaBitfields ? 16 : 12;
                h_.haveMasks = true;
            }
            break;
        default: Fail("unsupported compression " + Num(h_.compression));
        }
        if (h_.topDown && h_.compression != kBiRgb && !Bitfields()) Fail("compressed rows stored top-down");
    }

    // Without bit fields, 16 bits are 5-5-5 and 32 bits 8-8-8.
    void SetDefaultMasks() {
        if (Bitfields()) return;
        if (h_.bits == 16) {
            h_.masks[0] = 0x7C00;
            h_.masks[1] = 0x03E0;
            h_.masks[2] = 0x001F;
        }
        if (h_.bits == 32) {
            h_.masks[0] = 0xFF0000;
            h_.masks[1] = 0xFF00;
            h_.masks[2] = 0xFF;
        }
    }

    // The image's size is capped, and the pixels of an uncompressed file
    // must lie inside it: checked before the image is made, so that its size
    // is bounded by the file's.
    void CheckPixelData() const {
        const std::uint64_t pixelBytes =
            PaddedRowBytes(static_cast<std::uint64_t>(h_.width), static_cast<unsigned>(BitsPerPixel(FormatOf()))) *
            static_cast<std::uint64_t>(h_.height);
        if (pixelBytes > (Rle() ? kMaxRlePixelBytes : kMaxPixelBytes))
            Fail("dimensions " + Num(h_.width) + " x " + Num(h_.height) + " are too large");
        if (h_.offBits < tableStart_ || h_.offBits > size_)
            Fail("pixel data offset " + Num(h_.offBits) + " lies outside " + Num(tableStart_) +
                 " to " + Num(size_));
        if (Rle() || h_.height == 0) return;
        // The last row may lack its padding; every pixel byte must be there.
        const std::uint64_t stride = PaddedRowBytes(static_cast<std::uint64_t>(h_.width), h_.bits);
        const std::uint64_t used = (static_cast<std::uint64_t>(h_.width) * h_.bits + 7) / 8;
        const std::uint64_t need = stride * static_cast<std::uint64_t>(h_.height - 1) + used;
        if (need > size_ - h_.offBits)
            Fail("pixel rows (" + Num(need) + " bytes at offset " + Num(h_.offBits) +
                 ") run past the end of the file (" + Num(size_) + " bytes)");
    }

    TPixelFormat FormatOf() const {
        switch (h_.bits) {
        case 1: return TPixelFormat::pf1bit;
        case 4: return TPixelFormat::pf4bit;
        case 8: return TPixelFormat::pf8bit;
        case 16:
            return h_.masks[0] == 0x7C00 && h_.masks[1] == 0x03E0 && h_.masks[2] == 0x001F ? TPixelFormat::pf15bit
                                                                                            : TPixelFormat::pf24bit;
        case 24: return TPixelFormat::pf24bit;
        default: return TPixelFormat::pf32bit;
        }
    }

    TPalette ReadTable() {
        const std::uint32_t full = 1u << h_.bits;
        const std::uint64_t entrySize = h_.headerSize == kCoreHeaderSize ? 3 : 4;
        std::uint64_t count = h_.clrUsed;
        if (count > 256) Fail("colour table of " + Num(count) + " entries");
        if (count == 0) {
            // No count: the full table, or as much of it as fits before the
            // pixels when a writer left the count out of a shorter table.
            count = std::min<std::uint64_t>(full, (h_.offBits - tableStart_) / entrySize);
        }
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(count * entrySize));
        ReadAt(tableStart_, raw.data(), raw.size(), "colour table");
        TPalette palette(static_cast<std::size_t>(std::min<std::uint64_t>(count, full)));
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const std::uint8_t* e = raw.data() + i * entrySize;
            palette[i] = {e[2], e[1], e[0]};
        }
        return palette;
    }

    // One mask's component, widened to 8 bits by repeating its bits.
    struct Channel {
        std::uint32_t mask = 0;
        unsigned shift = 0, width = 0;
        explicit Channel(std::uint32_t m) : mask(m) {
            if (m == 0) return;
            while (!((m >> shift) & 1u)) ++shift;
            while (shift + width < 32 && ((m >> (shift + width)) & 1u)) ++width;
        }
        std::uint8_t Get(std::uint32_t pixel) const {
            if (width == 0) return 0;
            const std::uint32_t v = (pixel & mask) >> shift & ((width >= 32) ? 0xFFFFFFFFu : ((1u << width) - 1));
            if (width >= 8) return static_cast<std::uint8_t>(v >> (width - 8));
            std::uint32_t out = 0;
            for (int pos = 8; pos > 0;) {
                pos -= static_cast<int>(width);
                out |= pos >= 0 ? v << pos : v >> -pos;
            }
            return static_cast<std::uint8_t>(out);
        }
    };

    void ReadRows(TImage& image) {
        const std::uint64_t stride = PaddedRowBytes(static_cast<std::uint64_t>(h_.width), h_.bits);
        const std::uint64_t used = (static_cast<std::uint64_t>(h_.width) * h_.bits + 7) / 8;
        if (used == 0) return;  // no pixels in a row: nothing to read
        const TPixelFormat format = image.PixelFormat();
        // Rows whose stored layout is the image's own are copied as they are.
        const bool direct = h_.bits <= 8 || h_.bits == 24 || format == TPixelFormat::pf15bit ||
                            (h_.bits == 32 && h_.masks[0] == 0xFF0000 && h_.masks[1] == 0xFF00 &&
                             h_.masks[2] == 0xFF);
        const Channel red(h_.masks[0]), green(h_.masks[1]), blue(h_.masks[2]);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
        in_.Seek(base_ + h_.offBits);
        for (std::int64_t i = 0; i < h_.height; ++i) {
            const std::size_t n = static_cast<std::size_t>(i + 1 < h_.height ? stride : used);
            in_.Read(row.data(), n);
            const auto y = static_cast<int>(h_.topDown ? i : h_.height - 1 - i);
            std::uint8_t* dst = image.Row(y);
            if (direct) {
                std::memcpy(dst, row.data(), image.RowBytes());
                continue;
            }
            // Bit fields other than the plain layouts: convert each pixel.
            const unsigned step = h_.bits / 8;
            const unsigned outStep = format == TPixelFormat::pf24bit ? 3 : 4;
            for (std::int64_t x = 0; x < h_.width; ++x) {
                const std::uint8_t* s = row.data() + static_cast<std::size_t>(x) * step;
                const std::uint32_t pixel = step == 2 ? U16(s) : U32(s);
                std::uint8_t* d = dst + static_cast<std::size_t>(x) * outStep;
                d[0] = blue.Get(pixel);
                d[1] = green.Get(pixel);
                d[2] = red.Get(pixel);
                if (outStep == 4) d[3] = 0;
            }
        }
    }

    void ReadRle(TImage& image) {
        // The compressed size, when the header gives a plausible one; else
        // everything up to the end of the file.
        std::uint64_t length = size_ - h_.offBits;
        if (h_.sizeImage != 0 && h_.sizeImage < length) length = h_.sizeImage;
        if (length > kMaxRlePixelBytes) Fail("compressed data of " + Num(length) + " bytes is too large");
        std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
        ReadAt(h_.offBits, data.data(), data.size(), "compressed pixel data");

        const bool four = h_.compression == kBiRle4;
        const std::int64_t w = h_.width, h = h_.height;
        // Runs may fill a row's padding, as the stored row of an uncompressed
        // file has it (ImageMagick pads odd rows to an even pixel count);
        // those pixels are dropped. A run past the padding is damage.
        const auto padded = static_cast<std::int64_t>(PaddedRowBytes(static_cast<std::uint64_t>(w), h_.bits) * 8 / h_.bits);
        std::size_t at = 0;
        std::int64_t x = 0, line = 0;  // line 0 is the bottom row
        auto need = [&](std::size_t n) {
            if (n > data.size() - at)
                Fail("compressed data ends inside a run at offset " + Num(h_.offBits + at));
        };
        auto put = [&](unsigned index) {
            if (x >= padded || line >= h)
                Fail("compressed run at offset " + Num(h_.offBits + at) + " writes outside the image (" +
                     Num(x) + ", " + Num(line) + " from the bottom)");
            if (x >= w) {
                ++x;
                return;
            }
            std::uint8_t* row = image.Row(static_cast<int>(h - 1 - line));
            if (four) {
                std::uint8_t& b = row[x >> 1];
                b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0u) | (index & 0x0Fu))
                            : static_cast<std::uint8_t>((b & 0x0Fu) | (index << 4));
            } else {
                row[x] = static_cast<std::uint8_t>(index);
            }
            ++x;
        };
        while (at < data.size()) {
            need(2);
            const unsigned count = data[at], value = data[at + 1];
            at += 2;
            if (count > 0) {
                for (unsigned i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 0x0Fu : value >> 4) : value);
                continue;
            }
            if (value == 0) {  // end of line
                x = 0;
                ++line;
            } else if (value == 1) {  // end of bitmap
                return;
            } else if (value == 2) {  // delta: move right and up
                need(2);
                x += data[at];
                line += data[at + 1];
                at += 2;
                if (x > padded || line > h)
                    Fail("compressed delta at offset " + Num(h_.offBits + at - 2) +
                         " moves outside the image");
            } else {  // absolute run of `value` pixels, padded to 16 bits
                const std::size_t bytes = four ? (value + 1) / 2 : value;
                need(bytes);
                for (unsigned i = 0; i < value; ++i)
                    put(four ? ((i & 1) ? data[at + i / 2] & 0x0Fu : data[at + i / 2] >> 4) : data[at + i]);
                at += bytes + (bytes & 1);
                at = std::min<std::size_t>(at, data.size());
            }
        }
        // Data that ends without an end-of-bitmap mark leaves the rest at 0.
    }

    TStream& in_;
    std::uint64_t base_;
    std::uint64_t size_;
    std::uint64_t tableStart_ = 0;
    BmpHeader h_;
};

}  // namespace

TImage LoadBmp(TStream& in) { return BmpReader(in).Load(); }

TBmpSize ReadBmpSize(TStream& in) { return BmpReader(in).Size(); }

TImage LoadBmp(const std::string& path) {
    TFileStream in(path, TFileStream::Mode::Read);
    return LoadBmp(in);
}

}  // namespace sorvane

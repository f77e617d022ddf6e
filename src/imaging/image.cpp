/*
 * Stores images as tightly packed rows in one byte vector and draws between pixel formats. Row and
 * the row helpers check no bounds, so the drawing methods clip or test positions before calling
 * them. Draw works a row at a time: ReadColors turns source pixels into TColor values and
 * WriteColors packs them for the destination, asking a NearestIndex for palette entries when the
 * format is indexed. Images that agree in format, and in palette if indexed, go through CopyRect
 * instead, which moves raw pixel values. Sizes are set through the SetSize taking a vector, which
 * derives the row length from format_, so the format must be set first.
 */
#include "imaging/image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "platform/error.h"
#include "platform/text_format.h"

namespace sorvane {

namespace {

// Pixel bytes one image may hold; a guard against sizes taken from damaged
// files turning into huge allocations.
constexpr std::size_t kMaxImageBytes = std::size_t{1} << 30;

// Differs from TColor{}, the black that stands for missing palette entries.
constexpr TColor kOutside{255, 255, 255};

// Rounds the bits of a row up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. A
// negative width would turn huge in the cast, so SetSize rejects it beforehand.
std::size_t RowBytesFor(TPixelFormat format, int width) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(BitsPerPixel(format)) + 7) / 8;
}

// Entry 0 is black here and in the other two default tables, so zero-filled indexed pixels read as
// black until another palette is set.
TPalette BlackAndWhite() { return {{0, 0, 0}, {255, 255, 255}}; }

// The 16 colours of the standard VGA/Windows table, in its order.
TPalette StandardSixteen() {
    return {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
            {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
}

TPalette DefaultPalette(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf1bit: return BlackAndWhite();
    case TPixelFormat::pf4bit: return StandardSixteen();
    case TPixelFormat::pf8bit: return HalftonePalette();
    default: return {};
    }
}

// Repeats the top three bits at the bottom so the range ends meet: 31 gives 248 | 7 = 255 and 0
// stays 0. The top five bits remain v, so Pack15 gets the same value back.
std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }

// Drops the low three bits of each channel and leaves bit 15 clear: {255, 128, 8} gives 31, 16 and
// 1, packed as 0x7E01.
std::uint16_t Pack15(TColor c) {
    return static_cast<std::uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
}

TColor Unpack15(std::uint16_t v) {
    return {Expand5((v >> 10) & 31u), Expand5((v >> 5) & 31u), Expand5(v & 31u)};
}

// Pixel 10 of a 1-bit row is in byte 1, shifted down by 7 - 2 = 5. The default case is meant for 8
// bits; callers pass indexed formats only.
unsigned IndexAt(const std::uint8_t* row, TPixelFormat format, int x) {
    switch (format) {
    case TPixelFormat::pf1bit: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case TPixelFormat::pf4bit: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}

// Pixels under 8 bits share a byte, so the neighbours' bits are read back and kept. An index too
// large for the format loses its high bits.
void PutIndex(std::uint8_t* row, TPixelFormat format, int x, unsigned index) {
    switch (format) {
    case TPixelFormat::pf1bit: {
        const auto bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>((index & 1u) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
        break;
    }
    case TPixelFormat::pf4bit: {
        std::uint8_t& b = row[x >> 1];
        b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0u) | (index & 0x0Fu))
                    : static_cast<std::uint8_t>((b & 0x0Fu) | ((index & 0x0Fu) << 4));
        break;
    }
    default: row[x] = static_cast<std::uint8_t>(index); break;
    }
}

TColor PaletteColor(const TPalette& palette, unsigned index) {
    // An index past the table reads as black, as the missing entries of a
    // short colour table are.
    return index < palette.size() ? palette[index] : TColor{};
}

// Nearest palette entry by squared distance; the first of equals wins, so an
// exact colour always maps to its own entry. Results are cached per colour.
class NearestIndex {
public:
    // The search stops at what the format can store: with 256 entries and pf4bit only the first 16
    // are tried, since PutIndex would cut a higher index down to a different entry. The palette is
    // held by reference, so it must outlive this object and stay unchanged while cached answers
    // are in use.
    NearestIndex(const TPalette& palette, TPixelFormat format)
        : palette_(palette),
          count_(std::min<std::size_t>(palette.size(), std::size_t{1} << BitsPerPixel(format))) {}

    // A run of one colour is answered from the last result without a hash lookup. With an empty
    // palette the loop does not run and the answer is 0.
    unsigned Find(TColor c) {
        const std::uint32_t key = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
        if (haveLast_ && key == lastKey_) return lastIndex_;
        auto it = cache_.find(key);
        unsigned best = 0;
        if (it != cache_.end()) {
            best = it->second;
        } else {
            int bestDist = std::numeric_limits<int>::max();
            for (std::size_t i = 0; i < count_; ++i) {
                const int dr = int{palette_[i].r} - c.r, dg = int{palette_[i].g} - c.g,
                          db = int{palette_[i].b} - c.b;
                // At most 3 x 255 x 255 = 195075, well within int.
                const int d = dr * dr + dg * dg + db * db;
                if (d < bestDist) {
                    bestDist = d;
                    best = static_cast<unsigned>(i);
                    if (d == 0) break;
                }
            }
            cache_.emplace(key, best);
        }
        haveLast_ = true;
        lastKey_ = key;
        lastIndex_ = best;
        return best;
    }

private:
    const TPalette& palette_;
    std::size_t count_;
    std::unordered_map<std::uint32_t, unsigned> cache_;
    // Needed because key 0 is a real colour, black, and cannot mark an empty lastKey_.
    bool haveLast_ = false;
    std::uint32_t lastKey_ = 0;
    unsigned lastIndex_ = 0;
};

// Colours of n pixels of one row, starting at column x.
void ReadColors(const TImage& img, int y, int x, int n, TColor* out) {
    // The caller must have clipped: y and the columns x to x + n - 1 have to lie inside img.
    const std::uint8_t* row = img.Row(y);
    switch (img.PixelFormat()) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit:
        for (int i = 0; i < n; ++i) out[i] = PaletteColor(img.Palette(), IndexAt(row, img.PixelFormat(), x + i));
        break;
    case TPixelFormat::pf15bit:
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* p = row + 2 * static_cast<std::size_t>(x + i);
            // Built from single bytes, so neither the host's byte order nor alignment matters:
            // bytes 00 7C give 0x7C00, pure red.
            out[i] = Unpack15(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        }
        break;
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit: {
        const std::size_t step = img.PixelFormat() == TPixelFormat::pf24bit ? 3 : 4;
        const std::uint8_t* p = row + step * static_cast<std::size_t>(x);
        for (int i = 0; i < n; ++i, p += step) out[i] = {p[2], p[1], p[0]};
        break;
    }
    }
}

// nearest is used for indexed formats only, and must then have been built from img's own palette
// and format. As in ReadColors, the range must already be clipped.
void WriteColors(TImage& img, int y, int x, int n, const TColor* in, NearestIndex* nearest) {
    std::uint8_t* row = img.Row(y);
    switch (img.PixelFormat()) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit:
        for (int i = 0; i < n; ++i) PutIndex(row, img.PixelFormat(), x + i, nearest->Find(in[i]));
        break;
    case TPixelFormat::pf15bit:
        for (int i = 0; i < n; ++i) {
            const std::uint16_t v = Pack15(in[i]);
            std::uint8_t* p = row + 2 * static_cast<std::size_t>(x + i);
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(v >> 8);
        }
        break;
    case TPixelFormat::pf24bit:
        for (int i = 0; i < n; ++i) {
            std::uint8_t* p = row + 3 * static_cast<std::size_t>(x + i);
            p[0] = in[i].b;
            p[1] = in[i].g;
            p[2] = in[i].r;
        }
        break;
    case TPixelFormat::pf32bit:
        for (int i = 0; i < n; ++i) {
            std::uint8_t* p = row + 4 * static_cast<std::size_t>(x + i);
            p[0] = in[i].b;
            p[1] = in[i].g;
            p[2] = in[i].r;
            p[3] = 0;
        }
        break;
    }
}

// Clips [a0, a1) to [0, limit) in 64-bit arithmetic, so that no int overflows.
bool Clip(long long& a0, long long& a1, long long limit) {
    // With limit 4, [-3, 5) becomes [0, 4), while [6, 9) becomes [6, 4) and yields false. After
    // false the bounds may be reversed and must not be used.
    a0 = std::max(a0, 0LL);
    a1 = std::min(a1, limit);
    return a0 < a1;
}

}  // namespace

// Gives storage bits, not colour bits: pf15bit counts as 16 because its pixels fill two bytes.
int BitsPerPixel(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    }
    return 0;
}

bool IsIndexed(TPixelFormat format) {
    return format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit;
}

const TPalette& HalftonePalette() {
    // The 6 x 6 x 6 colour cube (levels 0, 51, ..., 255), red slowest, then
    // 40 greys between the cube's own greys. Black is entry 0; pure red and
    // pure blue are cube entries, so all three map to themselves.
    static const TPalette palette = [] {
        // Built once, on first use. Cube colour (r, g, b) in steps lands at 36r + 6g + b, so pure
        // red is entry 180 and pure blue entry 5; 216 cube colours and 40 greys make 256.
        TPalette p;
        p.reserve(256);
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                                 static_cast<std::uint8_t>(b * 51)});
        for (int k = 1; k <= 40; ++k) {
            // Adding 20 before dividing by 41 rounds to nearest: the greys run from 6 at k = 1 to
            // 249 at k = 40.
            const auto v = static_cast<std::uint8_t>((k * 255 + 20) / 41);
            p.push_back({v, v, v});
        }
        return p;
    }();
    return palette;
}

TImage::TImage(TPixelFormat format, int width, int height) : format_(format), palette_(DefaultPalette(format)) {
    SetSize(width, height);
}

TImage::TImage(TPixelFormat format, int width, int height, std::vector<std::uint8_t>&& rows)
    : format_(format), palette_(DefaultPalette(format)) {
    SetSize(width, height, std::move(rows));
}

// The pointer goes stale once SetSize or SetPixelFormat replaces the pixel store.
std::uint8_t* TImage::Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * rowBytes_; }

const std::uint8_t* TImage::Row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * rowBytes_; }

void TImage::SetSize(int width, int height) { SetSize(width, height, {}); }

// Both checks throw before any member changes. Dividing the limit by the height avoids a product
// that could overflow, and height 0 is let through first to avoid dividing by zero. For 20000 x
// 20000 pixels of 32 bits, a row of 80000 bytes exceeds 2^30 / 20000 = 53687, so the size is
// refused.
void TImage::SetSize(int width, int height, std::vector<std::uint8_t>&& pixels) {
    if (width < 0 || height < 0)
        ThrowInvalid("Invalid image size " + Num(width) + " x " + Num(height));
    const std::size_t rowBytes = RowBytesFor(format_, width);
    if (height != 0 && rowBytes > kMaxImageBytes / static_cast<std::size_t>(height))
        ThrowInvalid("Image too large: " + Num(width) + " x " + Num(height) + " pixels of " +
                     Num(BitsPerPixel(format_)) + " bits");
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    // The pixels given are kept as they lie; only a shortfall is zero-filled.
    pixels_ = std::move(pixels);
    const std::size_t bytes = rowBytes_ * static_cast<std::size_t>(height_);
    if (pixels_.size() > bytes) pixels_.resize(bytes);
    pixels_.resize(bytes, 0);
}

void TImage::SetPixelFormat(TPixelFormat format) {
    // Validate the new row size before anything changes.
    const TPixelFormat old = format_;
    // SetSize computes the row length from format_, so the new format goes in first. If the size
    // check refuses the wider rows, the old format is put back to match the pixels still held.
    format_ = format;
    try {
        SetSize(width_, height_);
    } catch (...) {
        format_ = old;
        throw;
    }
    // Replaces a palette set earlier, even when the format stays the same.
    palette_ = DefaultPalette(format);
}

// Stored indexes are not remapped, so existing pixels take the colours of the new table, and those
// past its end read as black.
void TImage::SetPalette(TPalette palette) { palette_ = std::move(palette); }

TColor TImage::PixelColor(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kOutside;
    TColor c;
    ReadColors(*this, y, x, 1, &c);
    return c;
}

void TImage::SetPixelColor(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // The colour cache lasts for this one call; for many pixels of one colour FillRect searches
    // the palette just once.
    NearestIndex nearest(palette_, format_);
    WriteColors(*this, y, x, 1, &color, &nearest);
}

void TImage::FillRect(int x0, int y0, int x1, int y1, TColor color) {
    long long cx0 = x0, cx1 = x1, cy0 = y0, cy1 = y1;
    // A reversed or empty rectangle also ends here, since Clip then returns false.
    if (!Clip(cx0, cx1, width_) || !Clip(cy0, cy1, height_)) return;
    const int n = static_cast<int>(cx1 - cx0);
    std::vector<TColor> run(static_cast<std::size_t>(n), color);
    NearestIndex nearest(palette_, format_);
    for (auto y = static_cast<int>(cy0); y < cy1; ++y) WriteColors(*this, y, static_cast<int>(cx0), n, run.data(), &nearest);
}

void TImage::Draw(int x, int y, const TImage& src) {
    // Rows written early could be read again later as source, so drawing an image onto itself
    // starts from a copy.
    if (&src == this) {
        const TImage copy(src);
        Draw(x, y, copy);
        return;
    }
    // Destination columns and rows that src covers, clipped to this image.
    long long dx0 = x, dx1 = static_cast<long long>(x) + src.width_;
    long long dy0 = y, dy1 = static_cast<long long>(y) + src.height_;
    if (!Clip(dx0, dx1, width_) || !Clip(dy0, dy1, height_)) return;
    // Columns cut off at the left are skipped in the source: x = -3 with a source 10 wide and an
    // image 5 wide gives dx0 = 0, dx1 = 5, so sx = 3 and n = 5.
    const auto sx = static_cast<int>(dx0 - x);
    const auto n = static_cast<int>(dx1 - dx0);
    const auto dxs = static_cast<int>(dx0);

    const bool sameFormat = src.format_ == format_;
    // Equal indexes mean equal colours only under equal palettes; otherwise even two images of one
    // format are converted through colours.
    if (sameFormat && (!IsIndexed(format_) || src.palette_ == palette_)) {
        // Same pixels mean the same colours: copy the values themselves.
        CopyRect(dxs, static_cast<int>(dy0), src, sx, static_cast<int>(dy0 - y), n, static_cast<int>(dy1 - dy0));
        return;
    }
    std::vector<TColor> run(static_cast<std::size_t>(n));
    // Shared by all rows, so a colour that recurs is searched for once per call.
    NearestIndex nearest(palette_, format_);
    for (long long dy = dy0; dy < dy1; ++dy) {
        ReadColors(src, static_cast<int>(dy - y), sx, n, run.data());
        WriteColors(*this, static_cast<int>(dy), dxs, n, run.data(), &nearest);
    }
}

void TImage::CopyRect(int dx, int dy, const TImage& src, int sx, int sy, int w, int h) {
    // Checked even for an empty rectangle. Palettes are not compared: indexes are copied as
    // numbers and may show other colours here.
    if (src.format_ != format_) ThrowInvalid("Cannot copy pixels between images of different pixel formats");
    if (&src == this) {
        const TImage copy(src);
        CopyRect(dx, dy, copy, sx, sy, w, h);
        return;
    }
    if (w <= 0 || h <= 0) return;
    // Work in 64 bits: positions near the int limits must not wrap.
    long long sx0 = sx, sy0 = sy, ddx = dx, ddy = dy, ww = w, hh = h;
    // Clip against the source.
    if (sx0 < 0) { ddx -= sx0; ww += sx0; sx0 = 0; }
    // Cutting one side moves the other equally, keeping pixels paired: sy = -2, dy = 4, h = 10
    // becomes sy0 = 0, ddy = 6, hh = 8.
    if (sy0 < 0) { ddy -= sy0; hh += sy0; sy0 = 0; }
    ww = std::min(ww, src.width_ - sx0);
    hh = std::min(hh, src.height_ - sy0);
    // Clip against this image.
    if (ddx < 0) { sx0 -= ddx; ww += ddx; ddx = 0; }
    if (ddy < 0) { sy0 -= ddy; hh += ddy; ddy = 0; }
    ww = std::min(ww, width_ - ddx);
    hh = std::min(hh, height_ - ddy);
    // Without overlap the clipping leaves a zero or negative extent, so one test after all the
    // cuts is enough.
    if (ww <= 0 || hh <= 0) return;

    const int bpp = BitsPerPixel(format_);
    for (long long r = 0; r < hh; ++r) {
        const std::uint8_t* from = src.Row(static_cast<int>(sy0 + r));
        std::uint8_t* to = Row(static_cast<int>(ddy + r));
        // Whole-byte pixels are copied a row span at a time; memcpy needs separate buffers, which
        // the self-copy above ensures. Smaller pixels may sit at different bit positions in the
        // two rows, so they move one by one.
        if (bpp >= 8) {
            const auto bytes = static_cast<std::size_t>(bpp / 8);
            std::memcpy(to + bytes * static_cast<std::size_t>(ddx), from + bytes * static_cast<std::size_t>(sx0),
                        bytes * static_cast<std::size_t>(ww));
        } else {
            for (long long i = 0; i < ww; ++i)
                PutIndex(to, format_, static_cast<int>(ddx + i), IndexAt(from, format_, static_cast<int>(sx0 + i)));
        }
    }
}

}  // namespace sorvane

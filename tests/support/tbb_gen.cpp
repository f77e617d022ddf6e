/*
 * Builds frame bitmap files in memory and takes them apart again. CompressFrame turns bytes into
 * tokens, which EncodeTokens lays out as a stream; MakeTbb puts such streams, or stored ones, into
 * records reached through a frame table. ReadTbbRecords goes the other way, following the table
 * and passing each stream to DecodeFrame. Table entries are absolute file positions, and values
 * known only after later data is appended are patched in afterwards.
 */
#include "support/tbb_gen.h"

#include <algorithm>
#include <stdexcept>

namespace sorvane::test {
namespace {

// These limits follow from the two bytes of a reference: ten bits hold distance - 1 and six bits
// hold length - 3.
constexpr std::size_t kMaxDistance = 1024;
constexpr std::size_t kMinLength = 3;
constexpr std::size_t kMaxLength = 66;

struct Token {
    bool reference;
    std::uint8_t b0, b1;  // a literal uses b0
};

Bytes EncodeTokens(const std::vector<Token>& tokens) {
    Bytes out;
    const std::size_t n = tokens.size();
    if (n < 256) {
        out = {0, static_cast<std::uint8_t>(n)};
    } else if (n < 65536) {
        out = {1, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    } else {
        out = {2, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    }
    // An index rather than an iterator, because the push_backs below can move the buffer while
    // flags are still being set.
    const std::size_t flagsAt = out.size();
    out.resize(out.size() + (n + 7) / 8, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Flags run from the high bit down: token 0 sets 0x80 of the first flag byte, token 9 sets
        // 0x40 of the second.
        if (tokens[i].reference) out[flagsAt + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        out.push_back(tokens[i].b0);
        if (tokens[i].reference) out.push_back(tokens[i].b1);
    }
    return out;
}

}  // namespace

Bytes CompressFrame(const Bytes& data) {
    // Hash chains over 3-byte prefixes, a few candidates per position.
    constexpr std::size_t kHashSize = 4096;
    // head holds the latest position for each hash, and prev links a position to the one before it
    // with the same hash; -1 ends a chain.
    std::vector<std::int64_t> head(kHashSize, -1), prev(data.size(), -1);
    // Reads three bytes, so two more must follow p. Different prefixes may share a hash; that only
    // costs a try, since the candidate's bytes are compared afterwards.
    auto hash = [&](std::size_t p) {
        return ((data[p] * 2654435761u) ^ (data[p + 1] * 40503u) ^ data[p + 2]) % kHashSize;
    };
    std::vector<Token> tokens;
    std::size_t p = 0;
    auto insert = [&](std::size_t at) {
        // The last two positions have no full prefix to hash and are left out of the chains.
        if (at + 2 >= data.size()) return;
        const auto h = hash(at);
        prev[at] = head[h];
        head[h] = static_cast<std::int64_t>(at);
    };
    while (p < data.size()) {
        std::size_t bestLen = 0, bestDist = 0;
        if (p + kMinLength <= data.size()) {
            // Bounds the work per position on repetitive data, where chains grow long; a longer
            // match further down the chain may be missed.
            int tries = 32;
            for (std::int64_t c = head[hash(p)]; c >= 0 && tries-- > 0; c = prev[static_cast<std::size_t>(c)]) {
                const std::size_t dist = p - static_cast<std::size_t>(c);
                // A chain runs from the newest position to the oldest, so once one candidate is
                // too far back, the rest are too.
                if (dist > kMaxDistance) break;
                std::size_t len = 0;
                // Overlapping matches are fine: the decoder copies byte by byte.
                while (len < kMaxLength && p + len < data.size() && data[static_cast<std::size_t>(c) + len] == data[p + len])
                    ++len;
                // The strict comparison keeps the nearest candidate among those of equal length.
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = dist;
                }
            }
        }
        if (bestLen >= kMinLength) {
            // Distance 8 and length 5 give 7 << 6 | 2 = 450, written as 01 C2.
            const std::size_t w = ((bestDist - 1) << 6) | (bestLen - kMinLength);
            tokens.push_back({true, static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
            // Positions inside the match are entered as well, so that later matches can start at
            // them.
            for (std::size_t k = 0; k < bestLen; ++k) insert(p + k);
            p += bestLen;
        } else {
            tokens.push_back({false, data[p], 0});
            insert(p);
            ++p;
        }
    }
    return EncodeTokens(tokens);
}

Bytes StoredFrame(const Bytes& data) {
    // Ten data bytes give f = 16 and a count of 128, followed by 16 zero flag bytes and the ten
    // literals. The count can exceed the literals present, so a decoder has to stop at the output
    // size rather than at the count.
    const std::size_t f = (data.size() + 7) / 8 * 8;
    const std::size_t count = 8 * f;
    Bytes out = {2, static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                 static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    out.resize(out.size() + f, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes DecodeFrame(const Bytes& s, std::size_t outSize) {
    // Stream reads go through this check, so a truncated stream throws instead of reading past the
    // end.
    auto at = [&](std::size_t i) {
        if (i >= s.size()) throw std::runtime_error("stream ends at byte " + std::to_string(i));
        return s[i];
    };
    std::size_t p = 0;
    const std::uint8_t h = at(p++);
    std::uint64_t n = 0;
    const int countBytes = h == 0 ? 1 : h == 1 ? 2 : 4;
    for (int k = 0; k < countBytes; ++k) n = (n << 8) | at(p++);
    const std::size_t flags = p;
    std::size_t data = flags + static_cast<std::size_t>((n + 7) / 8);
    Bytes out;
    out.reserve(outSize);
    // Stops at whichever comes first, the token count or the full output; the resize at the end
    // fills what is missing with zeros.
    for (std::uint64_t i = 0; i < n && out.size() < outSize; ++i) {
        const bool ref = (at(flags + static_cast<std::size_t>(i / 8)) >> (7 - i % 8)) & 1;
        if (!ref) {
            out.push_back(at(data++));
            continue;
        }
        const std::size_t w = static_cast<std::size_t>(at(data) << 8 | at(data + 1));
        data += 2;
        const std::size_t dist = (w >> 6) + 1;
        std::size_t len = (w & 63) + 3;
        if (dist > out.size()) throw std::runtime_error("back-reference before the first byte");
        // A reference reaching past the requested size is cut off, not treated as an error.
        len = std::min(len, outSize - out.size());
        // The output grows with each step, so the source moves along with it: distance 2 after
        // "ab" with length 5 appends "ababa".
        for (std::size_t k = 0; k < len; ++k) out.push_back(out[out.size() - dist]);
    }
    out.resize(outSize, 0);
    return out;
}

Bytes MakeSpanImage(std::uint32_t width, std::uint32_t height, const std::vector<TbbSpan>& spans, std::size_t gap,
                    std::size_t tail) {
    Bytes out = Pattern(32 + gap, width * 31 + height);
    PutU32(out, 12, width);
    PutU32(out, 16, height);
    // The table starts right behind the gap: at 36 for a gap of 4.
    PutU32(out, 28, static_cast<std::uint32_t>(32 + gap));
    Bytes count(4);
    PutU32(count, 0, static_cast<std::uint32_t>(spans.size()));
    out.insert(out.end(), count.begin(), count.end());
    for (const auto& sp : spans) {
        // A span is six bytes of row, first and last column, followed at once by its pixels, low
        // byte first. The number of pixels is not compared with the columns, so a mismatch is
        // written as given.
        Bytes head(6);
        PutU16(head, 0, sp.row);
        PutU16(head, 2, sp.first);
        PutU16(head, 4, sp.last);
        out.insert(out.end(), head.begin(), head.end());
        for (std::uint16_t v : sp.pixels) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    const Bytes end = Pattern(tail, 99);
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

std::vector<std::uint16_t> SpanRaster(std::uint32_t width, std::uint32_t height, const std::vector<TbbSpan>& spans) {
    // Pixels no span covers stay 0, and where spans overlap the later one wins. A position beyond
    // the raster throws through at().
    std::vector<std::uint16_t> raster(std::size_t{width} * height, 0);
    for (const auto& sp : spans)
        for (std::size_t k = 0; k < sp.pixels.size(); ++k)
            raster.at(std::size_t{sp.row} * width + sp.first + k) = sp.pixels[k];
    return raster;
}

Bytes MakeTbb(const TbbFile& file) {
    const std::size_t n = file.frames.size();
    // The table starts at byte 14, and the info length counts from byte 8. Two frames with 5 extra
    // bytes give tableEnd 22 and infoLength 19, so the info block ends at 27.
    const std::size_t tableEnd = 14 + 4 * n;
    const std::size_t infoLength = tableEnd - 8 + file.infoExtra;
    Bytes out = Pattern(8 + infoLength, 7);
    std::copy_n(file.inf ? "INF:" : "CPL:", 4, out.begin());
    PutU32(out, 4, static_cast<std::uint32_t>(infoLength));
    PutU16(out, 10, static_cast<std::uint16_t>(n));
    PutU16(out, 12, file.code);
    Bytes block = Pattern(8, 8);  // 4 uninterpreted bytes, then the palette length
    PutU32(block, 4, static_cast<std::uint32_t>(file.palette.size()));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), file.palette.begin(), file.palette.end());
    out.resize(out.size() + 4);  // frame data length, set below
    const std::size_t e = out.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TbbFrame& f = file.frames[i];
        // Must come before the record is appended, while the size of out is still the record's
        // position.
        PutU32(out, 14 + 4 * i, static_cast<std::uint32_t>(out.size()));
        const Bytes stream = f.stored ? StoredFrame(f.unpacked) : CompressFrame(f.unpacked);
        Bytes head(13);
        PutU16(head, 0, f.width);
        PutU16(head, 2, f.height);
        head[4] = f.extra;
        // The field counts from the unpacked size at offset 9, hence the 4. A 20-byte stream gives
        // 24, and the record ends at 9 + 24 = 33 bytes, which is how ReadTbbRecords finds its end.
        PutU32(head, 5, static_cast<std::uint32_t>(stream.size() + 4));
        // Any value other than UINT32_MAX is written unchanged, so a record can state a size its
        // stream does not decode to.
        PutU32(head, 9, f.unpackedSize == UINT32_MAX ? static_cast<std::uint32_t>(f.unpacked.size()) : f.unpackedSize);
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), stream.begin(), stream.end());
    }
    // e is the first byte after the length field, so the field does not count itself.
    PutU32(out, e - 4, static_cast<std::uint32_t>(out.size() - e));
    return out;
}

// Needs a file with at least one frame; without frames, byte 14 is not a table entry.
std::uint32_t FirstRecord(const Bytes& file) { return U32At(file, 14); }

std::vector<TbbRecord> ReadTbbRecords(const Bytes& file) {
    std::vector<TbbRecord> out;
    const std::size_t n = U16At(file, 10);
    for (std::size_t i = 0; i < n; ++i) {
        TbbRecord r;
        r.pos = U32At(file, 14 + 4 * i);
        r.width = U16At(file, r.pos);
        r.height = U16At(file, r.pos + 2);
        r.extra = file.at(r.pos + 4);
        r.recordSize = U32At(file, r.pos + 5);
        r.unpackedSize = U32At(file, r.pos + 9);
        // Has to precede the slice below, whose iterators would otherwise run past the file.
        if (r.pos + 9 + std::size_t{r.recordSize} > file.size()) throw std::runtime_error("record past the end");
        r.compressed.assign(file.begin() + r.pos + 13, file.begin() + r.pos + 9 + r.recordSize);
        r.unpacked = DecodeFrame(r.compressed, r.unpackedSize);
        out.push_back(std::move(r));
    }
    return out;
}

Bytes MakeTbbPalette(std::size_t entries) {
    Bytes out;
    for (std::size_t i = 0; i < entries; ++i) {
        // 37 is odd, so this byte takes 256 different values before it repeats, which keeps up to
        // 256 entries distinct.
        out.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        out.push_back(static_cast<std::uint8_t>(255 - i * 5));
        out.push_back(static_cast<std::uint8_t>(i * 97 + 3));
        out.push_back(0xEE);
    }
    return out;
}

Bytes FrameRows(std::size_t rowLength, std::size_t height, std::uint16_t code, std::uint32_t seed) {
    Bytes out;
    Bytes noise = Pattern(rowLength * height + 16, seed);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < rowLength; ++x) {
            std::uint8_t v;
            // Row 0 never meets this condition, so there is a row above to copy from. Every
            // seventh byte is left out, which breaks long matches.
            if (y % 3 == 1 && x % 7 != 3)
                v = out[(y - 1) * rowLength + x];  // mostly a copy of the row above
            else if ((x / 4) % 2 == 0)
                v = static_cast<std::uint8_t>(seed + x / 8);  // short runs
            else
                v = noise[y * rowLength + x];
            out.push_back(v);
        }
    }
    // The odd bytes are the high halves of the 16-bit pixels, so the mask clears bit 15.
    if (code == 15 || code == 16)
        for (std::size_t i = 1; i < out.size(); i += 2) out[i] &= 0x7F;
    return out;
}

std::string WriteSmallFrames(const std::string& path, std::uint32_t frames) {
    TbbFile f;
    f.palette = MakeTbbPalette(256);
    // The index serves as the seed, which varies the rows from frame to frame.
    for (std::uint32_t i = 0; i < frames; ++i) f.frames.push_back({8, 4, 0, FrameRows(8, 4, 8, i)});
    WriteFile(path, MakeTbb(f));
    return path;
}

}  // namespace sorvane::test

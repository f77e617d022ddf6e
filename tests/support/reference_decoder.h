// The compressed frame stream decoded one byte at a time, step for step as the
// format is defined, with bounds checks on every read. The tests compare the
// fast decoder against it, and the decoder benchmark measures it as the
// baseline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/compression.h"

namespace sorvane::test {

// Reads the token count, then walks two cursors side by side, one over the flag bits and one over
// the data behind them. Decoding ends at the count or at outSize, whichever comes first, and both
// give Complete, so only the returned byte count shows a short output. The error results carry the
// bytes written up to that point. The caller provides outSize bytes at dst.
inline TDecodeResult ReferenceDecompress(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dst,
                                         std::uint32_t outSize) {
    if (outSize == 0) return {TDecodeStatus::Complete, 0};
    std::size_t pos = 0;
    if (pos >= srcLen) return {TDecodeStatus::Truncated, 0};
    const std::uint8_t header = src[pos++];
    std::uint64_t count = 0;
    // The steps cascade: a header of 2 or more adds the two high bytes here, then shares the reads
    // below. Count bytes 00 01 00 05 give 65541.
    if (header >= 2) {
        if (srcLen - pos < 2) return {TDecodeStatus::Truncated, 0};
        count = (std::uint64_t{src[pos]} << 24) + (std::uint64_t{src[pos + 1]} << 16);
        pos += 2;
    }
    if (header >= 1) {
        if (pos >= srcLen) return {TDecodeStatus::Truncated, 0};
        count += std::uint64_t{src[pos++]} << 8;
    }
    if (pos >= srcLen) return {TDecodeStatus::Truncated, 0};
    count += src[pos++];

    std::uint64_t flagPos = pos;
    std::uint64_t dataPos = flagPos + (count + 7) / 8;
    std::size_t out = 0;
    std::uint64_t remaining = outSize;
    if (count == 0) return {TDecodeStatus::Complete, 0};
    std::uint8_t flags = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (remaining == 0) break;
        if (i % 8 == 0) {
            if (flagPos >= srcLen) return {TDecodeStatus::Truncated, out};
            flags = src[flagPos++];
        }
        if ((flags & 0x80) == 0) {
            if (dataPos >= srcLen) return {TDecodeStatus::Truncated, out};
            dst[out++] = src[dataPos++];
            --remaining;
        } else {
            if (dataPos + 2 > srcLen) return {TDecodeStatus::Truncated, out};
            // Bytes 04 81 give w = 1153, so distance 19 and length 4.
            const unsigned w = unsigned{src[dataPos]} * 256 + src[dataPos + 1];
            dataPos += 2;
            const std::size_t distance = (w >> 6) + 1;
            std::uint64_t length = (w & 63) + 3;
            if (distance > out) return {TDecodeStatus::BadReference, out};
            if (length > remaining) length = remaining;
            // Copying forward one byte at a time lets a reference read bytes it has just written:
            // distance 1 repeats the last byte.
            for (std::uint64_t k = 0; k < length; ++k, ++out) dst[out] = dst[out - distance];
            remaining -= length;
        }
        flags = static_cast<std::uint8_t>(flags << 1);
    }
    return {TDecodeStatus::Complete, out};
}

}  // namespace sorvane::test

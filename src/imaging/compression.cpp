#include "imaging/compression.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/stream.h"

namespace sorvane {
namespace {

constexpr std::size_t kMaxReference = 66;  // longest back-reference
constexpr std::size_t kGroupTokens = 8;    // tokens steered by one flag byte

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Appends len bytes that repeat the output from dist bytes back, exactly as
// a byte-at-a-time forward copy would. The caller has checked 1 <= dist <= the
// bytes already produced, and that len bytes fit in the output.
inline void CopyMatch(std::uint8_t* out, std::size_t dist, std::size_t len) {
    const std::uint8_t* from = out - dist;
    if (dist >= len) {
        std::memcpy(out, from, len);
    } else if (dist == 1) {
        std::memset(out, *from, len);
    } else if (dist < 8) {
        // Build eight bytes of the period-dist pattern, then store them
        // eight at a time, stepping by the largest multiple of dist <= 8 so
        // every store starts at the pattern's phase 0.
        std::uint8_t pattern[8];
        for (std::size_t k = 0; k < 8; ++k) pattern[k] = from[k % dist];
        const std::uint64_t word = Load64(pattern);
        const std::size_t step = 8 - 8 % dist;
        std::size_t done = 0;
        while (done + 8 <= len) {
            Store64(out + done, word);
            done += step;
        }
        // Fewer than 8 left; done is a multiple of dist, so the pattern
        // starts over here.
        std::memcpy(out + done, pattern, len - done);
    } else {
        // dist >= 8: every 8-byte chunk reads bytes written before it.
        std::size_t done = 0;
        while (done + 8 <= len) {
            Store64(out + done, Load64(from + done));
            done += 8;
        }
        // The tail's source ends at len - dist < done: no overlap.
        std::memcpy(out + done, from + done, len - done);
    }
}

// Number of whole zero bytes at p, at most limit, scanning words at a time.
std::size_t ZeroRun(const std::uint8_t* p, std::size_t limit) {
    std::size_t n = 0;
    while (n + 8 <= limit && Load64(p + n) == 0) n += 8;
    while (n < limit && p[n] == 0) ++n;
    return n;
}

}  // namespace

TDecodeResult Decompress(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dst, std::uint32_t outSize) {
    TDecodeResult result;
    // An empty output is full before the first token: nothing is read.
    if (outSize == 0) return result;

    // Header byte and big-endian token count.
    if (srcLen < 1) return {TDecodeStatus::Truncated, 0};
    const std::uint8_t header = src[0];
    const std::size_t countBytes = header == 0 ? 1 : header == 1 ? 2 : 4;
    if (srcLen < 1 + countBytes) return {TDecodeStatus::Truncated, 0};
    std::uint64_t tokens = 0;
    for (std::size_t k = 0; k < countBytes; ++k) tokens = (tokens << 8) | src[1 + k];
    if (tokens == 0) return result;

    const std::size_t flagStart = 1 + countBytes;
    // Where the token data begins; may lie past the end of a cut stream.
    const std::uint64_t dataStart64 = flagStart + (tokens + 7) / 8;
    if (dataStart64 >= srcLen) return {TDecodeStatus::Truncated, 0};
    const std::size_t dataStart = static_cast<std::size_t>(dataStart64);

    std::size_t in = dataStart;      // next data byte
    std::size_t out = 0;             // bytes produced
    std::uint64_t token = 0;         // tokens decoded
    const std::size_t outEnd = outSize;

    // Token groups of 8 share a flag byte; each group starts at a token index
    // that is a multiple of 8.
    while (token < tokens) {
        if (out == outEnd) break;
        const std::size_t flagPos = static_cast<std::size_t>(flagStart + token / 8);
        // Flag bytes lie before the data, which is not exhausted yet (we
        // would have stopped), so flagPos < dataStart <= in < srcLen.
        std::uint8_t flags = src[flagPos];

        if (flags == 0) {
            // A run of all-literal groups: one block copy. The run is bounded
            // by zero flag bytes, whole groups of tokens, output and input.
            const std::uint64_t groupsLeft = (tokens - token) / kGroupTokens;
            std::size_t groups = ZeroRun(src + flagPos, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                                groupsLeft, dataStart - flagPos)));
            std::size_t bytes = groups * kGroupTokens;
            bytes = std::min({bytes, outEnd - out, srcLen - in});
            if (bytes >= kGroupTokens) {
                bytes -= bytes % kGroupTokens;
                std::memcpy(dst + out, src + in, bytes);
                out += bytes;
                in += bytes;
                token += bytes;
                continue;
            }
        }

        const std::size_t groupTokens =
            static_cast<std::size_t>(std::min<std::uint64_t>(kGroupTokens, tokens - token));
        if (groupTokens == kGroupTokens && srcLen - in >= 2 * kGroupTokens &&
            outEnd - out >= kGroupTokens * kMaxReference) {
            // The whole group fits in input and output: no bounds checks
            // but the reference's reach.
            for (std::size_t k = 0; k < kGroupTokens; ++k, flags = static_cast<std::uint8_t>(flags << 1)) {
                if ((flags & 0x80) == 0) {
                    dst[out++] = src[in++];
                } else {
                    const std::size_t w = static_cast<std::size_t>(src[in]) << 8 | src[in + 1];
                    in += 2;
                    const std::size_t dist = (w >> 6) + 1;
                    if (dist > out) return {TDecodeStatus::BadReference, out};
                    const std::size_t len = (w & 63) + 3;
                    CopyMatch(dst + out, dist, len);
                    out += len;
                }
            }
            token += kGroupTokens;
            continue;
        }

        // Near an end: token by token, every step checked.
        for (std::size_t k = 0; k < groupTokens; ++k, flags = static_cast<std::uint8_t>(flags << 1)) {
            if (out == outEnd) return {TDecodeStatus::Complete, out};
            if ((flags & 0x80) == 0) {
                if (in >= srcLen) return {TDecodeStatus::Truncated, out};
                dst[out++] = src[in++];
            } else {
                if (srcLen - in < 2) return {TDecodeStatus::Truncated, out};
                const std::size_t w = static_cast<std::size_t>(src[in]) << 8 | src[in + 1];
                in += 2;
                const std::size_t dist = (w >> 6) + 1;
                if (dist > out) return {TDecodeStatus::BadReference, out};
                const std::size_t len = std::min((w & 63) + 3, outEnd - out);
                CopyMatch(dst + out, dist, len);
                out += len;
            }
            ++token;
        }
    }
    return {TDecodeStatus::Complete, out};
}

std::uint32_t ByteSwap32(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

std::uint64_t StoredFlagBytes(std::uint64_t d) { return (d / 8 + (d % 8 != 0 ? 1 : 0)) * 8; }

std::uint64_t StoredFormSize(std::uint64_t d) { return d + StoredFlagBytes(d) + 5; }

void WriteStoredForm(TStream& out, const std::uint8_t* payload, std::size_t d) {
    const std::uint64_t flagBytes = StoredFlagBytes(d);
    // The token count 8 x F must fit the 32-bit count field.
    if (flagBytes > 0xFFFFFFFFu / 8)
        ThrowInvalid("Frame data of " + std::to_string(d) + " bytes is too large for a compressed frame stream");
    out.WriteU8(2);
    out.WriteU32(ByteSwap32(static_cast<std::uint32_t>(flagBytes * 8)));
    static constexpr std::uint8_t kZeros[4096] = {};
    for (std::uint64_t left = flagBytes; left > 0;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof kZeros));
        out.Write(kZeros, chunk);
        left -= chunk;
    }
    out.Write(payload, d);
}

}  // namespace sorvane

#include "imaging/compression.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {
namespace {

// The hot group decoder stays inside both decoding loops (the plain and the
// in-place one); a call per group cost a few per cent.
#if defined(__GNUC__)
#define ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define ALWAYS_INLINE inline
#endif

constexpr std::size_t kMaxReference = 66;  // longest back-reference
constexpr std::size_t kGroupTokens = 8;    // tokens steered by one flag byte
constexpr std::size_t kMaxDistance = 1024;
constexpr std::size_t kWideSlack = 96;     // bytes a wide group may write past its end

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void Store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

template <std::size_t N>
inline void CopyFixed(std::uint8_t* to, const std::uint8_t* from) {
    std::memcpy(to, from, N);
}

// kPhase[d][k] = k mod d, for the pattern of a distance below 8.
constexpr std::uint8_t kPhase[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 2, 0, 1, 2, 0, 1},
    {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 2, 3, 4, 0, 1, 2}, {0, 1, 2, 3, 4, 5, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 0},
};

inline void Copy16(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t chunk[16];
    std::memcpy(chunk, from, 16);
    std::memcpy(to, chunk, 16);
}

// Copies len bytes (1 to 66) between regions that do not overlap, with
// fixed-size moves only: a head and a tail that may overlap each other.
inline void CopyShort(std::uint8_t* to, const std::uint8_t* from, std::size_t len) {
    if (len >= 16) {
        std::size_t done = 0;
        for (; done + 16 < len; done += 16) CopyFixed<16>(to + done, from + done);
        CopyFixed<16>(to + len - 16, from + len - 16);
    } else if (len >= 8) {
        const std::uint64_t head = Load64(from), tail = Load64(from + len - 8);
        Store64(to, head);
        Store64(to + len - 8, tail);
    } else if (len >= 4) {
        CopyFixed<4>(to, from);
        CopyFixed<4>(to + len - 4, from + len - 4);
    } else {
        to[0] = from[0];
        if (len > 1) to[1] = from[1];
        if (len > 2) to[2] = from[2];
    }
}

// Copies up to 7 bytes of a pattern that starts at phase 0.
inline void CopyTail(std::uint8_t* to, const std::uint8_t* pattern, std::size_t n) {
    std::size_t at = 0;
    if (n & 4) {
        CopyFixed<4>(to, pattern);
        at = 4;
    }
    if (n & 2) {
        CopyFixed<2>(to + at, pattern + at);
        at += 2;
    }
    if (n & 1) to[at] = pattern[at];
}

// Appends len bytes that repeat the output from dist bytes back, exactly as
// a byte-at-a-time forward copy would; nothing past out + len is written.
// The caller has checked 1 <= dist <= the bytes already produced and that
// len (1 to 66, less when cut by the output size) bytes fit in the output.
inline void CopyMatch(std::uint8_t* out, std::size_t dist, std::size_t len) {
    const std::uint8_t* from = out - dist;
    if (dist >= len) {
        CopyShort(out, from, len);
    } else if (dist < 8) {
        // Eight bytes of the period-dist pattern, stored eight at a time,
        // stepping by the largest multiple of dist <= 8 so that every store
        // starts at the pattern's phase 0.
        std::uint8_t pattern[8];
        for (std::size_t k = 0; k < 8; ++k) pattern[k] = from[kPhase[dist][k]];
        const std::uint64_t word = Load64(pattern);
        const std::size_t step = 8 - 8 % dist;
        std::size_t done = 0;
        while (done + 8 <= len) {
            Store64(out + done, word);
            done += step;
        }
        CopyTail(out + done, pattern, len - done);
    } else {
        // dist >= 8: every 8-byte chunk reads only bytes already written.
        std::size_t done = 0;
        for (; done + 8 <= len; done += 8) Store64(out + done, Load64(from + done));
        // Fewer than 8 left, whose source ends at len - dist < done.
        const std::size_t rest = len - done;
        if (rest > 0) CopyShort(out + done, from + done, rest);
    }
}

// Eight bytes repeating the dist (1 to 7) bytes at from, starting at phase 0.
// Reads 8 bytes at from, which must all lie in the buffer.
inline std::uint64_t PatternWord(const std::uint8_t* from, std::size_t dist) {
    if constexpr (std::endian::native == std::endian::little) {
        const unsigned bits = static_cast<unsigned>(dist) * 8;
        std::uint64_t p = Load64(from) & ((std::uint64_t{1} << bits) - 1);
        p |= p << bits;
        if (bits < 32) p |= p << (2 * bits);
        if (bits < 16) p |= p << (4 * bits);
        return p;
    } else {
        std::uint8_t pattern[8];
        for (std::size_t k = 0; k < 8; ++k) pattern[k] = from[kPhase[dist][k]];
        return Load64(pattern);
    }
}

// Decodes one group of 8 tokens where writing past a token's end is safe:
// the bytes written beyond it (at most kWideSlack past the group's last
// output byte) are certain to be overwritten by the tokens that follow.
// Literal runs move 16 bytes at once; references move whole 8- or 16-byte
// chunks up to 80 bytes, each reading only bytes already written (or, below
// distance 8, storing a word of the repeating pattern).
ALWAYS_INLINE void DecodeWideGroup(const std::uint8_t* src, std::size_t& in, std::uint8_t* dst, std::size_t& out,
                            std::uint8_t flags) {
    // The flags at the top, then a stop bit after the eighth.
    std::uint32_t f = std::uint32_t{flags} << 24 | 0x00800000u;
    for (;;) {
        const auto literals = static_cast<unsigned>(std::countl_zero(f));  // 0 to 8
        Copy16(dst + out, src + in);
        in += literals;
        out += literals;
        f <<= literals;
        if (f == 0x80000000u) break;  // only the stop bit is left
        f <<= 1;
        const std::size_t w = static_cast<std::size_t>(src[in]) << 8 | src[in + 1];
        in += 2;
        const std::size_t dist = (w >> 6) + 1;
        const std::size_t len = (w & 63) + 3;
        std::uint8_t* to = dst + out;
        if (dist < 8) {
            const std::uint64_t word = PatternWord(to - dist, dist);
            const std::size_t step = 8 - 8 % dist;
            for (std::size_t done = 0; done < len; done += step) Store64(to + done, word);
        } else if (dist < 16) {
            const std::uint8_t* from = to - dist;
            for (std::size_t done = 0; done < len; done += 8) Store64(to + done, Load64(from + done));
        } else {
            const std::uint8_t* from = to - dist;
            for (std::size_t k = 0; k < 80; k += 16) Copy16(to + k, from + k);
        }
        out += len;
    }
}

// Number of whole zero bytes at p, at most limit, scanning words at a time.
std::size_t ZeroRun(const std::uint8_t* p, std::size_t limit) {
    std::size_t n = 0;
    while (n + 8 <= limit && Load64(p + n) == 0) n += 8;
    while (n < limit && p[n] == 0) ++n;
    return n;
}

// Decodes the tokens of a stream whose flag bytes and token data lie apart.
// In place, the data are the last srcLen bytes of dst's outEnd: the output
// grows towards them from the front, and decoding stops with Overtaken
// before a write would reach a data byte not read yet.
template <bool InPlace>
TDecodeResult DecodeTokens(const std::uint8_t* flagBytes, std::uint64_t tokens, const std::uint8_t* src,
                           std::size_t srcLen, std::uint8_t* dst, std::size_t outEnd) {
    // In place, the unread data begin `base + in` bytes into dst; the gap
    // between the output's end and them only shrinks, by len - 2 per
    // back-reference.
    const std::size_t base = InPlace ? outEnd - srcLen : 0;
    const std::uint64_t flagCount = (tokens + 7) / 8;
    std::size_t in = 0;         // next data byte
    std::size_t out = 0;        // bytes produced
    std::uint64_t token = 0;    // tokens decoded

    // Token groups of 8 share a flag byte; each group starts at a token index
    // that is a multiple of 8. A group goes one of three ways: runs of
    // all-literal groups as one block copy; wide copies, far from every end
    // of the stream and the output; or exact copies with checks, which give
    // every status and leave each byte past the produced ones as it was.
    while (token < tokens) {
        if (out == outEnd) break;
        const std::size_t flagPos = static_cast<std::size_t>(token / 8);  // < flagCount, as token < tokens
        std::uint8_t flags = flagBytes[flagPos];

        if (flags == 0) {
            // A run of all-literal groups: one block copy. The run is bounded
            // by zero flag bytes, whole groups of tokens, output and input.
            const std::uint64_t groupsLeft = (tokens - token) / kGroupTokens;
            const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(
                {groupsLeft, flagCount - flagPos, (outEnd - out) / kGroupTokens, (srcLen - in) / kGroupTokens}));
            const std::size_t bytes = ZeroRun(flagBytes + flagPos, limit) * kGroupTokens;
            if (bytes > 0) {
                if constexpr (InPlace) {
                    // Literals keep the gap; with none the bytes are already in place.
                    if (dst + out != src + in) std::memmove(dst + out, src + in, bytes);
                } else {
                    std::memcpy(dst + out, src + in, bytes);
                }
                out += bytes;
                in += bytes;
                token += bytes;
                continue;
            }
        }
        // In place: how far the unread data lie past the output's end.
        const std::size_t gap = InPlace ? base + in - out : SIZE_MAX;

        // The decoder is certain to produce at least `reach` more bytes: every
        // token yields a byte or more and takes at most two data bytes, so
        // neither the tokens nor the data can run out before. Once 1024
        // bytes are out no reference can reach before the start. Bytes a
        // wide group writes past its end then lie below out + reach and are
        // overwritten before decoding ends.
        const std::uint64_t reach = std::min<std::uint64_t>({tokens - token, (srcLen - in) / 2, outEnd - out});
        if (out >= kMaxDistance && reach >= kGroupTokens * kMaxReference + kWideSlack &&
            gap >= kGroupTokens * kMaxReference + kWideSlack) {
            DecodeWideGroup(src, in, dst, out, flags);
            token += kGroupTokens;
            continue;
        }

        const std::size_t groupTokens =
            static_cast<std::size_t>(std::min<std::uint64_t>(kGroupTokens, tokens - token));
        if (groupTokens == kGroupTokens && srcLen - in >= 2 * kGroupTokens &&
            outEnd - out >= kGroupTokens * kMaxReference && gap >= kGroupTokens * kMaxReference) {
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
                if constexpr (InPlace) {
                    if (len > base + in - out) return {TDecodeStatus::Overtaken, out};
                }
                CopyMatch(dst + out, dist, len);
                out += len;
            }
            ++token;
        }
    }
    return {TDecodeStatus::Complete, out};
}

}  // namespace

TStreamLayout ReadStreamLayout(const std::uint8_t* src, std::size_t len) {
    TStreamLayout layout;
    if (len < 1) return layout;
    const std::size_t countBytes = src[0] == 0 ? 1 : src[0] == 1 ? 2 : 4;
    if (len < 1 + countBytes) return layout;
    for (std::size_t k = 0; k < countBytes; ++k) layout.tokens = (layout.tokens << 8) | src[1 + k];
    layout.complete = true;
    layout.flagStart = 1 + countBytes;
    layout.dataStart = layout.flagStart + (layout.tokens + 7) / 8;
    return layout;
}

TDecodeResult Decompress(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dst, std::uint32_t outSize) {
    // An empty output is full before the first token: nothing is read.
    if (outSize == 0) return {};
    const TStreamLayout layout = ReadStreamLayout(src, srcLen);
    if (!layout.complete) return {TDecodeStatus::Truncated, 0};
    if (layout.tokens == 0) return {};
    // The token data begin past the end of a cut stream.
    if (layout.dataStart >= srcLen) return {TDecodeStatus::Truncated, 0};
    const auto dataStart = static_cast<std::size_t>(layout.dataStart);
    return DecodeTokens<false>(src + layout.flagStart, layout.tokens, src + dataStart, srcLen - dataStart, dst,
                               outSize);
}

TDecodeResult DecompressInPlace(const std::uint8_t* head, std::size_t headLen, std::uint8_t* buffer,
                                std::size_t dataLen, std::uint32_t outSize) {
    if (outSize == 0) return {};
    const TStreamLayout layout = ReadStreamLayout(head, headLen);
    if (!layout.complete || layout.dataStart > headLen) return {TDecodeStatus::Truncated, 0};
    if (layout.tokens == 0) return {};
    if (layout.dataStart != headLen || dataLen == 0) return {TDecodeStatus::Truncated, 0};
    if (dataLen > outSize) return {TDecodeStatus::Overtaken, 0};
    return DecodeTokens<true>(head + layout.flagStart, layout.tokens, buffer + (outSize - dataLen), dataLen, buffer,
                              outSize);
}

std::uint64_t MaxDecodedSize(const TStreamLayout& layout, std::uint64_t streamLen) {
    if (!layout.complete || layout.dataStart >= streamLen) return 0;
    const std::uint64_t dataBytes = streamLen - layout.dataStart;
    return std::min<std::uint64_t>(layout.tokens * kMaxReference, dataBytes / 2 * kMaxReference + dataBytes % 2);
}

std::uint64_t MaxDecodedSize(const std::uint8_t* src, std::size_t srcLen) {
    return MaxDecodedSize(ReadStreamLayout(src, srcLen), srcLen);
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
        ThrowInvalid("Frame data of " + Num(d) + " bytes is too large for a compressed frame stream");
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

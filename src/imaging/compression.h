// Compressed frame streams: a header byte, a big-endian token count, one flag
// bit per token (0 literal byte, 1 two-byte back-reference), then the token
// data. The system never compresses; new frame data is written in the
// all-literal stored form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvane {

class TStream;

enum class TDecodeStatus {
    Complete,      // the output is full, or every token was decoded
    Truncated,     // the compressed bytes ended before either happened
    BadReference,  // a back-reference reached before the first output byte
};

struct TDecodeResult {
    TDecodeStatus status = TDecodeStatus::Complete;
    std::size_t produced = 0;  // output bytes written
};

// Decodes the stream of srcLen bytes at src into dst, writing at most outSize
// bytes. Never reads past src + srcLen. Bytes it does not produce keep their
// previous content. Stops at the first malformed token and says why.
TDecodeResult Decompress(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dst, std::uint32_t outSize);

// The most bytes the stream of srcLen bytes at src can decode to, whatever
// output size it is given: a literal yields one byte per data byte, a
// back-reference 66 bytes per two data bytes, one token each. Frame records
// may claim far more; the rest of such a frame is known to be zero.
std::uint64_t MaxDecodedSize(const std::uint8_t* src, std::size_t srcLen);

std::uint32_t ByteSwap32(std::uint32_t value);

// The flag-byte count F of the stored form of d payload bytes: d rounded up to
// a multiple of 8.
std::uint64_t StoredFlagBytes(std::uint64_t d);
// Length of the stored form: d + F + 5.
std::uint64_t StoredFormSize(std::uint64_t d);
// Writes the stored form of the payload: the byte 2, the token count 8 x F
// big-endian, F zero bytes, the payload.
void WriteStoredForm(TStream& out, const std::uint8_t* payload, std::size_t d);

}  // namespace sorvane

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
    Overtaken,     // in place only: the output would have overwritten data not read yet
};

struct TDecodeResult {
    TDecodeStatus status = TDecodeStatus::Complete;
    std::size_t produced = 0;  // output bytes written
};

// Decodes the stream of srcLen bytes at src into dst, writing at most outSize
// bytes. Never reads past src + srcLen. Bytes it does not produce keep their
// previous content. Stops at the first malformed token and says why.
TDecodeResult Decompress(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dst, std::uint32_t outSize);

// Where the parts of a stream begin, read from its first bytes: the header
// byte, then 1, 2 or 4 count bytes. complete is false when too few are given.
struct TStreamLayout {
    bool complete = false;
    std::uint64_t tokens = 0;
    std::size_t flagStart = 0;    // the first flag byte
    std::uint64_t dataStart = 0;  // the first data byte; may lie past a cut stream's end
};
inline constexpr std::size_t kStreamCountEnd = 5;  // bytes that always hold header and count
TStreamLayout ReadStreamLayout(const std::uint8_t* src, std::size_t len);

// Decodes with a single buffer for the output and the token data, so a big
// frame is held about once. head holds the stream's bytes before its token
// data (header, count, flag bytes: exactly dataStart of them); the dataLen
// data bytes are the last ones of buffer's outSize. The output is written
// from the front, over data already read. Gives what Decompress gives for the
// whole stream, except that bytes past the produced ones are left undefined,
// and except for Overtaken: a stream whose output would overwrite data not
// yet read (possible only when it leaves data unused, or when dataLen >
// outSize) stops before that write; it must then be decoded from a separate
// copy.
TDecodeResult DecompressInPlace(const std::uint8_t* head, std::size_t headLen, std::uint8_t* buffer,
                                std::size_t dataLen, std::uint32_t outSize);

// The most bytes the stream of srcLen bytes at src can decode to, whatever
// output size it is given: a literal yields one byte per data byte, a
// back-reference 66 bytes per two data bytes, one token each. Frame records
// may claim far more; the rest of such a frame is known to be zero.
std::uint64_t MaxDecodedSize(const std::uint8_t* src, std::size_t srcLen);
// The same for a stream of streamLen bytes whose layout is known.
std::uint64_t MaxDecodedSize(const TStreamLayout& layout, std::uint64_t streamLen);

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

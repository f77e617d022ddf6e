// The frame stream decoder on any bytes: never a read or write outside the
// stream or the output, and always the same result as the byte-at-a-time
// reference decoder (status, count, and every byte of the destination).
// Decoding in one buffer, with the token data at the end of the output, gives
// the same status, count and produced bytes, or stops as overtaken before it
// writes over data not read yet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/compression.h"
#include "support/reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Two bytes of output size (up to 64 KiB), then the stream.
    const std::uint32_t outSize = static_cast<std::uint32_t>(data[0] | data[1] << 8);
    const std::size_t len = size - 2;
    // Exactly sized copies, so the sanitizer sees any overrun.
    auto src = std::make_unique<std::uint8_t[]>(len);
    std::memcpy(src.get(), data + 2, len);
    auto fast = std::make_unique<std::uint8_t[]>(outSize + 1);
    auto ref = std::make_unique<std::uint8_t[]>(outSize + 1);
    std::memset(fast.get(), 0xA5, outSize + 1);
    std::memset(ref.get(), 0xA5, outSize + 1);

    const sorvane::TDecodeResult a = sorvane::Decompress(src.get(), len, fast.get(), outSize);
    const sorvane::TDecodeResult b = sorvane::test::ReferenceDecompress(src.get(), len, ref.get(), outSize);
    if (a.status != b.status || a.produced != b.produced || a.produced > outSize ||
        std::memcmp(fast.get(), ref.get(), outSize + 1) != 0) {
        std::fprintf(stderr, "decoders disagree: status %d/%d, produced %zu/%zu\n", static_cast<int>(a.status),
                     static_cast<int>(b.status), a.produced, b.produced);
        std::abort();
    }

    const sorvane::TStreamLayout layout = sorvane::ReadStreamLayout(src.get(), len);
    if (!layout.complete || layout.dataStart >= len) return 0;
    const auto headLen = static_cast<std::size_t>(layout.dataStart);
    const std::size_t dataLen = len - headLen;
    if (dataLen > outSize) return 0;
    auto head = std::make_unique<std::uint8_t[]>(headLen);
    std::memcpy(head.get(), src.get(), headLen);
    auto one = std::make_unique<std::uint8_t[]>(outSize);
    std::memset(one.get(), 0x5A, outSize);
    std::memcpy(one.get() + (outSize - dataLen), src.get() + headLen, dataLen);
    const sorvane::TDecodeResult c = sorvane::DecompressInPlace(head.get(), headLen, one.get(), dataLen, outSize);
    if (c.status == sorvane::TDecodeStatus::Overtaken) return 0;
    if (c.status != b.status || c.produced != b.produced || std::memcmp(one.get(), ref.get(), c.produced) != 0) {
        std::fprintf(stderr, "in-place decoding disagrees: status %d/%d, produced %zu/%zu\n",
                     static_cast<int>(c.status), static_cast<int>(b.status), c.produced, b.produced);
        std::abort();
    }
    return 0;
}

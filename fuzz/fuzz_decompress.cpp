// The frame stream decoder on any bytes: never a read or write outside the
// stream or the output, and always the same result as the byte-at-a-time
// reference decoder (status, count, and every byte of the destination).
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
    return 0;
}

// Span images from any bytes: expansion and storing either succeed within
// the raster, the image and the data, or raise the library's error.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/image.h"
#include "imaging/spans.h"
#include "platform/error.h"
#include "platform/stream.h"

namespace {

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (b.size() < at + 4) return 0;
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);

    // A valid header may claim up to a 256 MiB raster, which is then made
    // and zeroed: a few such inputs a second were all this target ran.
    // Rasters past 4 MiB are expanded only when the claim is refused anyway
    // (too large); smaller ones go through the same code.
    const std::uint64_t claimW = U32(bytes, 12), claimH = U32(bytes, 16);
    const bool refusedClaim = claimW > 0xFFFF || claimH > 0xFFFF || claimW * claimH * 2 > (std::uint64_t{256} << 20);
    const bool tryExpand = refusedClaim || claimW * claimH * 2 <= (std::uint64_t{4} << 20);

    if (tryExpand) {
        sorvane::TMemoryStream expand(bytes);
        try {
            std::uint16_t w = 0, h = 0;
            sorvane::ExpandSpans(expand, w, h);
            if (refusedClaim) std::abort();
            if (expand.Size() != std::uint64_t{w} * h * 2) std::abort();
            if (w != claimW || h != claimH) std::abort();
        } catch (const sorvane::Error&) {
        }
    }

    // An image of the header's size, kept small; spans outside it must be
    // refused, never followed.
    const int w = static_cast<int>(U32(bytes, 12) % 300), h = static_cast<int>(U32(bytes, 16) % 300);
    const sorvane::TImage image(sorvane::TPixelFormat::pf15bit, w, h);
    sorvane::TMemoryStream store(bytes);
    try {
        sorvane::StoreSpans(store, image);
        if (store.Size() != bytes.size()) std::abort();
    } catch (const sorvane::Error&) {
        if (store.Bytes() != bytes) std::abort();  // a refused image changes nothing
    }
    return 0;
}

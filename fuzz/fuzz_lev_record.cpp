// The level record on any text: a record or a reason, never a crash. A
// record that decodes encodes back to the very same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/lev_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto record = sorvane::lev::DecodeLevelRecord(text, &why);
    if (record && sorvane::lev::EncodeLevelRecord(*record) != text) {
        std::fprintf(stderr, "a decoded record does not encode back to its text\n");
        std::abort();
    }
    return 0;
}

// The level record on any text: a record or a reason, never a crash. A
// record that decodes encodes back to the very same text. The record read
// from a file through a fixed buffer agrees with it: the same reason, the
// same trailer and ranges, and written back as the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "formats/lev_record.h"
#include "platform/error.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto record = sorvane::lev::DecodeLevelRecord(text, &why);
    if (record && sorvane::lev::EncodeLevelRecord(*record) != text) {
        std::fprintf(stderr, "a decoded record does not encode back to its text\n");
        std::abort();
    }
    static const std::string path = "/tmp/fuzz_lev_record." + std::to_string(::getpid()) + ".sorvane";
    {
        sorvane::TFileStream file(path, sorvane::TFileStream::Mode::Create);
        file.Write(text);
        file.Close();
    }
    std::string whyFile;
    const auto streamed = sorvane::lev::TRecordFile::Open(path, &whyFile);
    if (!streamed != !record || (!record && whyFile != why)) {
        std::fprintf(stderr, "the record read from a file differs: \"%s\" / \"%s\"\n", why.c_str(), whyFile.c_str());
        std::abort();
    }
    if (!record) return 0;
    sorvane::TMemoryStream again;
    streamed->Write(streamed->Trailer(), again);
    if (std::string(again.Bytes().begin(), again.Bytes().end()) != text || streamed->RangeCount() != record->Ranges.size()) {
        std::fprintf(stderr, "the record read from a file writes back otherwise\n");
        std::abort();
    }
    return 0;
}

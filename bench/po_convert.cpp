// A PO file turned into the txh lines of its log with the lines counted, not
// kept: the memory and time of the PO side alone, as insertion will take them
// once the log reaches the interpreter as a stream of lines (lev_po.sh).
//
// usage: po_convert FILE.po   prints the line count and a digest of the lines
#include <cstdio>

#include "formats/po_log.h"
#include "platform/error.h"
#include "platform/sha256.h"

int main(int argc, char** argv) {
    using namespace sorvane;
    if (argc != 2) {
        std::fprintf(stderr, "usage: po_convert FILE.po\n");
        return 2;
    }
    struct TCounting final : TLogLineSink {
        std::size_t Count = 0;
        TSha256 Digest;
        void Line(std::string_view line) override {
            ++Count;
            Digest.Add(line.data(), line.size());
            Digest.Add("\r\n", 2);
        }
    } sink;
    try {
        TReplayLog log;
        ConvertPo(argv[1], sink, log);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%zu lines, sha256 %s\n", sink.Count, sink.Digest.HexDigest().c_str());
    return 0;
}

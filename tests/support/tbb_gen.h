// Frame bitmap (.tbb) fixtures: a small LZ compressor writing real frame
// streams (literals and back-references), an independent reference decoder,
// span images, whole INF and CPL files, and a reader that decodes every frame
// of a file through its frame table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace sorvane::test {

// A compressed frame stream of data: greedy matches of 3 to 66 bytes within
// 1024 bytes back, literals elsewhere. The header byte is the smallest that
// holds the token count (0, 1 or 2).
Bytes CompressFrame(const Bytes& data);
// The all-literal stored form: 2, the count 8 x F big-endian, F zero bytes,
// the data; F is the data length rounded up to a multiple of 8.
Bytes StoredFrame(const Bytes& data);
// Decodes a stream into outSize bytes (zeros where the stream stops short).
// Throws std::runtime_error on a stream that runs past its bytes or refers
// before the first output byte.
Bytes DecodeFrame(const Bytes& stream, std::size_t outSize);

struct TbbSpan {
    std::uint16_t row = 0, first = 0, last = 0;
    std::vector<std::uint16_t> pixels;  // last - first + 1 values
};
// A span image: 32 header bytes (width at 12, height at 16, table position at
// 28, the other bytes a pattern), `gap` pattern bytes, the table, then
// `tail` pattern bytes.
Bytes MakeSpanImage(std::uint32_t width, std::uint32_t height, const std::vector<TbbSpan>& spans,
                    std::size_t gap = 4, std::size_t tail = 3);
// The W x H raster of 16-bit pixels the spans paint, row 0 first.
std::vector<std::uint16_t> SpanRaster(std::uint32_t width, std::uint32_t height, const std::vector<TbbSpan>& spans);

struct TbbFrame {
    std::uint16_t width = 0, height = 0;
    std::uint8_t extra = 0x5A;  // the uninterpreted record byte
    Bytes unpacked;             // what the stream decodes to
    bool stored = false;        // write the stored form instead of compressing
    std::uint32_t unpackedSize = UINT32_MAX;  // the record's field; UINT32_MAX: unpacked.size()
};

struct TbbFile {
    bool inf = true;  // "INF:" or "CPL:"
    std::uint16_t code = 8;
    Bytes palette;          // palette data, 4 bytes per entry
    std::size_t infoExtra = 5;  // info-block bytes after the frame table
    std::vector<TbbFrame> frames;
};

// Header, frame table, info block, palette block, frame data length, then the
// records back to back in frame order.
Bytes MakeTbb(const TbbFile& file);
// The first frame table entry (E).
std::uint32_t FirstRecord(const Bytes& file);

struct TbbRecord {
    std::uint32_t pos = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t extra = 0;
    std::uint32_t recordSize = 0, unpackedSize = 0;
    Bytes compressed;
    Bytes unpacked;  // decoded with DecodeFrame
};
// Every frame through its FrameTable entry.
std::vector<TbbRecord> ReadTbbRecords(const Bytes& file);

// A palette block of n entries with distinct colours.
Bytes MakeTbbPalette(std::size_t entries);
// Raw rows of an INF frame: height rows of rowLength bytes with repeats and
// noise, so compression finds back-references. For 15/16-bit codes the
// pixels keep bit 15 clear.
Bytes FrameRows(std::size_t rowLength, std::size_t height, std::uint16_t code, std::uint32_t seed);
// Writes a frame bitmap of `frames` small 8-bit INF frames (8 x 4, each its
// own rows) with a full palette at path; returns path.
std::string WriteSmallFrames(const std::string& path, std::uint32_t frames);

}  // namespace sorvane::test

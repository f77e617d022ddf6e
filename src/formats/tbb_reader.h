// Reading frame bitmaps (.tbb): the header and its frame table, the palette
// block, the frame records and their pixel data, one frame at a time. Every
// field is checked against the file before it is used; a malformed file
// raises the library's error naming the file, the frame and the offset.
// Nothing here reports progress or writes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "platform/error.h"
#include "platform/stream.h"

namespace sorvane {

// One pixel code of frame bitmaps: the image format that holds such a frame,
// bytes per pixel as BytesNum / BytesDen, and whether the file's palette
// block colours it.
struct TFrameFormat {
    std::uint16_t Code;
    TPixelFormat PixelFormat;
    std::uint8_t BytesNum;
    std::uint8_t BytesDen;
    bool HasPalette;
};

extern const std::array<TFrameFormat, 7> FrameFormats;

namespace tbb {

// Header fields, absolute positions.
inline constexpr std::uint64_t kInfoLengthOffset = 4;
inline constexpr std::uint64_t kFrameCountOffset = 10;
inline constexpr std::uint64_t kPixelCodeOffset = 12;
inline constexpr std::uint64_t kFrameTableOffset = 14;
// Width, Height, one uninterpreted byte, RecordSize, UnpackedSize.
inline constexpr std::uint64_t kRecordHeadSize = 13;
// The largest unpacked frame or frame image we hold in memory. Game frames
// are far smaller; a record claiming more is refused rather than allocated.
inline constexpr std::uint64_t kMaxFrameBytes = 256u << 20;

// The row of FrameFormats with this code, or nullptr.
const TFrameFormat* FindFrameFormat(std::uint16_t code);
// Pixels an INF frame's stored width is rounded up to a multiple of.
std::uint32_t RoundingUnit(const TFrameFormat& format);
std::uint32_t RoundedWidth(std::uint32_t storedWidth, const TFrameFormat& format);
// Bytes of one row of unpacked data: width x BytesNum div BytesDen.
std::uint64_t RowLength(std::uint32_t width, const TFrameFormat& format);
// Bytes an image of this format and width holds per row.
std::uint64_t ImageRowBytes(TPixelFormat format, std::uint32_t width);
// "15-bit", "8-bit", ...: a pixel format as messages name it.
std::string FormatName(TPixelFormat format);
// "<name>: frame <i>", the start of every message about one frame.
std::string FrameWhere(const std::string& name, std::uint32_t frame);
// Refuses a frame buffer larger than kMaxFrameBytes.
void CheckFrameBytes(std::uint64_t bytes, const char* what, std::uint32_t frame, const std::string& name);

// Runs step, giving errors of the imaging code the file and frame they
// concern.
template <class F>
void InFrame(const std::string& name, std::uint32_t frame, F&& step) {
    try {
        step();
    } catch (const Error& e) {
        if (e.Detail().empty()) throw Error(FrameWhere(name, frame) + ": " + e.Text());
        throw Error(e.Text(), FrameWhere(name, frame) + ": " + e.Detail());
    }
}

// What the header says, checked against the file: the pixel code is known, a
// CPL file has 16-bit pixels, and the frame table and frame 0's record lie
// inside the file after the header.
struct THeader {
    bool inf = false;  // "INF:" rows; otherwise span images (CPL)
    std::uint32_t infoLength = 0;
    std::uint16_t frameCount = 0;
    const TFrameFormat* format = nullptr;
    std::uint64_t firstRecord = 0;  // E; 0 when there are no frames
};

// The palette block packed into triples; count is capped at the colours an
// image of the file's format can hold.
struct TFramePalette {
    TMemoryStream packed;
    std::uint32_t count = 0;
};

// The fixed fields of one frame record.
struct TRecordHead {
    std::uint64_t pos = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t extra = 0;
    std::uint32_t recordSize = 0, unpackedSize = 0;
    std::uint64_t DataOffset() const { return pos + kRecordHeadSize; }
    std::uint64_t DataLength() const { return recordSize - 4u; }
    std::uint64_t Next() const { return pos + 9 + std::uint64_t{recordSize}; }
};

// A frame decoded for extraction: the image's size, the rows of pixel bytes
// it takes (INF: as many as the rows use; CPL: the expanded raster), and
// whether there is nothing to write for it.
struct TDecodedFrame {
    bool empty = true;
    std::uint32_t width = 0, height = 0;  // INF: the rounded width; CPL: the span image's
    std::uint64_t rowLength = 0;
    std::vector<std::uint8_t> pixels;
};

THeader ReadHeader(TStream& file, const std::string& name);
// The palette block of an indexed file; only the first 256 entries are read.
void ReadPalette(TStream& file, const THeader& header, const std::string& name, TFramePalette& palette);
// The record at pos, which must lie inside the file with all its data.
TRecordHead ReadRecordHead(TStream& file, std::uint64_t pos, std::uint32_t frame, const std::string& name);
// Decodes the first `wanted` bytes of a record's unpacked data into out.
// out holds only what the compressed bytes can produce (at most 66 bytes per
// two of them); the wanted bytes past out's end are zero. A record claiming
// far more than its bytes make thus costs no more than they do. A stream
// that ends early or refers before its first byte is an error: its frame
// would otherwise be saved as silent garbage. When the compressed data fit
// into out they are read into its end and decoded in place, so a big frame
// costs about its unpacked size, not that plus its compressed size.
void DecodeRecord(TStream& file, const TRecordHead& r, std::vector<std::uint8_t>& compressed,
                  std::vector<std::uint8_t>& out, std::uint64_t wanted, std::uint32_t frame,
                  const std::string& name);
// Width and height at 12 and 16 of a span image.
void SpanImageSize(const std::vector<std::uint8_t>& spanImage, std::uint32_t frame, const std::string& name,
                   std::uint32_t& width, std::uint32_t& height);

// The image extraction saves for a decoded frame: the frame's pixel format
// (15-bit frames widened to 24 bits), its palette for indexed formats, the
// rows filled from the frame's pixels.
TImage FrameImage(const TDecodedFrame& frame, const TFrameFormat& format, const TFramePalette& palette);
// The same, taking the frame's pixels as the image's own when their rows are
// laid out alike: a big frame is then held once, not twice.
TImage FrameImage(TDecodedFrame&& frame, const TFrameFormat& format, const TFramePalette& palette);

// One frame bitmap opened for reading. Frames are reached as extraction
// walks them: frame 0 at E, each next record right after the one before.
class TTbbReader {
public:
    TTbbReader(TStream& file, std::string name);

    const THeader& Header() const { return header_; }
    const TFrameFormat& Format() const { return *header_.format; }
    bool IsInf() const { return header_.inf; }
    std::uint32_t FrameCount() const { return header_.frameCount; }
    const std::string& Name() const { return name_; }
    TStream& File() { return file_; }

    // Reads the palette block (formats with a palette only); the result
    // lives as long as the reader.
    const TFramePalette& ReadPalette();

    // The record of frame i in the walk; the records before it are read
    // first when they have not been.
    TRecordHead Record(std::uint32_t i);
    // Frame i decoded; the result is valid until the next call. Extraction
    // may take its pixels (FrameImage).
    TDecodedFrame& DecodeFrame(std::uint32_t i);

    // Called with a frame's image size before its pixels are held or
    // expanded; may throw to refuse the frame (a small record can claim a
    // huge image).
    std::function<void(std::uint32_t frame, std::uint32_t width, std::uint32_t height)> BeforeImage;

    // The frame table's entry i: where the table says frame i's record is.
    std::uint64_t TablePosition(std::uint32_t i);
    // The record at a position the frame table gave.
    TRecordHead RecordAt(std::uint64_t pos, std::uint32_t i) { return ReadRecordHead(file_, pos, i, name_); }
    // All UnpackedSize bytes of a record, decoded.
    std::vector<std::uint8_t> Unpack(const TRecordHead& r, std::uint32_t frame);

private:
    void DecodeRows(const TRecordHead& r, std::uint32_t i);
    void DecodeSpans(const TRecordHead& r, std::uint32_t i);

    TStream& file_;
    std::string name_;
    THeader header_;
    std::vector<std::uint64_t> chain_;  // record positions of the walk known so far
    std::vector<std::uint8_t> compressed_;
    TDecodedFrame frame_;
    TFramePalette palette_;
};

}  // namespace tbb
}  // namespace sorvane

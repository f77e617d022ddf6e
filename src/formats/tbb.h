// Frame bitmaps (.tbb): a header with a frame table, an optional palette block
// and one record per frame whose pixel data is a compressed frame stream. In
// an INF file (tag "INF:") a frame's unpacked data is a plain raster of rows;
// in any other file, a CPL file, it is a span image.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "imaging/image.h"

namespace sorvane {

class TRunContext;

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
inline constexpr std::uint64_t kInfoLengthPos = 4;
inline constexpr std::uint64_t kFrameCountPos = 10;
inline constexpr std::uint64_t kPixelCodePos = 12;
inline constexpr std::uint64_t kFrameTablePos = 14;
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

}  // namespace tbb

// Writes every frame that holds pixels as WorkDir/<file name>/Frame_<i>.bmp and
// appends one target line per frame to the result log.
void ExtractTBB(TRunContext& run, const std::string& path);

// Rewrites the open source file with the frames whose BMP files exist in the
// stored form; the file is replaced in one step at the end. Returns first +
// the frame count, or first when the first target line's folder is missing.
int InsertTBB(TRunContext& run, const std::string& path, int first);

}  // namespace sorvane

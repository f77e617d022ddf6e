// Span images: the unpacked data of a CPL frame. A header with the width (at
// 12), height (at 16) and span-table position T (at 28); at T a span count,
// then spans of row, first column, last column (16 bits each) and the 16-bit
// pixels of those columns.
#pragma once

#include <cstdint>

namespace sorvane {

class TImage;
class TMemoryStream;

// Replaces the span image by its full raster of 16-bit pixels, row 0 first,
// uncovered pixels 0; sets width and height (low 16 bits). Empty when either
// is 0. A span outside the frame or the data raises an error naming it.
// size, when larger than the stream, is the span image's full length: the
// bytes past the stream's end are zero and are not held in memory.
void ExpandSpans(TMemoryStream& stream, std::uint16_t& width, std::uint16_t& height, std::uint64_t size = 0);

// Overwrites every span's pixels with the image's pixels of the same row and
// columns (16-bit image). Everything outside span pixels stays. A span outside
// the data or the image raises an error naming it.
void StoreSpans(TMemoryStream& stream, const TImage& image);

}  // namespace sorvane

// Frame bitmaps (.tbb): a header with a frame table, an optional palette block
// and one record per frame whose pixel data is a compressed frame stream. In
// an INF file (tag "INF:") a frame's unpacked data is a plain raster of rows;
// in any other file, a CPL file, it is a span image. The reader and writer
// are in tbb_reader.h and tbb_writer.h; these are the run's handlers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/tbb_reader.h"

namespace sorvane {

// The most pixels a frame's image may have unless the run allows large
// frames: 4096 x 4096, a BMP of at most 48 MiB. Game frames are screen-sized
// or smaller; a few bytes of frame stream can claim far more (Pillow warns
// from 89,478,485 pixels on).
inline constexpr std::uint64_t kMaxFramePixels = std::uint64_t{4096} * 4096;

// Writes every frame that holds pixels as WorkDir/<file name>/Frame_<i>.bmp and
// appends one target line per frame to the result log.
void ExtractTBB(const TExtractJob& job);
// The frame files in the working directory whose content differs from the
// frame this extraction would write over them.
std::vector<std::string> FindEarlierTBB(const TRunOptions& options, const std::string& path);

// Rewrites the open source file with the frames whose BMP files exist in the
// stored form; the file is replaced in one step at the end. Uses one target
// line per frame, or none when the first target line's folder is missing.
TInsertResult InsertTBB(const TInsertJob& job);

// The frame bitmap's registration.
extern const TFormat kTbbFormat;

}  // namespace sorvane

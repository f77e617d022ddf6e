// Frame bitmaps (.tbb): a header with a frame table, an optional palette block
// and one record per frame whose pixel data is a compressed frame stream. In
// an INF file (tag "INF:") a frame's unpacked data is a plain raster of rows;
// in any other file, a CPL file, it is a span image. The reader and writer
// are in tbb_reader.h and tbb_writer.h; these are the run's handlers.
#pragma once

#include <string>
#include <vector>

#include "formats/tbb_reader.h"

namespace sorvane {

class TRunContext;

// Writes every frame that holds pixels as WorkDir/<file name>/Frame_<i>.bmp and
// appends one target line per frame to the result log.
void ExtractTBB(TRunContext& run, const std::string& path);
// The frame files in the working directory whose content differs from the
// frame this extraction would write over them.
std::vector<std::string> FindEarlierTBB(TRunContext& run, const std::string& path);

// Rewrites the open source file with the frames whose BMP files exist in the
// stored form; the file is replaced in one step at the end. Returns first +
// the frame count, or first when the first target line's folder is missing.
int InsertTBB(TRunContext& run, const std::string& path, int first);

}  // namespace sorvane

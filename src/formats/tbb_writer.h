// Writing a frame bitmap anew: the old file's bytes before frame 0's record,
// then one record per frame in table order, kept byte for byte or rebuilt
// with new pixel data in the stored form; at the end the frame table and the
// frame data length point at the new records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/tbb_reader.h"
#include "imaging/image.h"
#include "platform/stream.h"

namespace sorvane::tbb {

class TTbbWriter {
public:
    // Copies everything before frame 0's record from old to out.
    TTbbWriter(TStream& old, TStream& out, const THeader& header, std::string name);

    // Starts frame i's record at the end of out. Call once per frame, in
    // frame order, before KeepRecord or WriteRecord.
    void BeginRecord(std::uint32_t i);
    // The old record, copied unchanged.
    void KeepRecord(const TRecordHead& r);
    // The old record's width, height, extra byte and unpacked size, with the
    // payload in the stored form.
    void WriteRecord(const TRecordHead& r, const std::vector<std::uint8_t>& payload);
    // Points the frame table and the frame data length at the new records.
    void Finish();

private:
    TStream& old_;
    TStream& out_;
    const THeader& header_;
    std::string name_;
    std::vector<std::uint32_t> positions_;
};

// Frame i rebuilt from an edited image (loaded from the file target).
// Pixels go in by colour whenever the image's palette is not the frame's
// (see FitImage in tbb_writer.cpp); what the image leaves as it was stays
// byte for byte: unpacked bytes past the rows, bit 15 of 15-bit pixels and
// the fourth byte of 32-bit pixels whose colour did not change, a CPL
// frame's header, table and gaps.
struct TFrameEdit {
    bool unchanged = false;            // the old record serves as it is
    std::vector<std::uint8_t> payload;  // the new unpacked data otherwise
    std::uint64_t nearest = 0;          // pixels that took the nearest palette colour
    std::uint64_t outside = 0;          // CPL pixels drawn outside the spans, not stored
};

// framePalette: the colours the frame's indices stand for (its palette
// block, or black and white for 1-bit frames); unused for direct formats.
// An image of another size is refused, naming the size and depths to use.
TFrameEdit EditFrame(TTbbReader& reader, const TRecordHead& r, std::uint32_t i, const TImage& image,
                     const std::string& target, const TPalette& framePalette);
// The same with the image read from the BMP at target, whose size is
// checked against the frame's before a pixel is decoded: a small file
// claiming a huge image costs nothing.
TFrameEdit EditFrame(TTbbReader& reader, const TRecordHead& r, std::uint32_t i, const std::string& target,
                     const TPalette& framePalette);

}  // namespace sorvane::tbb

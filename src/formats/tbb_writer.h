// Writing a frame bitmap anew: the old file's bytes before frame 0's record,
// then one record per frame in table order, kept byte for byte or rebuilt
// with new pixel data in the stored form; at the end the frame table and the
// frame data length point at the new records.
#pragma once

#include <cstdint>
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

// The new unpacked data of frame i from an edited image (loaded from the
// file target): an INF frame's rows, or the old span image with its span
// pixels replaced. The image must have the frame's size and format (24 bits
// serve for a 15-bit frame); anything else is refused naming both.
std::vector<std::uint8_t> FramePayload(TTbbReader& reader, const TRecordHead& r, std::uint32_t i, TImage image,
                                       const std::string& target);

}  // namespace sorvane::tbb

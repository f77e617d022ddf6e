#include "formats/tbb_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "imaging/compression.h"
#include "imaging/spans.h"
#include "platform/error.h"
#include "platform/text_format.h"

namespace sorvane::tbb {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// The image's rows, rowLength bytes each, into data from its start, as far
// as data reaches.
void TakeRows(const TImage& image, std::vector<std::uint8_t>& data, std::uint64_t rowLength) {
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(rowLength, image.RowBytes()));
    std::size_t at = 0;
    for (int y = 0; y < image.Height() && at < data.size(); ++y) {
        const std::size_t n = std::min(len, data.size() - at);
        std::memcpy(data.data() + at, image.Row(y), n);
        at += n;
    }
}

// The image in the frame's pixel format, after checking it has the frame's
// size and a format that converts without loss.
TImage FitImage(TImage image, const TFrameFormat& format, std::uint32_t wantWidth, std::uint32_t wantHeight,
                const std::string& target, std::uint32_t i, const std::string& name) {
    const bool formatFits = image.PixelFormat() == format.PixelFormat ||
                            (format.PixelFormat == TPixelFormat::pf15bit &&
                             image.PixelFormat() == TPixelFormat::pf24bit);
    if (!formatFits || std::uint64_t(image.Width()) != wantWidth || std::uint64_t(image.Height()) != wantHeight)
        ThrowInvalid(target + ": frame " + Num(i) + " of " + name + " is " + Num(wantWidth) + " x " +
                     Num(wantHeight) + " pixels, " + FormatName(format.PixelFormat) +
                     (format.PixelFormat == TPixelFormat::pf15bit ? " or 24-bit" : "") + "; the image is " +
                     Num(static_cast<std::uint64_t>(image.Width())) + " x " +
                     Num(static_cast<std::uint64_t>(image.Height())) + " pixels, " +
                     FormatName(image.PixelFormat()));
    if (image.PixelFormat() == format.PixelFormat) return image;
    TImage narrow(format.PixelFormat, image.Width(), image.Height());
    narrow.Draw(0, 0, image);
    return narrow;
}

}  // namespace

TTbbWriter::TTbbWriter(TStream& old, TStream& out, const THeader& header, std::string name)
    : old_(old), out_(out), header_(header), name_(std::move(name)) {
    old_.Seek(0);
    out_.CopyFrom(old_, header_.firstRecord);
    positions_.reserve(header_.frameCount);
}

void TTbbWriter::BeginRecord(std::uint32_t i) {
    const std::uint64_t pos = out_.Size();
    if (pos > kU32Max)
        ThrowInvalid(FrameWhere(name_, i) + ": the new file would grow past the 4 GiB a frame table can address");
    positions_.push_back(static_cast<std::uint32_t>(pos));
}

void TTbbWriter::KeepRecord(const TRecordHead& r) {
    out_.Seek(out_.Size());
    old_.Seek(r.pos);
    out_.CopyFrom(old_, r.Next() - r.pos);
}

void TTbbWriter::WriteRecord(const TRecordHead& r, const std::vector<std::uint8_t>& payload) {
    const std::uint64_t recordSize = StoredFormSize(payload.size()) + 4;
    if (recordSize > kU32Max)
        ThrowInvalid(FrameWhere(name_, static_cast<std::uint32_t>(positions_.size() - 1)) + ": the stored form of " +
                     Num(payload.size()) + " bytes does not fit a record");
    out_.Seek(out_.Size());
    out_.WriteU16(r.width);
    out_.WriteU16(r.height);
    out_.WriteU8(r.extra);
    out_.WriteU32(static_cast<std::uint32_t>(recordSize));
    out_.WriteU32(r.unpackedSize);
    WriteStoredForm(out_, payload.data(), payload.size());
}

void TTbbWriter::Finish() {
    const std::uint64_t dataLength = out_.Size() - header_.firstRecord;
    if (dataLength > kU32Max)
        ThrowInvalid(name_ + ": the new frame data of " + Num(dataLength) + " bytes does not fit its length field");
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        out_.Seek(kFrameTablePos + 4 * std::uint64_t{i});
        out_.WriteU32(positions_[i]);
    }
    out_.Seek(header_.firstRecord - 4);
    out_.WriteU32(static_cast<std::uint32_t>(dataLength));
}

std::vector<std::uint8_t> FramePayload(TTbbReader& reader, const TRecordHead& r, std::uint32_t i, TImage image,
                                       const std::string& target) {
    const TFrameFormat& format = reader.Format();
    std::vector<std::uint8_t> payload;
    std::uint32_t wantWidth = 0, wantHeight = 0;
    if (reader.IsInf()) {
        CheckFrameBytes(r.unpackedSize, "unpacked data", i, reader.Name());
        payload.assign(r.unpackedSize, 0);
        wantWidth = RoundedWidth(r.width, format);
        wantHeight = r.height;
    } else {
        payload = reader.Unpack(r, i);
        SpanImageSize(payload, i, reader.Name(), wantWidth, wantHeight);
    }
    image = FitImage(std::move(image), format, wantWidth, wantHeight, target, i, reader.Name());
    if (reader.IsInf()) {
        TakeRows(image, payload, RowLength(wantWidth, format));
        return payload;
    }
    TMemoryStream spans(std::move(payload));
    InFrame(reader.Name(), i, [&] { StoreSpans(spans, image); });
    return std::move(spans.Bytes());
}

}  // namespace sorvane::tbb

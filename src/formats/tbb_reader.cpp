#include "formats/tbb_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "formats/text_sniff.h"
#include "imaging/compression.h"
#include "imaging/palette.h"
#include "imaging/spans.h"
#include "platform/byteorder.h"
#include "platform/text_format.h"

namespace sorvane {

const std::array<TFrameFormat, 7> FrameFormats = {{
    {1, TPixelFormat::pf1bit, 1, 8, false},
    {4, TPixelFormat::pf4bit, 1, 2, true},
    {8, TPixelFormat::pf8bit, 1, 1, true},
    {15, TPixelFormat::pf15bit, 2, 1, false},
    {16, TPixelFormat::pf15bit, 2, 1, false},
    {24, TPixelFormat::pf24bit, 3, 1, false},
    {32, TPixelFormat::pf32bit, 4, 1, false},
}};

namespace tbb {

const TFrameFormat* FindFrameFormat(std::uint16_t code) {
    for (const auto& row : FrameFormats)
        if (row.Code == code) return &row;
    return nullptr;
}

std::uint32_t RoundingUnit(const TFrameFormat& format) { return 4u / format.BytesNum; }

std::uint32_t RoundedWidth(std::uint32_t storedWidth, const TFrameFormat& format) {
    const std::uint32_t unit = RoundingUnit(format);
    return (storedWidth + unit - 1) / unit * unit;
}

std::uint64_t RowLength(std::uint32_t width, const TFrameFormat& format) {
    return std::uint64_t{width} * format.BytesNum / format.BytesDen;
}

std::uint64_t ImageRowBytes(TPixelFormat format, std::uint32_t width) {
    return (std::uint64_t{width} * static_cast<std::uint64_t>(BitsPerPixel(format)) + 7) / 8;
}

std::string FormatName(TPixelFormat format) {
    if (format == TPixelFormat::pf15bit) return "15-bit";
    return Num(static_cast<std::uint64_t>(BitsPerPixel(format))) + "-bit";
}

std::string FrameWhere(const std::string& name, std::uint32_t frame) { return name + ": frame " + Num(frame); }

void CheckFrameBytes(std::uint64_t bytes, const char* what, std::uint32_t frame, const std::string& name) {
    if (bytes > kMaxFrameBytes)
        ThrowInvalid(FrameWhere(name, frame) + ": " + what + " of " + Num(bytes) + " bytes is larger than the " +
                     Num(kMaxFrameBytes) + " bytes a frame may have");
}

namespace {

// The tag, the info length, the frame count and the pixel code, which must
// name a format a file of its kind can have.
THeader ReadFixedFields(TStream& file, const std::string& name) {
    const std::uint64_t size = file.Size();
    if (size < kFrameTableOffset) {
        RefuseTextFile(file, name, "frame bitmap");
        ThrowStreamRead(name + ": " + Num(size) + " bytes cannot hold the frame bitmap header of " +
                        Num(kFrameTableOffset) + " bytes");
    }
    THeader h;
    char tag[4];
    file.Seek(0);
    file.Read(tag, 4);
    h.inf = std::memcmp(tag, "INF:", 4) == 0;
    h.infoLength = file.ReadU32();
    file.Seek(kFrameCountOffset);
    h.frameCount = file.ReadU16();
    const std::uint16_t code = file.ReadU16();
    h.format = FindFrameFormat(code);
    if (!h.format || (!h.inf && h.format->PixelFormat != TPixelFormat::pf15bit))
        RefuseTextFile(file, name, "frame bitmap");
    if (!h.format) ThrowInvalid(name + ": unknown pixel code " + Num(code) + " at offset " + Num(kPixelCodeOffset));
    if (!h.inf && h.format->PixelFormat != TPixelFormat::pf15bit)
        ThrowInvalid(name + ": a span-image (CPL) file with pixel code " + Num(code) +
                     "; span images hold 16-bit pixels, codes 15 and 16");
    return h;
}

// The frame table and frame 0's record after it, inside the file.
void ReadFirstRecord(TStream& file, const std::string& name, THeader& h) {
    const std::uint64_t size = file.Size();
    const std::uint64_t tableEnd = kFrameTableOffset + 4 * std::uint64_t{h.frameCount};
    if (size < tableEnd)
        ThrowStreamRead(name + ": the frame table of " + Num(h.frameCount) + " frames ends at offset " +
                        Num(tableEnd) + ", the file has " + Num(size) + " bytes");
    file.Seek(kFrameTableOffset);
    h.firstRecord = file.ReadU32();
    // The frame data length field sits just before frame 0's record; both
    // must come after the frame table.
    if (h.firstRecord < tableEnd + 4)
        ThrowInvalid(name + ": frame 0's record at offset " + Num(h.firstRecord) +
                     " overlaps the header and frame table, which end at offset " + Num(tableEnd + 4));
    if (h.firstRecord > size)
        ThrowStreamRead(name + ": frame 0's record at offset " + Num(h.firstRecord) +
                        " lies past the end of the file (" + Num(size) + " bytes)");
}

// Copies rows of rowLength bytes from the start of data into the image, top
// row first; rows past the end of the data get fewer or no bytes.
void FillRows(TImage& image, const std::vector<std::uint8_t>& data, std::uint64_t rowLength) {
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(rowLength, image.RowBytes()));
    std::size_t at = 0;
    for (int y = 0; y < image.Height() && at < data.size(); ++y) {
        const std::size_t n = std::min(len, data.size() - at);
        std::memcpy(image.Row(y), data.data() + at, n);
        at += n;
    }
}

}  // namespace

THeader ReadHeader(TStream& file, const std::string& name) {
    THeader h = ReadFixedFields(file, name);
    if (h.frameCount != 0) ReadFirstRecord(file, name, h);
    return h;
}

void ReadPalette(TStream& file, const THeader& h, const std::string& name, TFramePalette& palette) {
    const std::uint64_t size = file.Size();
    const std::uint64_t lengthOffset = 12 + std::uint64_t{h.infoLength};
    if (lengthOffset + 4 > size)
        ThrowStreamRead(name + ": the palette length at offset " + Num(lengthOffset) + " lies past the end of the file (" +
                        Num(size) + " bytes)");
    file.Seek(lengthOffset);
    const std::uint32_t length = file.ReadU32();
    if (length > size - (lengthOffset + 4))
        ThrowStreamRead(name + ": the palette of " + Num(length) + " bytes at offset " + Num(lengthOffset + 4) +
                        " reaches past the end of the file (" + Num(size) + " bytes)");
    TMemoryStream& packed = palette.packed;
    packed.Clear();
    packed.SetSize(std::min<std::uint64_t>(length, 256 * 4));
    file.Read(packed.Data(), static_cast<std::size_t>(packed.Size()));
    // An indexed image holds at most 2^bits colours.
    palette.count = std::min(PackPalette(packed), 1u << BitsPerPixel(h.format->PixelFormat));
}

TRecordHead ReadRecordHead(TStream& file, std::uint64_t pos, std::uint32_t frame, const std::string& name) {
    const std::uint64_t size = file.Size();
    if (pos > size || size - pos < kRecordHeadSize)
        ThrowStreamRead(FrameWhere(name, frame) + ": the record at offset " + Num(pos) + " needs " +
                        Num(kRecordHeadSize) + " bytes, the file has " + Num(size));
    TRecordHead r;
    r.pos = pos;
    file.Seek(pos);
    r.width = file.ReadU16();
    r.height = file.ReadU16();
    r.extra = file.ReadU8();
    r.recordSize = file.ReadU32();
    r.unpackedSize = file.ReadU32();
    if (r.recordSize < 4)
        ThrowInvalid(FrameWhere(name, frame) + ": record size " + Num(r.recordSize) + " at offset " + Num(pos + 5) +
                     " is less than the 4 bytes of the unpacked size");
    if (r.Next() > size)
        ThrowStreamRead(FrameWhere(name, frame) + ": the record at offset " + Num(pos) + " claims " +
                        Num(r.DataLength()) + " compressed bytes from offset " + Num(r.DataOffset()) + ", the file has " +
                        Num(size - std::min(size, r.DataOffset())) + " after it");
    return r;
}

namespace {

// Decodes in one buffer when the record's token data fit into the output:
// the flag bytes go to `head`, the data to the end of `out`, and the output
// is written over them from the front. False when that cannot be done, out
// and head then hold nothing of use.
bool DecodeInOneBuffer(TStream& file, const TRecordHead& r, std::vector<std::uint8_t>& head,
                       std::vector<std::uint8_t>& out, std::uint64_t wanted, TDecodeResult& result) {
    const std::uint64_t length = r.DataLength();
    std::uint8_t start[kStreamCountEnd];
    const auto startLen = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof start));
    file.Seek(r.DataOffset());
    file.Read(start, startLen);
    const TStreamLayout layout = ReadStreamLayout(start, startLen);
    if (!layout.complete || layout.dataStart >= length) return false;
    const std::uint64_t dataLen = length - layout.dataStart;
    // One byte more than the stream can produce, as below.
    const std::uint64_t held = std::min(wanted, MaxDecodedSize(layout, length) + 1);
    if (dataLen > held) return false;
    head.resize(static_cast<std::size_t>(layout.dataStart));
    out.assign(static_cast<std::size_t>(held), 0);
    file.Seek(r.DataOffset());
    file.Read(head.data(), head.size());
    const std::size_t dataAt = out.size() - static_cast<std::size_t>(dataLen);
    file.Read(out.data() + dataAt, static_cast<std::size_t>(dataLen));
    result = DecompressInPlace(head.data(), head.size(), out.data(), static_cast<std::size_t>(dataLen),
                               static_cast<std::uint32_t>(held));
    if (result.status == TDecodeStatus::Overtaken) return false;
    // Past the produced bytes lie left-over data; the frame has zeros there.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(result.produced), out.end(), std::uint8_t{0});
    return true;
}

}  // namespace

void DecodeRecord(TStream& file, const TRecordHead& r, std::vector<std::uint8_t>& compressed,
                  std::vector<std::uint8_t>& out, std::uint64_t wanted, std::uint32_t frame,
                  const std::string& name) {
    TDecodeResult result;
    if (wanted == 0) {
        out.clear();  // an empty output is full before the first token
        return;
    }
    if (!DecodeInOneBuffer(file, r, compressed, out, wanted, result)) {
        // The whole record apart from the output: data the output would
        // overtake, or more data than output.
        compressed.resize(static_cast<std::size_t>(r.DataLength()));
        file.Seek(r.DataOffset());
        file.Read(compressed.data(), compressed.size());
        // One byte more than the stream can produce: decoding then ends by the
        // stream's own end, never by the cut, and gives every error it would.
        const std::uint64_t held = std::min(wanted, MaxDecodedSize(compressed.data(), compressed.size()) + 1);
        out.assign(static_cast<std::size_t>(held), 0);
        result = Decompress(compressed.data(), compressed.size(), out.data(), static_cast<std::uint32_t>(out.size()));
    }
    if (result.status == TDecodeStatus::Complete) return;
    const std::string why = result.status == TDecodeStatus::Truncated
                                ? "ends early"
                                : "has a back-reference before the start of the frame";
    ThrowInvalid(FrameWhere(name, frame) + ": the compressed data at offset " + Num(r.DataOffset()) + " (" +
                 Num(r.DataLength()) + " bytes) " + why + ", after " + Num(result.produced) + " of " +
                 Num(wanted) + " bytes");
}

void SpanImageSize(const std::vector<std::uint8_t>& spanImage, std::uint32_t frame, const std::string& name,
                   std::uint32_t& width, std::uint32_t& height) {
    if (spanImage.size() < 20)
        ThrowInvalid(FrameWhere(name, frame) + ": a span image of " + Num(spanImage.size()) +
                     " bytes cannot hold its width and height");
    width = LoadU32(spanImage.data() + 12);
    height = LoadU32(spanImage.data() + 16);
}

namespace {

TImage WithPalette(TImage image, const TFrameFormat& format, const TFramePalette& palette) {
    if (format.HasPalette) image.SetPalette(MakePalette(palette.count, palette.packed));
    if (format.PixelFormat != TPixelFormat::pf15bit) return image;
    TImage wide(TPixelFormat::pf24bit, image.Width(), image.Height());
    wide.Draw(0, 0, image);
    return wide;
}

}  // namespace

TImage FrameImage(const TDecodedFrame& frame, const TFrameFormat& format, const TFramePalette& palette) {
    TImage image(format.PixelFormat, static_cast<int>(frame.width), static_cast<int>(frame.height));
    FillRows(image, frame.pixels, frame.rowLength);
    return WithPalette(std::move(image), format, palette);
}

TImage FrameImage(TDecodedFrame&& frame, const TFrameFormat& format, const TFramePalette& palette) {
    if (frame.rowLength != ImageRowBytes(format.PixelFormat, frame.width))
        return FrameImage(static_cast<const TDecodedFrame&>(frame), format, palette);
    // The unpacked rows are laid out as the image's: they become its pixels.
    TImage image(format.PixelFormat, static_cast<int>(frame.width), static_cast<int>(frame.height),
                 std::move(frame.pixels));
    frame.pixels.clear();
    return WithPalette(std::move(image), format, palette);
}

TTbbReader::TTbbReader(TStream& file, std::string name)
    : file_(file), name_(std::move(name)), header_(ReadHeader(file_, name_)) {
    if (header_.frameCount != 0) chain_.push_back(header_.firstRecord);
}

const TFramePalette& TTbbReader::ReadPalette() {
    if (Format().HasPalette) tbb::ReadPalette(file_, header_, name_, palette_);
    return palette_;
}

TRecordHead TTbbReader::Record(std::uint32_t i) {
    if (i >= FrameCount()) ThrowInvalid(FrameWhere(name_, i) + ": the file has " + Num(FrameCount()) + " frames");
    while (chain_.size() <= i) {
        const auto k = static_cast<std::uint32_t>(chain_.size() - 1);
        chain_.push_back(ReadRecordHead(file_, chain_[k], k, name_).Next());
    }
    const TRecordHead r = ReadRecordHead(file_, chain_[i], i, name_);
    if (chain_.size() == i + 1u && i + 1u < FrameCount()) chain_.push_back(r.Next());
    return r;
}

TDecodedFrame& TTbbReader::DecodeFrame(std::uint32_t i) {
    const TRecordHead r = Record(i);
    frame_.empty = r.unpackedSize == 0;
    frame_.width = frame_.height = 0;
    frame_.rowLength = 0;
    if (!frame_.empty && IsInf()) {
        frame_.width = RoundedWidth(r.width, Format());
        frame_.height = r.height;
        // An image without pixels makes a BMP file no reader opens; such a
        // frame is skipped like one without data, and insertion keeps it.
        frame_.empty = frame_.width == 0 || frame_.height == 0;
    }
    if (frame_.empty) return frame_;
    if (IsInf())
        DecodeRows(r, i);
    else
        DecodeSpans(r, i);
    return frame_;
}

void TTbbReader::DecodeRows(const TRecordHead& r, std::uint32_t i) {
    frame_.rowLength = RowLength(frame_.width, Format());
    if (BeforeImage) BeforeImage(i, frame_.width, frame_.height);
    CheckFrameBytes(ImageRowBytes(Format().PixelFormat, frame_.width) * frame_.height, "an image", i, name_);
    // Unpacked bytes past the last row are never used; only what the rows
    // take is decoded.
    DecodeRecord(file_, r, compressed_, frame_.pixels,
                 std::min<std::uint64_t>(r.unpackedSize, frame_.rowLength * frame_.height), i, name_);
}

void TTbbReader::DecodeSpans(const TRecordHead& r, std::uint32_t i) {
    CheckFrameBytes(r.unpackedSize, "a span image", i, name_);
    // Only the bytes the stream can produce are held; the rest of the span
    // image is zero, and the expansion reads it so.
    DecodeRecord(file_, r, compressed_, frame_.pixels, r.unpackedSize, i, name_);
    // Bytes the stream did not produce are zero: a size there is 0 x 0.
    // Sides past 65535 are refused by the expansion itself.
    if (BeforeImage && frame_.pixels.size() >= 20) {
        const std::uint32_t w = LoadU32(frame_.pixels.data() + 12), h = LoadU32(frame_.pixels.data() + 16);
        if (w <= 0xFFFF && h <= 0xFFFF) BeforeImage(i, w, h);
    }
    TMemoryStream spans(std::move(frame_.pixels));
    std::uint16_t w = 0, h = 0;
    InFrame(name_, i, [&] { ExpandSpans(spans, w, h, r.unpackedSize); });
    frame_.pixels = std::move(spans.Bytes());
    frame_.width = w;
    frame_.height = h;
    frame_.rowLength = RowLength(frame_.width, Format());
    frame_.empty = frame_.pixels.empty();
}

std::uint64_t TTbbReader::TablePosition(std::uint32_t i) {
    if (i >= FrameCount()) ThrowInvalid(FrameWhere(name_, i) + ": the file has " + Num(FrameCount()) + " frames");
    // Read apart: the read cache stays on the records, which are read in
    // order, instead of swinging between them and the table.
    std::uint8_t entry[4];
    file_.Seek(kFrameTableOffset + 4 * std::uint64_t{i});
    file_.ReadApart(entry, sizeof entry);
    return LoadU32(entry);
}

std::vector<std::uint8_t> TTbbReader::Unpack(const TRecordHead& r, std::uint32_t frame) {
    CheckFrameBytes(r.unpackedSize, "unpacked data", frame, name_);
    std::vector<std::uint8_t> out;
    DecodeRecord(file_, r, compressed_, out, r.unpackedSize, frame, name_);
    out.resize(r.unpackedSize, 0);  // insertion rewrites every unpacked byte
    return out;
}

}  // namespace tbb
}  // namespace sorvane

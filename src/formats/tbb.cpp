#include "formats/tbb.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "formats/run_context.h"
#include "imaging/bmp.h"
#include "imaging/compression.h"
#include "imaging/palette.h"
#include "imaging/spans.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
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

}  // namespace tbb

namespace {

using namespace tbb;

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();


std::string FormatName(TPixelFormat format) {
    if (format == TPixelFormat::pf15bit) return "15-bit";
    return Num(static_cast<std::uint64_t>(BitsPerPixel(format))) + "-bit";
}

// What the header says, checked against the file: the pixel code is known,
// a CPL file has 16-bit pixels, and the frame table and frame 0's record lie
// inside the file after the header.
struct THeader {
    bool inf = false;
    std::uint32_t infoLength = 0;
    std::uint16_t frameCount = 0;
    const TFrameFormat* format = nullptr;
    std::uint64_t firstRecord = 0;  // E
};

THeader ReadHeader(TStream& file, const std::string& name) {
    const std::uint64_t size = file.Size();
    if (size < kFrameTablePos)
        ThrowStreamRead(name + ": " + Num(size) + " bytes cannot hold the frame bitmap header of " +
                        Num(kFrameTablePos) + " bytes");
    THeader h;
    char tag[4];
    file.Seek(0);
    file.Read(tag, 4);
    h.inf = std::memcmp(tag, "INF:", 4) == 0;
    h.infoLength = file.ReadU32();
    file.Seek(kFrameCountPos);
    h.frameCount = file.ReadU16();
    const std::uint16_t code = file.ReadU16();
    h.format = FindFrameFormat(code);
    if (!h.format) ThrowInvalid(name + ": unknown pixel code " + Num(code) + " at offset " + Num(kPixelCodePos));
    if (!h.inf && h.format->PixelFormat != TPixelFormat::pf15bit)
        ThrowInvalid(name + ": a span-image (CPL) file with pixel code " + Num(code) +
                     "; span images hold 16-bit pixels, codes 15 and 16");
    if (h.frameCount == 0) return h;

    const std::uint64_t tableEnd = kFrameTablePos + 4 * std::uint64_t{h.frameCount};
    if (size < tableEnd)
        ThrowStreamRead(name + ": the frame table of " + Num(h.frameCount) + " frames ends at offset " +
                        Num(tableEnd) + ", the file has " + Num(size) + " bytes");
    file.Seek(kFrameTablePos);
    h.firstRecord = file.ReadU32();
    // The frame data length field sits just before frame 0's record; both
    // must come after the frame table.
    if (h.firstRecord < tableEnd + 4)
        ThrowInvalid(name + ": frame 0's record at offset " + Num(h.firstRecord) +
                     " overlaps the header and frame table, which end at offset " + Num(tableEnd + 4));
    if (h.firstRecord > size)
        ThrowStreamRead(name + ": frame 0's record at offset " + Num(h.firstRecord) +
                        " lies past the end of the file (" + Num(size) + " bytes)");
    return h;
}

// The palette block of an indexed file, packed into triples. Only the first
// 256 entries can colour a frame, so no more are read.
std::uint32_t ReadPalette(TStream& file, const THeader& h, const std::string& name, TMemoryStream& packed) {
    const std::uint64_t size = file.Size();
    const std::uint64_t lengthPos = 12 + std::uint64_t{h.infoLength};
    if (lengthPos + 4 > size)
        ThrowStreamRead(name + ": the palette length at offset " + Num(lengthPos) + " lies past the end of the file (" +
                        Num(size) + " bytes)");
    file.Seek(lengthPos);
    const std::uint32_t length = file.ReadU32();
    if (length > size - (lengthPos + 4))
        ThrowStreamRead(name + ": the palette of " + Num(length) + " bytes at offset " + Num(lengthPos + 4) +
                        " reaches past the end of the file (" + Num(size) + " bytes)");
    packed.Clear();
    packed.SetSize(std::min<std::uint64_t>(length, 256 * 4));
    file.Read(packed.Data(), static_cast<std::size_t>(packed.Size()));
    return PackPalette(packed);
}

struct TRecordHead {
    std::uint64_t pos = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t extra = 0;
    std::uint32_t recordSize = 0, unpackedSize = 0;
    std::uint64_t DataPos() const { return pos + kRecordHeadSize; }
    std::uint64_t DataLength() const { return recordSize - 4u; }
    std::uint64_t Next() const { return pos + 9 + std::uint64_t{recordSize}; }
};

std::string FrameWhere(const std::string& name, std::uint32_t frame) { return name + ": frame " + Num(frame); }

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
                        Num(r.DataLength()) + " compressed bytes from offset " + Num(r.DataPos()) + ", the file has " +
                        Num(size - std::min(size, r.DataPos())) + " after it");
    return r;
}

// Decodes a record's compressed bytes into `out`, which the caller has sized
// and zero-filled. A stream that ends early or refers before its first byte
// is an error: its frame would otherwise be saved as silent garbage.
void DecodeRecord(TStream& file, const TRecordHead& r, std::vector<std::uint8_t>& compressed,
                  std::vector<std::uint8_t>& out, std::uint32_t frame, const std::string& name) {
    compressed.resize(static_cast<std::size_t>(r.DataLength()));
    file.Seek(r.DataPos());
    file.Read(compressed.data(), compressed.size());
    const TDecodeResult result =
        Decompress(compressed.data(), compressed.size(), out.data(), static_cast<std::uint32_t>(out.size()));
    if (result.status == TDecodeStatus::Complete) return;
    const std::string why = result.status == TDecodeStatus::Truncated
                                ? "ends early"
                                : "has a back-reference before the start of the frame";
    ThrowInvalid(FrameWhere(name, frame) + ": the compressed data at offset " + Num(r.DataPos()) + " (" +
                 Num(r.DataLength()) + " bytes) " + why + ", after " + Num(result.produced) + " of " +
                 Num(out.size()) + " bytes");
}

void CheckFrameBytes(std::uint64_t bytes, const char* what, std::uint32_t frame, const std::string& name) {
    if (bytes > kMaxFrameBytes)
        ThrowInvalid(FrameWhere(name, frame) + ": " + what + " of " + Num(bytes) + " bytes is larger than the " +
                     Num(kMaxFrameBytes) + " bytes a frame may have");
}

// Gives errors of the span-image code the file and frame they concern.
template <class F>
void InFrame(const std::string& name, std::uint32_t frame, F&& step) {
    try {
        step();
    } catch (const Error& e) {
        if (e.Detail().empty()) throw Error(FrameWhere(name, frame) + ": " + e.Text());
        throw Error(e.Text(), FrameWhere(name, frame) + ": " + e.Detail());
    }
}

// Bytes held for one row of an image of this format and width.
std::uint64_t ImageRowBytes(TPixelFormat format, std::uint32_t width) {
    return (std::uint64_t{width} * static_cast<std::uint64_t>(BitsPerPixel(format)) + 7) / 8;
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

// The text after a target line's first colon: a frame path, or " NULL".
std::string TargetPath(const std::string& line) {
    const auto colon = line.find(':');
    return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

std::string ProgressText(std::uint32_t done, std::uint32_t count) { return CountOf(done, count); }

}  // namespace

void ExtractTBB(TRunContext& s, const std::string& path) {
    TFileStream file(path, TFileStream::Mode::Read);
    const std::string fileName = fs::FileNamePart(path);
    if (fileName.empty() || fileName == "." || fileName == "..")
        ThrowInvalid(path + ": not a file name that can name the frame folder");

    const THeader h = ReadHeader(file, path);
    const TFrameFormat& format = *h.format;
    TMemoryStream palette;
    std::uint32_t paletteCount = 0;
    if (format.HasPalette) {
        paletteCount = ReadPalette(file, h, path, palette);
        // An indexed image holds at most 2^bits colours.
        paletteCount = std::min(paletteCount, 1u << BitsPerPixel(format.PixelFormat));
    }

    const std::string folder = fs::Join(s.WorkDir, fileName);
    fs::MakeOutputFolder(folder);  // an existing folder is used; a failure shows when the first frame is saved

    s.BeginItem("Processing " + fileName + "...");

    const std::string lineKind = h.inf ? "#Target BMP:" : "#Target CPL:";
    const std::uint32_t count = h.frameCount;
    std::vector<std::uint8_t> compressed, unpacked;
    std::uint64_t pos = h.firstRecord;
    for (std::uint32_t i = 0; i < count; ++i) {
        s.Surface.SetCurrentMessage("Extracting frame " + Num(i) + " from " + fileName + "...");
        const TRecordHead r = ReadRecordHead(file, pos, i, path);
        const std::string framePath = folder + fs::kSep + "Frame_" + Num(i) + ".bmp";

        std::uint32_t width = 0, height = 0;
        std::uint64_t rowLength = 0;
        bool empty = r.unpackedSize == 0;
        if (!empty && h.inf) {
            width = RoundedWidth(r.width, format);
            height = r.height;
            // An image without pixels makes a BMP file no reader opens; such
            // a frame is skipped like one without data, and insertion keeps it.
            empty = width == 0 || height == 0;
        }
        if (!empty && h.inf) {
            rowLength = RowLength(width, format);
            CheckFrameBytes(ImageRowBytes(format.PixelFormat, width) * height, "an image", i, path);
            // Unpacked bytes past the last row are never used; only what the
            // rows take is decoded.
            unpacked.assign(static_cast<std::size_t>(std::min<std::uint64_t>(r.unpackedSize, rowLength * height)), 0);
            DecodeRecord(file, r, compressed, unpacked, i, path);
        } else if (!empty) {
            CheckFrameBytes(r.unpackedSize, "a span image", i, path);
            unpacked.assign(r.unpackedSize, 0);
            DecodeRecord(file, r, compressed, unpacked, i, path);
            TMemoryStream spans(std::move(unpacked));
            std::uint16_t w = 0, hgt = 0;
            InFrame(path, i, [&] { ExpandSpans(spans, w, hgt); });
            unpacked = std::move(spans.Bytes());
            width = w;
            height = hgt;
            rowLength = RowLength(width, format);
            empty = unpacked.empty();
        }

        const std::string frameFile = fs::FileNamePart(framePath);
        if (!empty) {
            TImage image(format.PixelFormat, static_cast<int>(width), static_cast<int>(height));
            if (format.HasPalette) image.SetPalette(MakePalette(paletteCount, palette));
            FillRows(image, unpacked, rowLength);
            if (format.PixelFormat == TPixelFormat::pf15bit) {
                TImage wide(TPixelFormat::pf24bit, image.Width(), image.Height());
                wide.Draw(0, 0, image);
                SaveBmp(wide, framePath);
            } else {
                SaveBmp(image, framePath);
            }
            s.Surface.AddResult(frameFile + " extracted.");
        } else {
            // The spelling is the one users' result panes have always shown.
            s.Surface.AddResult(frameFile + " skiped.");
        }
        s.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        s.Surface.SetExtracted(ProgressText(i + 1, count));
        s.Surface.Pump();
        s.ResultLog.Add(empty ? lineKind + " NULL" : lineKind + framePath);
        pos = r.Next();
    }
}

int InsertTBB(TRunContext& s, const std::string& path, int first) {
    // Folder test: the folder of the first target path must exist. A first
    // frame that was empty at extraction ("... NULL") fails it.
    std::string folder = fs::FolderPart(TargetPath(s.LogLines.Get(first)));
    if (!folder.empty()) folder.pop_back();
    if (!fs::Exists(folder)) return first;

    if (!s.SourceStream) ThrowInvalid("No frame bitmap is open for " + path);
    TFileStream& old = *s.SourceStream;
    const std::string name = old.Path();
    const THeader h = ReadHeader(old, name);
    const TFrameFormat& format = *h.format;
    const std::uint32_t count = h.frameCount;
    if (count == 0) return first;

    const std::string fileName = fs::FileNamePart(path);
    s.BeginItem("Processing " + fileName + "...");

    // The new file is built beside the old one and takes its place in one
    // step at the end; until then the old file is untouched and is read
    // through the source stream.
    TReplacementFile replacement(name);
    TFileStream& out = replacement.Stream();
    old.Seek(0);
    out.CopyFrom(old, h.firstRecord);

    std::vector<std::uint32_t> newPositions(count);
    std::vector<std::uint8_t> compressed, payload;
    for (std::uint32_t i = 0; i < count; ++i) {
        old.Seek(kFrameTablePos + 4 * std::uint64_t{i});
        const std::uint64_t oldPos = old.ReadU32();
        const std::uint64_t newPos = out.Size();
        if (newPos > kU32Max)
            ThrowInvalid(FrameWhere(name, i) + ": the new file would grow past the 4 GiB a frame table can address");
        newPositions[i] = static_cast<std::uint32_t>(newPos);

        s.Surface.SetCurrentMessage("Inserting frame " + Num(i) + " from " + fileName + "...");
        s.Surface.Pump();

        const std::string& line = s.LogLines.Get(std::int64_t{first} + i);
        const std::string target = TargetPath(line);
        const TRecordHead r = ReadRecordHead(old, oldPos, i, name);
        out.Seek(newPos);
        if (!fs::Exists(target)) {
            old.Seek(oldPos);
            out.CopyFrom(old, r.Next() - r.pos);
        } else {
            const bool cplLine = line.find("#Target CPL:") != std::string::npos;
            const bool bmpLine = !cplLine && line.find("#Target BMP:") != std::string::npos;
            // A line of the other kind would write a raster over a span image
            // or the reverse; a line of neither kind takes the file's.
            if ((cplLine && h.inf) || (bmpLine && !h.inf))
                ThrowInvalid(FrameWhere(name, i) + ": a " + (cplLine ? "#Target CPL" : "#Target BMP") +
                             " line in the log, but the file is " +
                             (h.inf ? "an INF file of plain rows" : "a CPL file of span images"));

            TImage image = LoadBmp(target);
            std::uint32_t wantWidth = 0, wantHeight = 0;
            CheckFrameBytes(r.unpackedSize, "unpacked data", i, name);
            payload.assign(r.unpackedSize, 0);
            if (h.inf) {
                wantWidth = RoundedWidth(r.width, format);
                wantHeight = r.height;
            } else {
                DecodeRecord(old, r, compressed, payload, i, name);
                if (payload.size() < 20)
                    ThrowInvalid(FrameWhere(name, i) + ": a span image of " + Num(payload.size()) +
                                 " bytes cannot hold its width and height");
                TMemoryStream head(std::vector<std::uint8_t>(payload.begin(), payload.begin() + 20));
                head.Seek(12);
                wantWidth = head.ReadU32();
                wantHeight = head.ReadU32();
            }
            const bool formatFits = image.PixelFormat() == format.PixelFormat ||
                                    (format.PixelFormat == TPixelFormat::pf15bit &&
                                     image.PixelFormat() == TPixelFormat::pf24bit);
            if (!formatFits || std::uint64_t(image.Width()) != wantWidth ||
                std::uint64_t(image.Height()) != wantHeight)
                ThrowInvalid(target + ": frame " + Num(i) + " of " + name + " is " + Num(wantWidth) + " x " +
                             Num(wantHeight) + " pixels, " + FormatName(format.PixelFormat) +
                             (format.PixelFormat == TPixelFormat::pf15bit ? " or 24-bit" : "") + "; the image is " +
                             Num(static_cast<std::uint64_t>(image.Width())) + " x " +
                             Num(static_cast<std::uint64_t>(image.Height())) + " pixels, " +
                             FormatName(image.PixelFormat()));
            if (image.PixelFormat() != format.PixelFormat) {
                TImage narrow(format.PixelFormat, image.Width(), image.Height());
                narrow.Draw(0, 0, image);
                image = std::move(narrow);
            }

            if (h.inf) {
                TakeRows(image, payload, RowLength(wantWidth, format));
            } else {
                TMemoryStream spans(std::move(payload));
                InFrame(name, i, [&] { StoreSpans(spans, image); });
                payload = std::move(spans.Bytes());
            }

            const std::uint64_t recordSize = StoredFormSize(payload.size()) + 4;
            if (recordSize > kU32Max)
                ThrowInvalid(FrameWhere(name, i) + ": the stored form of " + Num(payload.size()) +
                             " bytes does not fit a record");
            out.WriteU16(r.width);
            out.WriteU16(r.height);
            out.WriteU8(r.extra);
            out.WriteU32(static_cast<std::uint32_t>(recordSize));
            out.WriteU32(r.unpackedSize);
            WriteStoredForm(out, payload.data(), payload.size());
        }

        s.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        s.Surface.AddResult("Frame " + Num(i) + " inserted.");
        s.Surface.Pump();
    }

    const std::uint64_t dataLength = out.Size() - h.firstRecord;
    if (dataLength > kU32Max)
        ThrowInvalid(name + ": the new frame data of " + Num(dataLength) + " bytes does not fit its length field");
    for (std::uint32_t i = 0; i < count; ++i) {
        out.Seek(kFrameTablePos + 4 * std::uint64_t{i});
        out.WriteU32(newPositions[i]);
    }
    out.Seek(h.firstRecord - 4);
    out.WriteU32(static_cast<std::uint32_t>(dataLength));
    replacement.Commit();
    return first + static_cast<int>(count);
}

}  // namespace sorvane

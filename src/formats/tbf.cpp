#include "formats/tbf.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "formats/earlier_work.h"
#include "formats/log_reader.h"
#include "formats/handler.h"
#include "formats/safe_name.h"
#include "formats/tbf_sheet.h"
#include "formats/tbf_sheet_colours.h"
#include "formats/tbf_sheet_record.h"
#include "formats/tbf_writer.h"
#include "imaging/bmp.h"
#include "imaging/image.h"
#include "imaging/palette.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/os.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {
namespace tbf {

int BandPitch(const TFontLayout& layout) {
    int maxH = 0;
    for (std::size_t c = kFirstMeasuredGlyph; c < kGlyphCount; ++c) maxH = std::max<int>(maxH, layout.Glyphs[c].CellHeight);
    return maxH + 1;
}

int SheetWidth(const TFontLayout& layout) {
    int maxW = 0;
    for (std::size_t c = kFirstMeasuredGlyph; c < kGlyphCount; ++c) maxW = std::max<int>(maxW, layout.Glyphs[c].CellWidth);
    return maxW;
}

std::string SafeSheetName(const std::string& fontName) {
    // The name starts the file name, so a bare "." or ".." or a hidden file
    // could result where a member name always follows a prefix.
    if (fontName.empty()) return "_";
    std::string safe = SafeFileName(fontName);
    for (char& c : safe) {
        if (c != '.') break;
        c = '_';
    }
    // Room for "_FF.bmp.sorvane" in a file name of at most 255 bytes, so
    // the record can always lie beside the sheet.
    if (safe.size() > kMaxSheetNameBytes) safe.resize(kMaxSheetNameBytes);
    return safe;
}

}  // namespace tbf

namespace {

using namespace tbf;

constexpr int kLastSheetGlyph = kFirstSheetGlyph + kSheetGlyphs - 1;

struct TSheetSize {
    int Width;
    int Height;
};

// The sheet the font needs, refused when it is empty or too large to be held
// or read back.
TSheetSize CheckSheetSize(const TFontLayout& layout, const std::string& path) {
    const int width = SheetWidth(layout);
    const std::uint64_t height = std::uint64_t{kSheetGlyphs} * static_cast<std::uint64_t>(BandPitch(layout));
    if (width == 0)
        ThrowInvalid("Font " + path + " has no glyph sheet to draw: the cells of glyphs 33 to 255 are 0 pixels wide");
    if (std::uint64_t(width) > kMaxSheetSide || height > kMaxSheetSide ||
        std::uint64_t(width) * height > kMaxSheetPixels)
        ThrowInvalid("Font " + path + " needs a glyph sheet of " + Num(width) + " x " +
                     Num(height) + " pixels; sheets are at most " + Num(kMaxSheetSide) +
                     " pixels a side and " + Num(kMaxSheetPixels) + " pixels in all");
    return {width, static_cast<int>(height)};
}

// The glyph sheet given back, sized from its headers before any of it is
// decoded: a few bytes of compressed BMP can claim an image of gigabytes.
TImage LoadSheet(const std::string& sheetPath, const TFontLayout& layout, int pitch) {
    TFileStream in(sheetPath, TFileStream::Mode::Read);
    const TBmpSize size = ReadBmpSize(in);
    if (std::uint64_t(size.Width) > kMaxSheetSide || std::uint64_t(size.Height) > kMaxSheetSide ||
        std::uint64_t(size.Width) * std::uint64_t(size.Height) > kMaxSheetPixels)
        ThrowInvalid("The glyph sheet " + sheetPath + " is " + Num(size.Width) + " x " + Num(size.Height) +
                     " pixels; sheets are at most " + Num(kMaxSheetSide) + " pixels a side and " +
                     Num(kMaxSheetPixels) + " pixels in all: keep the sheet " + Num(SheetWidth(layout)) + " x " +
                     Num(std::int64_t{kSheetGlyphs} * pitch) + " pixels, as extracted");
    in.Seek(0);
    return LoadBmp(in);
}

std::string HexCounter(unsigned counter) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", counter);
    return buf;
}

// Whether anything (a link included) lies at `name` in the working folder:
// looked up in the held folder when there is one.
bool TakenInWorkDir(const TRunOptions& options, const std::string& name) {
    if (options.WorkFolder && options.WorkFolder->IsOpen())
        return os::KindAtIn(options.WorkFolder->Handle(), name) != os::EntryKind::Missing;
    return fs::Exists(fs::Join(options.WorkDir, name));
}

// A new file `name` in the working folder: made in the held folder when
// there is one, never by walking the folder's path again.
std::unique_ptr<TNewFile> NewFileInWorkDir(const TRunOptions& options, const std::string& name) {
    const std::string path = fs::Join(options.WorkDir, name);
    if (options.WorkFolder) return TNewFile::CreateIn(*options.WorkFolder, name, path);
    return std::make_unique<TNewFile>(path);
}

// The first of Name.bmp, Name_00.bmp, Name_01.bmp, ... that names nothing yet.
std::string ChooseSheetPath(const TRunOptions& options, const std::string& name) {
    const std::string& workDir = options.WorkDir;
    std::string candidate = fs::Join(workDir, name + ".bmp");
    for (unsigned counter = 0; TakenInWorkDir(options, fs::FileNamePart(candidate)); ++counter) {
        candidate = fs::Join(workDir, name + "_" + HexCounter(counter) + ".bmp");
        if (candidate.size() > kMaxCandidatePath)
            ThrowInvalid("The glyph sheet's name " + candidate + " is longer than " +
                         Num(kMaxCandidatePath) + " characters");
    }
    return candidate;
}

// A sheet that could not be written whole is removed, so no torn file remains.
// Beside it goes the record of the ACT palette and of every band as saved,
// by which insertion tells untouched bands and reads colours back.
std::string SaveNewSheet(const TRunOptions& options, const TImage& sheet8, const std::string& path,
                         const TPalette& act, int pitch) {
    const std::unique_ptr<TNewFile> out = NewFileInWorkDir(options, fs::FileNamePart(path));
    SaveBmp(sheet8, out->Stream());
    out->Finish();

    TSheetRecord record;
    record.Version = kRecordVersion;
    record.Width = sheet8.Width();
    record.Height = sheet8.Height();
    record.Pitch = pitch;
    record.Act = act;
    for (int k = 0; k < kRecordBands; ++k)
        record.Bands[static_cast<std::size_t>(k)] = BandFingerprint(sheet8, k * pitch, pitch);
    return EncodeSheetRecord(record);
}

// The record is a help, not part of the sheet: a name the system refuses
// leaves a note, and insertion then takes the colours as palette indices.
void SaveRecord(const TRunOptions& options, TProgressReporter& progress, const std::string& sheetPath,
                const std::string& text) {
    const std::string path = SheetRecordPath(sheetPath);
    try {
        const std::unique_ptr<TNewFile> recordFile = NewFileInWorkDir(options, fs::FileNamePart(path));
        recordFile->Stream().Write(text.data(), text.size());
        recordFile->Finish();
    } catch (const Error& e) {
        progress.Surface.AddResult("The record " + fs::FileNamePart(path) + " could not be written (" + e.Text() +
                            "); insertion will take the colours of the sheet as palette indices.");
    }
}

struct TDrawnSheet {
    TImage Sheet8;
    std::string SafeName;  // the start of the sheet's file name
    TPalette Act;          // the palette the glyphs were drawn in
    int Pitch = 0;         // rows per band
};

// Glyphs 192 to 255 of the font drawn in the run's palette, the sheet's
// colour table holding the palette's own colours; progress is shown when
// asked for.
TDrawnSheet DrawSheet(const TRunOptions& options, const std::string& path, TProgressReporter* progress) {
    TFileStream font(path, TFileStream::Mode::Read);
    TMemoryStream act;
    act.LoadFromFile(options.PalettePath);

    TFontReader reader(font, path);
    reader.CheckImages(kFirstSheetGlyph, kLastSheetGlyph);
    const TSheetSize size = CheckSheetSize(reader.Layout(), path);
    const int pitch = BandPitch(reader.Layout());
    const TPalette palette = MakePalette(256, act);

    if (progress) {
        progress->Surface.SetProgress(0);
        progress->Surface.SetProgressMax(kSheetGlyphs);
    }
    auto step = [&] {
        if (!progress) return;
        progress->Surface.SetProgress(progress->Surface.Progress() + 1);
        progress->Pump();
    };
    TSheetPaint paint = PaintSheet(reader, palette, TSheetStyle::Exact, size.Width, size.Height, pitch, false, step);
    return {std::move(paint.Sheet), SafeSheetName(reader.Layout().FontName), palette, pitch};
}

}  // namespace

void ExtractTBF(const TExtractJob& job) {
    TProgressReporter& progress = job.Progress;
    const TDrawnSheet drawn = DrawSheet(job.Options, job.Path, &progress);
    const std::string sheetPath = ChooseSheetPath(job.Options, drawn.SafeName);
    const std::string record = SaveNewSheet(job.Options, drawn.Sheet8, sheetPath, drawn.Act, drawn.Pitch);
    SaveRecord(job.Options, progress, sheetPath, record);
    progress.Surface.AddResult(fs::FileNamePart(sheetPath) + " extracted.");
    const std::string shared = SharedColoursNote(MakeSheetColours(drawn.Act), fs::FileNamePart(sheetPath));
    if (!shared.empty()) progress.Surface.AddResult(shared);
    progress.Pump();
    job.Lines.Add("#Target: " + sheetPath);
}

std::vector<std::string> FindEarlierTBF(const TRunOptions& options, const std::string& path) {
    std::vector<std::string> found;
    TFolderNames names;
    if (names.Empty(options.WorkDir)) return found;
    const TDrawnSheet drawn = DrawSheet(options, path, nullptr);
    if (!names.Has(options.WorkDir, drawn.SafeName + ".bmp")) return found;
    TMemoryStream bmp;
    SaveBmp(drawn.Sheet8, bmp);
    const std::string sheetPath = fs::Join(options.WorkDir, drawn.SafeName + ".bmp");
    if (DiffersFromBytes(sheetPath, bmp.Bytes())) found.push_back(sheetPath);
    return found;
}

namespace {

// Ink by the old rule, for sheets without a record: any colour but exact
// black, whatever the palette index.
bool IsInk(TColor c) { return c != TColor{0, 0, 0}; }

struct TBox {
    int left, top, right, bottom;  // right and bottom just outside
    bool Empty() const { return right <= left || bottom <= top; }
};

// The box of ink in the first `rows` rows of the band at `bandTop`, across
// the sheet's full width.
TBox FindInk(const TImage& sheet, int bandTop, int rows, bool (*ink)(TColor)) {
    TBox box{sheet.Width(), rows, 0, 0};
    for (int j = 0; j < rows; ++j) {
        for (int x = 0; x < sheet.Width(); ++x) {
            if (!ink(sheet.PixelColor(x, bandTop + j))) continue;
            box.top = std::min(box.top, j);
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, j + 1);
        }
    }
    return box;
}

// The record of a glyph measured on its band: the box of ink becomes its
// image; a blank band gives no image and keeps the placement and the cell.
TGlyphRecord Measure(TGlyphRecord g, const TBox& box) {
    if (box.Empty()) {
        g.Width = 0;
        g.Height = 0;
        return g;
    }
    g.YOffset = static_cast<std::uint16_t>(box.top);
    if (box.left != 0) g.XOffset = 1;
    g.Width = static_cast<std::uint16_t>(box.right - box.left);
    g.Height = static_cast<std::uint16_t>(box.bottom - box.top);
    g.CellWidth = static_cast<std::uint16_t>(g.XOffset + g.Width);
    return g;
}

// Refuses a sheet whose rows cannot be glyph bytes or that cannot hold the
// font's bands, before the font is touched. Without a record only 8-bit
// sheets serve, their bytes being the glyph bytes.
// A check names each of them (outputs' problems) and returns false.
bool CheckSheet(const TImage& sheet, const std::string& sheetPath, const TFontLayout& layout, int pitch,
                const std::string& fontPath, bool haveRecord, TOutputs& outputs) {
    const std::size_t problemsBefore = outputs.Problems.size();
    const auto refuse = [&](const std::string& text) {
        try {
            ThrowInvalid(text);
        } catch (const Error&) {
            outputs.Refuse();
        }
    };
    if (!haveRecord && sheet.PixelFormat() != TPixelFormat::pf8bit)
        refuse("The glyph sheet " + sheetPath + " has " + Num(BitsPerPixel(sheet.PixelFormat())) +
                     " bits per pixel; without its record " + fs::FileNamePart(SheetRecordPath(sheetPath)) +
                     " beside it, glyphs are read from 8-bit sheets only: save it as an 8-bit BMP, or extract the "
                     "font again and edit the new sheet");
    if (sheet.Width() > std::numeric_limits<std::uint16_t>::max())
        refuse("The glyph sheet " + sheetPath + " is " + Num(sheet.Width()) +
                     " pixels wide; a glyph can be at most 65535");
    std::int64_t rowsNeeded = 0;
    for (int k = 0; k < kSheetGlyphs; ++k) {
        const auto& g = layout.Glyphs[static_cast<std::size_t>(kFirstSheetGlyph + k)];
        rowsNeeded = std::max<std::int64_t>(rowsNeeded, std::int64_t{k} * pitch + g.CellHeight);
    }
    if (sheet.Height() < rowsNeeded)
        refuse("The glyph sheet " + sheetPath + " has " + Num(sheet.Height()) +
               " rows; the 64 glyph bands of " + fontPath + " need " + Num(rowsNeeded) +
               ": keep the sheet " + Num(SheetWidth(layout)) + " x " +
               Num(std::int64_t{kSheetGlyphs} * pitch) + " pixels, as extracted");
    return outputs.Problems.size() == problemsBefore;
}

// The record at path decoded, or nothing, with *why saying what is wrong.
std::optional<TSheetRecord> ReadRecord(const std::string& path, std::string* why) {
    try {
        // Bounded: a file grown past any record is not read.
        TFileStream in(path, TFileStream::Mode::Read);
        if (in.Size() > kRecordMaxBytes) {
            *why = "it is larger than " + Num(kRecordMaxBytes / 1024) + " KiB, more than any record holds";
            return std::nullopt;
        }
        std::string text(static_cast<std::size_t>(in.Size()), '\0');
        in.Read(text.data(), text.size());
        return DecodeSheetRecord(text, why);
    } catch (const Error& e) {
        *why = "it cannot be read (" + e.Text() + ")";
        return std::nullopt;
    }
}

// The record beside the sheet, when there is a sound one for this font;
// otherwise *note says why it is not used.
std::optional<TSheetRecord> LoadRecord(const std::string& sheetPath, int pitch, std::string& note) {
    const std::string path = SheetRecordPath(sheetPath);
    const std::string sheetName = fs::FileNamePart(sheetPath);
    const std::string asIndices = "; the colours of " + sheetName + " were taken as palette indices.";
    if (!fs::Exists(path)) {
        note = "No record " + fs::FileNamePart(path) + " beside the sheet" + asIndices;
        return std::nullopt;
    }
    std::string why;
    std::optional<TSheetRecord> record = ReadRecord(path, &why);
    if (record && record->Pitch != pitch) {
        why = "it was made for bands of " + Num(record->Pitch - 1) + " rows, this font has " +
              Num(pitch - 1);
        record.reset();
    }
    if (!record) note = "The record " + fs::FileNamePart(path) + " was ignored: " + why + asIndices;
    return record;
}

bool SamePlacement(TGlyphRecord a, TGlyphRecord b) {
    a.DataEnd = b.DataEnd = 0;
    return a == b;
}

}  // namespace

TInsertResult InsertTBF(const TInsertJob& job) {
    TProgressReporter& progress = job.Progress;
    TFileStream& font = job.Source;
    const std::string fontPath = font.Path();

    TFontReader reader(font, fontPath);
    const std::uint64_t keep = reader.ImageEnd(kFirstSheetGlyph - 1);
    // Bands lie where extraction drew them, so an unedited sheet goes back to
    // the same rows; without a record each band's own CellHeight rows are
    // scanned.
    const int pitch = BandPitch(reader.Layout());
    const std::string sheetPath(logs::TargetPath(TargetLine(job, 0, 1, "font", [] { return std::string("the glyph sheet"); })));
    const TImage sheet = LoadSheet(sheetPath, reader.Layout(), pitch);
    std::string note;
    const std::optional<TSheetRecord> record = LoadRecord(sheetPath, pitch, note);
    if (!CheckSheet(sheet, sheetPath, reader.Layout(), pitch, fontPath, record.has_value(), job.Outputs)) {
        TInsertResult refused;
        refused.LinesUsed = 1;
        return refused;
    }
    if (record) reader.CheckImages(kFirstSheetGlyph, kLastSheetGlyph);

    // With a record, a band showing what extraction drew keeps its glyph; an
    // edited one is read against the sheet extraction draws from this font,
    // so what still shows as drawn keeps its value. A band that differs from
    // the record yet shows what this font draws (a sheet inserted before)
    // keeps its glyph as well.
    const TSheetStyle style = record && record->Version == 1 ? TSheetStyle::Halftone : TSheetStyle::Exact;
    // A drawn colour is the lowest value of that ACT colour, else the nearest.
    TColorToIndex toValue(record ? record->Act : TPalette{});
    std::array<std::optional<TBandEdit>, kSheetGlyphs> edits;
    std::uint64_t nearest = 0;  // of the bands that go in
    int edited = record ? 0 : kSheetGlyphs;
    std::optional<TSheetPaint> drawn;
    for (int k = 0; k < kSheetGlyphs && record; ++k) {
        if (BandFingerprint(sheet, k * pitch, pitch) == record->Bands[std::size_t(k)]) continue;
        if (!drawn) {
            const TSheetSize size = CheckSheetSize(reader.Layout(), fontPath);
            drawn = PaintSheet(reader, record->Act, style, size.Width, size.Height, pitch, true, nullptr);
        }
        const TGlyphRecord& old = reader.Glyph(kFirstSheetGlyph + k);
        const std::uint64_t nearestBefore = toValue.NearestCount();
        TBandEdit e = ReadEditedBand(sheet, *drawn, k, pitch, old, toValue);
        if (e.Changed == 0 || (SamePlacement(e.Glyph, old) && e.Image == reader.ReadImage(kFirstSheetGlyph + k)))
            continue;
        nearest += toValue.NearestCount() - nearestBefore;
        edits[std::size_t(k)] = std::move(e);
        ++edited;
    }
    drawn.reset();
    const bool anyEdited = edited > 0;

    progress.Surface.SetProgress(0);
    progress.Surface.SetProgressMax(kSheetGlyphs);
    TInsertResult done;
    done.LinesUsed = 1;
    std::vector<std::string> glyphLines;
    if (anyEdited) {
        font.Seek(kBodySizeOffset);
        const std::uint32_t oldBodySize = font.ReadU32();
        auto replacement = job.Outputs.NewReplacement(fontPath);
        TFontWriter writer(replacement->Stream(), font, reader.Layout(), keep, fontPath);
        for (int c = kFirstSheetGlyph, bandTop = 0; c <= kLastSheetGlyph; ++c, bandTop += pitch) {
            const TGlyphRecord old = reader.Glyph(c);
            const std::optional<TBandEdit>& e = edits[std::size_t(c - kFirstSheetGlyph)];
            if (e) {
                writer.AddGlyph(c, e->Glyph, [&](int y) { return e->Image.data() + std::size_t(y) * e->Glyph.Width; });
                glyphLines.push_back(EditedGlyphLine(c, old, *e));
            } else if (record) {
                const std::vector<std::uint8_t>& image = reader.ReadImage(c);
                writer.AddGlyph(c, old, [&](int y) { return image.data() + std::size_t(y) * old.Width; });
            } else {
                const TBox box = FindInk(sheet, bandTop, old.CellHeight, IsInk);
                const TGlyphRecord g = Measure(old, box);
                writer.AddGlyph(c, g, [&](int y) { return sheet.Row(bandTop + box.top + y) + box.left; });
                const std::string line = InkPlacedGlyphLine(c, old, g);
                if (!line.empty()) glyphLines.push_back(line);
            }
            progress.Surface.SetProgress(progress.Surface.Progress() + 1);
            progress.Pump();
        }
        writer.Finish(oldBodySize);
        // Without a record no band is known unedited: say so, not "64 edited".
        done.Note = (record ? "glyph bands: " + Num(edited) + " edited; "
                            : std::string("glyph bands: all 64 read by their ink; ")) +
                    Num(font.Size()) + " -> " + Num(replacement->Stream().Size()) + " bytes";
        done.Rewritten.push_back(fontPath);
        job.Outputs.Finish(std::move(replacement));
    } else {
        // Every band as extraction drew it: the font stays byte for byte.
        progress.Surface.SetProgress(kSheetGlyphs);
        done.Note = "glyph bands: none edited; the font stays as it is";
    }

    // A check shows only the note: the record's fate goes in it, word for
    // word as insertion reports it.
    if (!note.empty()) done.Note = note + " " + done.Note;

    std::string result = fs::FileNamePart(job.SourcePath) + " processed.";
    if (nearest != 0) {
        const std::string warning = "Colours the palette lacks took the nearest: " + Pixels(nearest) + ".";
        result += " " + warning;
        job.Outputs.Warnings.push_back(warning);
    }
    progress.Surface.AddResult(result);
    if (!note.empty()) progress.Surface.AddResult(note);
    for (const std::string& line : glyphLines) progress.Surface.AddResult(line);
    progress.Pump();
    return done;
}

}  // namespace sorvane

namespace sorvane {

const TFormat kTbfFormat{
    .Kind = jkTBF,
    .Extension = ".tbf",
    .FormatName = "TBF",
    .Noun = "fonts (.tbf)",
    .Singular = "font",
    .FilterText = "Sierra Fonts (*.tbf)",
    .UsageText = "fonts (.tbf) one BMP glyph sheet (give --palette)",
    .Extract = ExtractTBF,
    .Insert = InsertTBF,
    .FindEarlierWork = FindEarlierTBF,
    .ReplaceText = "changed glyph sheets are written over",
    .PassesOverLineAfterBlock = true,
    .AsksPalette = true,
};

}  // namespace sorvane

#include "formats/tbb.h"

#include <utility>

#include "formats/earlier_work.h"
#include "formats/log_reader.h"
#include "formats/handler.h"
#include "formats/tbb_writer.h"
#include "imaging/bmp.h"
#include "imaging/palette.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/parallel_files.h"
#include "platform/os.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {

namespace {

using namespace tbb;

// The text after a target line's first colon: a frame path, or " NULL".
std::string TargetPath(const std::string& line) { return std::string(logs::FrameTargetPath(line)); }

// A line of the other kind would write a raster over a span image or the
// reverse; a line of neither kind takes the file's.
void CheckLineKind(const std::string& line, bool inf, std::uint32_t i, const std::string& name) {
    const logs::TFrameLine kind = logs::FrameLineKind(line);
    const bool cplLine = kind == logs::TFrameLine::Cpl;
    const bool bmpLine = kind == logs::TFrameLine::Bmp;
    if ((cplLine && inf) || (bmpLine && !inf))
        ThrowInvalid(FrameWhere(name, i) + ": a " + (cplLine ? "#Target CPL" : "#Target BMP") +
                     " line in the log, but the file is " +
                     (inf ? "an INF file of plain rows" : "a CPL file of span images"));
}

// A target line of a frame that was empty at extraction: "... NULL".
bool IsNullTarget(const std::string& line) {
    std::string_view path = logs::FrameTargetPath(line);
    while (!path.empty() && logs::IsBlank(path.front())) path.remove_prefix(1);
    return path == "NULL";
}

// Folder test: the folder of the first target line that names a frame file
// must exist. Lines of frames empty at extraction ("... NULL") are passed
// over, so a file whose frame 0 is empty still takes the edits of the
// others; a block whose lines are all NULL has nothing to insert.
bool FrameFolderExists(TLogLines& lines, std::int64_t first, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string* got = lines.Get(first + i);
        if (!got) return false;
        const std::string& line = *got;
        if (IsNullTarget(line)) continue;
        std::string folder = fs::FolderPart(TargetPath(line));
        if (!folder.empty()) folder.pop_back();
        return fs::Exists(folder);
    }
    return false;
}

// The colours a frame's indices stand for.
TPalette FramePalette(TTbbReader& reader) {
    const TFrameFormat& format = reader.Format();
    if (format.HasPalette) {
        const TFramePalette& block = reader.ReadPalette();
        return MakePalette(block.count, block.packed);
    }
    return IsIndexed(format.PixelFormat) ? TImage(format.PixelFormat, 0, 0).Palette() : TPalette{};
}

// Frame i of an insertion: kept when its target names nothing or shows the
// frame's pixels as they are, else rebuilt from the image. Returns the
// frame's results line, which says what the replay will do with it; what
// insert would warn of goes to outputs' warnings too. In a check a frame
// that cannot go in is a problem of the block and keeps its record, so the
// frames after it are checked as well.
std::string InsertFrame(TTbbReader& reader, TTbbWriter& writer, std::uint32_t i, std::uint64_t oldPos,
                        const std::string& line, const TPalette& palette, TOutputs& outputs, std::uint32_t& changed) {
    const std::string frame = "Frame " + Num(i) + ": ";
    const TRecordHead r = reader.RecordAt(oldPos, i);
    if (IsNullTarget(line)) {
        writer.KeepRecord(r);
        return frame + "empty, kept as it is.";
    }
    const std::string target = TargetPath(line);
    const std::string file = fs::FileNamePart(target);
    if (file.empty() || !fs::Exists(target)) {
        writer.KeepRecord(r);
        return frame + "kept as it is: " + (file.empty() ? std::string("its line names no file.") : file + " is missing.");
    }
    TFrameEdit edit;
    try {
        CheckLineKind(line, reader.IsInf(), i, reader.Name());
        edit = EditFrame(reader, r, i, target, palette);
    } catch (const Error&) {
        outputs.Refuse();
        writer.KeepRecord(r);
        return frame + "refused.";
    }
    // Pixels drawn outside a CPL frame's spans leave it unchanged, and are
    // still reported.
    std::string result = frame + (edit.unchanged ? "unchanged." : "new picture.");
    if (edit.unchanged) {
        writer.KeepRecord(r);
    } else {
        writer.WriteRecord(r, edit.payload);
        ++changed;
    }
    std::vector<std::string> warnings;
    if (edit.nearest != 0)
        warnings.push_back("Colours the frame's palette lacks took the nearest: " + Pixels(edit.nearest) + ".");
    if (edit.outside != 0)
        warnings.push_back("Left out, as a CPL frame stores only its spans: " + Pixels(edit.outside) +
                           " drawn outside the frame's shape.");
    for (const std::string& warning : warnings) {
        result += " " + warning;
        outputs.Warnings.push_back(frame + warning);
    }
    return result;
}

// The bytes SaveBmp writes for a frame image: headers, a colour table of at
// most 256 entries, rows padded to 4 bytes (15-bit frames are saved at 24).
std::uint64_t BmpBytes(const TFrameFormat& format, std::uint32_t width, std::uint32_t height) {
    const int bits = format.PixelFormat == TPixelFormat::pf15bit ? 24 : BitsPerPixel(format.PixelFormat);
    const std::uint64_t row = (std::uint64_t{width} * static_cast<unsigned>(bits) + 31) / 32 * 4;
    return 54 + 1024 + row * height;
}

// The free space of the disk frames go to: asked once and counted down as
// frames are written, asked again only for a frame that seems not to fit.
// So a run of small frames costs one call, not one each, and a frame too
// large is judged by what the disk has free at that moment.
class TDiskRoom {
public:
    explicit TDiskRoom(std::string disk) : disk_(std::move(disk)) {}
    // False when the disk has less than bytes free (*free: how much).
    bool Fits(std::uint64_t bytes, std::uint64_t* free) {
        if (known_ && bytes <= left_) {
            left_ -= bytes;
            return true;
        }
        std::uint64_t now = 0;
        if (!os::FreeBytes(disk_, &now)) return true;  // the system cannot tell
        known_ = true;
        *free = now;
        if (bytes > now) return false;
        left_ = now - bytes;
        return true;
    }

private:
    std::string disk_;
    bool known_ = false;
    std::uint64_t left_ = 0;
};

// Refuses a frame whose image would be larger than the pixel limit (unless
// allowed) or than the free space of the disk it goes to (room; none when
// nothing is written), before any of it is held or written.
void CheckFrameSize(const TRunOptions& options, const TTbbReader& reader, TDiskRoom* room, std::uint32_t i,
                    std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const auto frame = [&] { return FrameWhere(reader.Name(), i) + " (Frame_" + Num(i) + ".bmp)"; };
    const auto claimed = [&] { return Num(width) + " x " + Num(height) + " pixels"; };
    if (!options.AllowLargeFrames && pixels > kMaxFramePixels)
        ThrowInvalid(frame() + " claims an image of " + claimed() + ", more than the " + Num(kMaxFramePixels) +
                     " a frame may have; nothing of it was written. To extract it anyway, run sorvane-cli "
                     "extract with --allow-large-frames");
    const std::uint64_t bytes = BmpBytes(reader.Format(), width, height);
    std::uint64_t free = 0;
    if (room && !room->Fits(bytes, &free))
        ThrowInvalid(frame() + " claims an image of " + claimed() + ", a BMP of " + Num(bytes) +
                     " bytes; the disk of " + (options.WorkDir.empty() ? std::string(".") : options.WorkDir) +
                     " has " + Num(free) + " bytes free. Nothing of it was written: free space or "
                     "extract into a --workdir on another disk");
}

}  // namespace

void ExtractTBB(const TExtractJob& job) {
    const std::string& path = job.Path;
    TProgressReporter& progress = job.Progress;
    TFileStream file(path, TFileStream::Mode::Read);
    const std::string fileName = fs::FileNamePart(path);
    if (fileName.empty() || fileName == "." || fileName == "..")
        ThrowInvalid(path + ": not a file name that can name the frame folder");

    TTbbReader reader(file, path);
    const TFramePalette& palette = reader.ReadPalette();
    const std::string folder = fs::Join(job.Options.WorkDir, fileName);
    fs::MakeOutputFolder(folder);  // an existing folder is used
    // Held open: every frame is made by name in this folder, even if a link
    // is put at the folder's path while the run goes on.
    const TOpenFolder frames(folder);
    TDiskRoom room(job.Options.WorkDir.empty() ? "." : job.Options.WorkDir);
    reader.BeforeImage = [&](std::uint32_t i, std::uint32_t width, std::uint32_t height) {
        CheckFrameSize(job.Options, reader, &room, i, width, height);
    };

    progress.BeginItem("Processing " + fileName + "...");
    const std::string lineKind = reader.IsInf() ? "#Target BMP:" : "#Target CPL:";
    const std::uint32_t count = reader.FrameCount();
    const auto report = [&](std::uint32_t i, const std::string& frameFile, const std::string* framePath) {
        // The spelling "skiped" is the one users' result panes have always shown.
        progress.Surface.AddResult(frameFile + (framePath ? " extracted." : " skiped."));
        progress.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        progress.Surface.SetExtracted(CountOf(i + 1, count));
        job.Lines.Add(lineKind, framePath ? std::string_view(*framePath) : std::string_view(" NULL"));
    };
    // Frames are made on worker threads, with the outcome of making them one
    // after another; a frame file already there (extracting again, which
    // the earlier-work question allowed) is replaced.
    TParallelFiles files(
        [&](const TParallelFiles::TFile& made) { report(made.Index, made.Name, made.Nothing ? nullptr : &made.Path); },
        nullptr);
    TMemoryStream bmp;
    for (std::uint32_t i = 0; i < count; ++i) {
        try {
            progress.Surface.SetCurrentMessage("Extracting frame " + Num(i) + " from " + fileName + "...");
            TDecodedFrame& frame = reader.DecodeFrame(i);
            const std::string frameFile = "Frame_" + Num(i) + ".bmp";
            const std::string framePath = folder + fs::kSep + frameFile;
            if (frame.empty || BmpBytes(reader.Format(), frame.width, frame.height) <= TParallelFiles::kMaxBytes) {
                TParallelFiles::TFile& slot = files.Next();
                slot.Folder = &frames;
                slot.Name = frameFile;
                slot.Path = framePath;
                slot.Index = i;
                slot.Nothing = frame.empty;
                if (!frame.empty) {
                    // Drawn into the slot's own buffer, kept from frame to frame.
                    bmp.Bytes().swap(slot.Bytes);
                    bmp.Clear();
                    SaveBmp(FrameImage(std::move(frame), reader.Format(), palette), bmp);
                    bmp.Bytes().swap(slot.Bytes);
                }
                files.Add();
            } else {
                files.Settle();
                // A frame that could not be written whole is removed, so no torn file remains.
                const auto out = TNewFile::CreateIn(frames, frameFile, framePath);
                SaveBmp(FrameImage(std::move(frame), reader.Format(), palette), out->Stream());
                out->Finish();
                report(i, frameFile, &framePath);
            }
            progress.Pump();
        } catch (...) {
            // The frames before this one are written whole and reported, as
            // when each is written before the next is drawn.
            files.Settle();
            throw;
        }
    }
    files.Settle();
    progress.Pump();
}

std::vector<std::string> FindEarlierTBB(const TRunOptions& options, const std::string& path) {
    std::vector<std::string> found;
    const std::string fileName = fs::FileNamePart(path);
    const std::string folder = fs::Join(options.WorkDir, fileName);
    TFolderNames names;
    if (names.Empty(folder)) return found;
    TFileStream file(path, TFileStream::Mode::Read);
    TTbbReader reader(file, path);
    const TFramePalette& palette = reader.ReadPalette();
    // A frame too large is refused here too, before it is drawn to compare.
    reader.BeforeImage = [&](std::uint32_t i, std::uint32_t width, std::uint32_t height) {
        CheckFrameSize(options, reader, nullptr, i, width, height);
    };
    for (std::uint32_t i = 0; i < reader.FrameCount(); ++i) {
        const std::string frameFile = "Frame_" + Num(i) + ".bmp";
        if (!names.Has(folder, frameFile)) continue;
        const TDecodedFrame& frame = reader.DecodeFrame(i);
        // An empty frame writes nothing there.
        if (frame.empty) continue;
        TMemoryStream bmp;
        SaveBmp(FrameImage(frame, reader.Format(), palette), bmp);
        const std::string framePath = folder + fs::kSep + frameFile;
        if (DiffersFromBytes(framePath, bmp.Bytes())) found.push_back(framePath);
    }
    return found;
}

TInsertResult InsertTBB(const TInsertJob& job) {
    const std::string& path = job.Target;
    TProgressReporter& progress = job.Progress;
    TFileStream& old = job.Source;
    TTbbReader reader(old, old.Path());
    const std::uint32_t count = reader.FrameCount();
    TInsertResult done;
    if (count == 0 || !FrameFolderExists(job.Lines, job.First, count)) return done;
    const TPalette palette = FramePalette(reader);

    const std::string fileName = fs::FileNamePart(path);
    progress.BeginItem((job.Outputs.Checking ? "Checking " : "Processing ") + fileName + "...");
    // The new file is built beside the old one and takes its place in one
    // step at the end; until then the old file is untouched and is read
    // through the source stream. A file whose frames all stay is left alone.
    auto replacement = job.Outputs.NewReplacement(reader.Name());
    TTbbWriter writer(old, replacement->Stream(), reader.Header(), reader.Name());
    std::uint32_t changed = 0;
    // A check writes nothing, and its status says so.
    const std::string verb = job.Outputs.Checking ? "Checking frame " : "Inserting frame ";
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t oldPos = reader.TablePosition(i);
        writer.BeginRecord(i);
        progress.Surface.SetCurrentMessage(verb + Num(i) + " from " + fileName + "...");
        progress.Pump();
        const std::string line = TargetLine(job, i, count, "frame", [i] { return "frame " + Num(i); });
        const std::string result = InsertFrame(reader, writer, i, oldPos, line, palette, job.Outputs, changed);
        progress.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        progress.Surface.AddResult(result);
        progress.Pump();
    }
    done.LinesUsed = count;
    done.Note = "frames: " + Num(changed) + " from images, " + Num(count - changed) + " kept; ";
    if (!job.Outputs.Problems.empty()) {
        // A check found frames that cannot go in: the block would be refused.
        done.Note += "refused";
    } else if (changed != 0) {
        writer.Finish();
        done.Note += Num(old.Size()) + " -> " + Num(replacement->Stream().Size()) + " bytes";
        done.Rewritten.push_back(reader.Name());
        job.Outputs.Finish(std::move(replacement));
    } else {
        done.Note += "the file stays as it is";
    }
    return done;
}

}  // namespace sorvane

namespace sorvane {
namespace {

// Frames go into a folder named after the file.
std::string FrameOutputName(const std::string& path) { return fs::FileNamePart(path); }

}  // namespace

const TFormat kTbbFormat{
    .Kind = jkTBB,
    .Extension = ".tbb",
    .FormatName = "TBB",
    .Noun = "frame bitmaps (.tbb)",
    .Singular = "frame bitmap",
    .FilterText = "Sierra Bitmaps (*.tbb)",
    .UsageText = "frame bitmaps (.tbb) BMP frames",
    .Extract = ExtractTBB,
    .Insert = InsertTBB,
    .FindEarlierWork = FindEarlierTBB,
    .ReplaceText = "changed frame files are written over",
    .OutputName = FrameOutputName,
    .PassesOverLineAfterBlock = true,
    .FrameTargets = true,
};

}  // namespace sorvane

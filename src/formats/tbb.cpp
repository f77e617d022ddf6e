#include "formats/tbb.h"

#include "formats/log_reader.h"
#include "formats/run_context.h"
#include "formats/tbb_writer.h"
#include "imaging/bmp.h"
#include "platform/error.h"
#include "platform/fs.h"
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

// Folder test: the folder of the first target path must exist. A first frame
// that was empty at extraction ("... NULL") fails it.
bool FirstTargetFolderExists(const TRunContext& s, int first) {
    std::string folder = fs::FolderPart(TargetPath(s.LogLines.Get(first)));
    if (!folder.empty()) folder.pop_back();
    return fs::Exists(folder);
}

// Frame i of an insertion: kept when its target names nothing, else rebuilt
// from the image the target names.
// Returns whether the frame was rebuilt.
bool InsertFrame(TTbbReader& reader, TTbbWriter& writer, std::uint32_t i, std::uint64_t oldPos,
                 const std::string& line) {
    const std::string target = TargetPath(line);
    const TRecordHead r = reader.RecordAt(oldPos, i);
    if (!fs::Exists(target)) {
        writer.KeepRecord(r);
        return false;
    }
    CheckLineKind(line, reader.IsInf(), i, reader.Name());
    writer.WriteRecord(r, FramePayload(reader, r, i, LoadBmp(target), target));
    return true;
}

}  // namespace

void ExtractTBB(TRunContext& s, const std::string& path) {
    TFileStream file(path, TFileStream::Mode::Read);
    const std::string fileName = fs::FileNamePart(path);
    if (fileName.empty() || fileName == "." || fileName == "..")
        ThrowInvalid(path + ": not a file name that can name the frame folder");

    TTbbReader reader(file, path);
    const TFramePalette& palette = reader.ReadPalette();
    const std::string folder = fs::Join(s.WorkDir, fileName);
    fs::MakeOutputFolder(folder);  // an existing folder is used; a failure shows when the first frame is saved

    s.BeginItem("Processing " + fileName + "...");
    const std::string lineKind = reader.IsInf() ? "#Target BMP:" : "#Target CPL:";
    const std::uint32_t count = reader.FrameCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        s.Surface.SetCurrentMessage("Extracting frame " + Num(i) + " from " + fileName + "...");
        const TDecodedFrame& frame = reader.DecodeFrame(i);
        const std::string framePath = folder + fs::kSep + "Frame_" + Num(i) + ".bmp";
        const std::string frameFile = fs::FileNamePart(framePath);
        if (!frame.empty) {
            SaveBmp(FrameImage(frame, reader.Format(), palette), framePath);
            s.Surface.AddResult(frameFile + " extracted.");
        } else {
            // The spelling is the one users' result panes have always shown.
            s.Surface.AddResult(frameFile + " skiped.");
        }
        s.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        s.Surface.SetExtracted(CountOf(i + 1, count));
        s.Pump();
        s.ResultLog.Add(frame.empty ? lineKind + " NULL" : lineKind + framePath);
    }
}

int InsertTBB(TRunContext& s, const std::string& path, int first) {
    if (!FirstTargetFolderExists(s, first)) return first;
    if (!s.SourceStream) ThrowInvalid("No frame bitmap is open for " + path);
    TFileStream& old = *s.SourceStream;
    TTbbReader reader(old, old.Path());
    const std::uint32_t count = reader.FrameCount();
    if (count == 0) return first;

    const std::string fileName = fs::FileNamePart(path);
    s.BeginItem("Processing " + fileName + "...");
    // The new file is built beside the old one and takes its place in one
    // step at the end; until then the old file is untouched and is read
    // through the source stream.
    auto replacement = s.NewReplacement(reader.Name());
    TTbbWriter writer(old, replacement->Stream(), reader.Header(), reader.Name());
    std::uint32_t changed = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t oldPos = reader.TablePosition(i);
        writer.BeginRecord(i);
        s.Surface.SetCurrentMessage("Inserting frame " + Num(i) + " from " + fileName + "...");
        s.Pump();
        if (InsertFrame(reader, writer, i, oldPos, s.LogLines.Get(std::int64_t{first} + i))) ++changed;
        s.Surface.SetProgress(static_cast<int>(std::uint64_t{i} * 100 / count));
        s.Surface.AddResult("Frame " + Num(i) + " inserted.");
        s.Pump();
    }
    writer.Finish();
    s.BlockNote = "frames: " + Num(changed) + " from images, " + Num(count - changed) + " kept; " +
                  Num(old.Size()) + " -> " + Num(replacement->Stream().Size()) + " bytes";
    s.Finish(std::move(replacement));
    return first + static_cast<int>(count);
}

}  // namespace sorvane

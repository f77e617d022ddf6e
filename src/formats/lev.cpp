#include "formats/lev.h"

#include <vector>

#include "formats/run_context.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {

int InsertLEV(TRunContext& s, const std::string& path, int first) {
    const auto count = static_cast<std::int64_t>(s.LogLines.Count());
    // The log ends right after "#Source:": nothing to do, nothing touched.
    if (first >= count) return first;
    if (!s.SourceStream) ThrowInvalid("No level file is open for " + path);
    TFileStream& level = *s.SourceStream;
    const std::string levelName = fs::FileNamePart(level.Path());

    const std::vector<lev::TPatch> run = lev::ReadTxhRun(s.LogLines, first, level.Size(), levelName);

    s.BeginItem("Processing " + fs::FileNamePart(path) + "...");

    // A block without txh lines leaves the file as it is; writing the same
    // bytes back would gain nothing.
    if (run.empty()) return first;

    // The new file is built beside the old one, which stays readable through
    // SourceStream and is replaced in one step at the end. Every offset refers
    // to the old file, so old bytes are read from it in one forward pass.
    auto replacement = s.NewReplacement(level.Path());
    TFileStream& out = replacement->Stream();
    level.Seek(0);
    std::int64_t index = first;
    for (const lev::TPatch& patch : run) {
        const std::string_view text = lev::TxhText(s.LogLines.Get(patch.Line));
        out.CopyFrom(level, patch.Range.Offset - level.Position());
        level.Seek(level.Position() + patch.Range.Length);
        out.Write(text.data(), text.size());
        ++index;
        if (index == count) break;
        // The bar shows the place reached in the whole log (a log of one
        // line has left the loop above).
        s.Surface.SetProgress(count > 1 ? static_cast<int>(index * 100 / (count - 1)) : 100);
        s.Pump();
    }
    out.CopyFrom(level, level.Size() - level.Position());
    s.BlockNote = Num(run.size()) + " ranges";
    for (const lev::TPatch& patch : run) {
        const auto newLength = lev::TxhText(s.LogLines.Get(patch.Line)).size();
        s.BlockNote += (&patch == &run.front() ? ": " : ", ") + Hex(patch.Range.Offset) + " " +
                       Num(patch.Range.Length) + "->" + Num(newLength);
    }
    s.BlockNote += "; " + Num(level.Size()) + " -> " + Num(out.Size()) + " bytes";
    s.Finish(std::move(replacement));
    return static_cast<int>(index);
}

}  // namespace sorvane

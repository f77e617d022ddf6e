#include "formats/lev.h"

#include <vector>

#include "formats/lev_text_check.h"
#include "formats/handler.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {

TInsertResult InsertLEV(const TInsertJob& job) {
    const TStringList& lines = job.Lines;
    const std::int64_t first = job.First;
    const bool utf8 = job.Options.TextsAreUtf8;
    TProgressReporter& progress = job.Progress;
    const auto count = static_cast<std::int64_t>(lines.Count());
    TInsertResult done;
    // The log ends right after "#Source:": nothing to do, nothing touched.
    if (first >= count) return done;
    TFileStream& level = job.Source;
    const std::string levelName = fs::FileNamePart(level.Path());

    const std::vector<lev::TPatch> run = lev::ReadTxhRun(lines, first, level.Size(), levelName);

    // Texts saved as UTF-8 become the game's bytes; all of them are
    // converted before the file is touched, so one that cannot be leaves it
    // as it was.
    std::vector<std::string> converted;
    if (utf8) {
        converted.reserve(run.size());
        for (const lev::TPatch& patch : run) {
            std::string problem;
            std::optional<std::string> text = lev::Utf8ToWindows1252(lev::TxhText(lines.Get(patch.Line)), &problem);
            if (!text) ThrowInvalid(levelName + ": log line " + Num(patch.Line + 1) + ": " + problem);
            converted.push_back(std::move(*text));
        }
    }

    progress.BeginItem("Processing " + fs::FileNamePart(job.Target) + "...");

    // A block without txh lines leaves the file as it is; writing the same
    // bytes back would gain nothing.
    if (run.empty()) return done;

    // The new file is built beside the old one, which stays readable through
    // SourceStream and is replaced in one step at the end. Every offset refers
    // to the old file, so old bytes are read from it in one forward pass.
    auto replacement = job.Outputs.NewReplacement(level.Path());
    TStream& out = replacement->Stream();
    level.Seek(0);
    std::int64_t index = first;
    for (std::size_t k = 0; k < run.size(); ++k) {
        const lev::TPatch& patch = run[k];
        const std::string_view text = utf8 ? std::string_view(converted[k]) : lev::TxhText(lines.Get(patch.Line));
        out.CopyFrom(level, patch.Range.Offset - level.Position());
        level.Seek(level.Position() + patch.Range.Length);
        out.Write(text.data(), text.size());
        ++index;
        if (index == count) break;
        // The bar shows the place reached in the whole log (a log of one
        // line has left the loop above).
        progress.Surface.SetProgress(count > 1 ? static_cast<int>(index * 100 / (count - 1)) : 100);
        progress.Pump();
    }
    out.CopyFrom(level, level.Size() - level.Position());
    done.Note = Num(run.size()) + " ranges";
    for (const lev::TPatch& patch : run) {
        const auto newLength = (utf8 ? converted[static_cast<std::size_t>(&patch - run.data())].size() : lev::TxhText(lines.Get(patch.Line)).size());
        done.Note += (&patch == &run.front() ? ": " : ", ") + Hex(patch.Range.Offset) + " " +
                       Num(patch.Range.Length) + "->" + Num(newLength);
    }
    done.Note += "; " + Num(level.Size()) + " -> " + Num(out.Size()) + " bytes";
    done.Rewritten.push_back(level.Path());
    job.Outputs.Finish(std::move(replacement));
    done.LinesUsed = index - first;
    return done;
}

}  // namespace sorvane

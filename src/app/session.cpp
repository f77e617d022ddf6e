#include "app/session.h"

#include "app/format_table.h"
#include "app/interpreter.h"
#include "app/run_end.h"
#include "app/source_names.h"
#include "app/text_fit.h"
#include "formats/lev_record.h"
#include "formats/lev_text_check.h"
#include "formats/log_reader.h"
#include "formats/po_template.h"
#include "formats/tbf_sheet_record.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/os.h"
#include "platform/text_format.h"

namespace sorvane {

TSession::TSession(TProgressSurface& surface, TDialogs& dialogs) : Dialogs(dialogs), Context(surface) {
    OnProcessFile = [this](TJobKind kind, const std::string& path) { ProcessFile(kind, path); };
}

void TSession::Run() { RunJobs(false); }

void TSession::Check() {
    if (!IsReplayed(FileKind)) return;
    RunJobs(true);
}

void TSession::ReportLine(const std::string& line) {
    Context.Surface().SetResultsMuted(false);
    Context.Surface().AddResult(line);
    Context.Surface().SetResultsMuted(Context.Outputs.Checking);
}

void TSession::ReportBlock(const std::string& source, const std::string& what) {
    if (Context.Outputs.Checking)
        ReportLine(LogName + " block " + Num(BlockNumber) + " (" + source + "): " + what);
}

void TSession::ReportProblem(const std::string& source, const std::string& message) {
    ++Problems;
    ReportLine("Problem: " + LogName + " block " + Num(BlockNumber) + " (" + source + "): " + message);
}

void TSession::ReportWarning(const std::string& source, const std::string& message) {
    ReportLine("Warning: " + LogName + " block " + Num(BlockNumber) + " (" + source + "): " + message);
}

void TSession::AddInserted(const TInsertResult& result) {
    rewritten_.insert(rewritten_.end(), result.Rewritten.begin(), result.Rewritten.end());
    built_.insert(built_.end(), result.Built.begin(), result.Built.end());
}

void TSession::RunJobs(bool check) {
    if (JobList.empty() || running_) return;
    running_ = true;
    const bool replay = IsReplayed(FileKind);
    Context.Outputs.Checking = check && replay;
    Context.Outputs.Staged = replay;
    // However the run ends, nothing it built is left pending and the
    // results pane shows lines again.
    struct RunEnd {
        TSession& s;
        ~RunEnd() {
            s.running_ = false;
            s.Context.Outputs.DiscardPending();
            s.Context.ResultLog.DropSpool();
            s.Context.Outputs.Checking = false;
            s.Context.Outputs.Staged = false;
            // The working folder is held for one run only.
            s.Context.Options.WorkFolder.reset();
            TProgressSurface& surface = s.Context.Surface();
            surface.SetResultsMuted(false);
            // A failed run leaves no status of an item or bar part filled;
            // one that ended normally has cleared them already (EndItems).
            if (!surface.CurrentMessage().empty()) surface.SetCurrentMessage("");
            if (!surface.Extracted().empty()) surface.SetExtracted("");
            if (surface.Progress() != 0) surface.SetProgress(0);
            if (surface.Total() != 0) surface.SetTotal(0);
        }
    } runEnd{*this};
    BeginRun();
    std::string chosen;
    if (Dialogs.SelectDirectory(Context.Options.WorkDir, &chosen)) {
        std::string fitFont;
        // A failed extraction takes away the folder it made, if it left it empty.
        const bool fresh = !replay && os::KindAt(chosen) == os::EntryKind::Missing;
        try {
            if (!SetUp(chosen, &fitFont)) return;
            RunItems(replay);
        } catch (const Error&) {
            // Files are put in place only after every block was built
            // (EndItems): a replay that fails before then changed none, and
            // says so before its error is shown.
            if (replay && !Context.Outputs.Checking) {
                Context.Surface().SetResultsMuted(false);
                Context.Surface().AddResult("No file was changed.");
            }
            if (fresh) {
                // Let go of it first: a held folder cannot be removed on Windows.
                Context.Options.WorkFolder.reset();
                fs::RemoveEmptyFolder(chosen);
            }
            throw;
        }
        EndItems(replay, fitFont);
    }
    Context.Surface().SetResultsMuted(false);
    Summarize(replay);
    ShowEnd(replay);
}

void TSession::BeginRun() {
    // A stop request belongs to the run it was made in.
    Context.Progress.StopRequested = false;
    // Before any dialog or folder: a refused run writes nothing.
    CheckSourceNames(FileKind, JobList);
    StopAfterItem = false;
    Stopped = false;
    Problems = 0;
    ItemsDone = 0;

    Context.Surface().ClearResults();
    Context.Surface().SetResultsMuted(Context.Outputs.Checking);
    Context.ResultLog.Clear();
    rewritten_.clear();
    built_.clear();
    Context.Options.WorkDir = fs::CurrentDir();
    Context.Options.WorkFolder.reset();
}

void TSession::EnterWorkFolder() {
    fs::EnterWorkDir(Context.Options.WorkDir);
    // Held from here on: what the run makes directly in the working folder
    // goes into this folder even if its path is changed during the run.
    // A folder that cannot be opened (one that may not be read) is used by
    // path, as before.
    auto folder = std::make_shared<const TOpenFolder>(".");
    Context.Options.WorkFolder.reset();
    if (folder->IsOpen()) Context.Options.WorkFolder = std::move(folder);
}

bool TSession::SetUp(const std::string& chosen, std::string* fitFont) {
    const bool checking = Context.Outputs.Checking;
    CheckLoggablePaths(FileKind, JobList, chosen);
    if (checking)
        fs::CheckWorkDir(chosen);
    else
        fs::PrepareWorkDir(chosen);
    Context.Options.WorkDir = chosen;
    const TFormat* format = FormatOf(FileKind);
    if (format && format->AsksPalette) {
        std::string palette;
        if (!Dialogs.SelectPalette(&palette)) return false;
        Context.Options.PalettePath = palette;
    }
    EnterWorkFolder();
    // A check of blocks with texts can measure them in the game's font.
    std::string font;
    if (checking && LogsHaveTextBlock(JobList) && Dialogs.SelectFont(&font)) {
        *fitFont = font;
        lev::ReadFontWidths(font);  // a font that cannot be read fails before the check
    }
    if (!AcceptEarlierWork()) {
        Context.Surface().AddResult("Nothing was extracted; the files in " + Context.Options.WorkDir +
                                    " are as they were.");
        return false;
    }
    Context.Surface().SetTotal(0);
    Context.Surface().SetTotalMax(100);
    Context.Outputs.RunSources.clear();
    Context.Outputs.SourcesBegun = 0;
    if (checking)
        for (const std::string& log : JobList) {
            std::vector<std::string> sources = LogSources(log, Context.Options.Relocations);
            Context.Outputs.RunSources.insert(Context.Outputs.RunSources.end(), sources.begin(), sources.end());
        }
    return true;
}

void TSession::RunItems(bool replay) {
    for (std::size_t i = 0; i < JobList.size(); ++i)
        if (!RunItem(i, replay)) break;
}

bool TSession::RunItem(std::size_t i, bool replay) {
    TProgressSurface& surface = Context.Surface();
    const std::string item = JobList[i];
    const std::size_t logLinesBefore = Context.ResultLog.Count();
    Context.ResultLog.Add("#Format: " + FormatNameOf(FileKind));
    Context.ResultLog.Add("#Source: " + item);
    try {
        OnProcessFile(FileKind, item);
    } catch (const Error& e) {
        if (e.Kind() != TErrorKind::Stopped) throw;
        Stopped = true;
        surface.SetResultsMuted(false);
        // The window's Stop keeps its words; a signal is named.
        const std::string cause = StopCause();
        const std::string name = fs::FileNamePart(item);
        if (replay) {
            Context.Outputs.DiscardPending();
            // Said first, as a failed replay says it (a check changes nothing anyway).
            if (!Context.Outputs.Checking) surface.AddResult("No file was changed.");
            surface.AddResult(cause.empty() ? "Stopped in " + name + ": no file was changed."
                                            : name + " was " + cause + ": no file was changed.");
        } else {
            // The cut item could not be replayed: its block stays out of result.log.
            Context.ResultLog.CutTo(logLinesBefore);
            surface.AddResult(name + " was " + (cause.empty() ? std::string("cut short by Stop") : cause) +
                              ": its files written so far are kept, it is left out of result.log.");
        }
        return false;
    }
    ++ItemsDone;
    // The list is read afresh: it may have changed, even emptied, meanwhile.
    const std::size_t n = JobList.size();
    surface.SetTotal(n > 0 ? static_cast<int>(i * 100 / n) : 0);
    surface.Pump();
    if (Context.Progress.StopRequested || StopAfterItem) {
        Stopped = true;
        return false;
    }
    return true;
}

void TSession::EndItems(bool replay, const std::string& fitFont) {
    const bool checking = Context.Outputs.Checking;
    if (checking && !Stopped && !fitFont.empty())
        for (const std::string& line : TextFitLines(JobList, fitFont, Context.Options.TextsAreUtf8, Context.Options.WorkDir,
                                                      Context.Options.MaxWidth))
            ReportLine("Warning: " + line);
    if (replay && !Stopped && !checking) Context.Outputs.CommitPending();
    TProgressSurface& surface = Context.Surface();
    surface.SetCurrentMessage("");
    surface.SetExtracted("");
    surface.SetProgress(0);
    surface.SetTotal(0);
}

void TSession::Summarize(bool replay) {
    TProgressSurface& surface = Context.Surface();
    if (!Context.ResultLog.Empty() && !replay) {
        const std::string& workDir = Context.Options.WorkDir;
        const std::string logPath = fs::Join(workDir, "result.log");
        const bool kept = KeepOldLog(logPath, Context.Options.WorkFolder.get());
        Context.ResultLog.Save(logPath);
        for (const std::string& line :
             ExtractionSummary(workDir, Context.ResultLog.Held(), logPath, kept, RecordsWritten()))
            surface.AddResult(line);
    } else if (replay && !Context.Outputs.Checking && !Stopped) {
        for (const std::string& path : built_) surface.AddResult("Package built: " + path);
        for (const std::string& path : rewritten_) surface.AddResult("Rewritten in place: " + path);
        if (built_.empty() && rewritten_.empty()) surface.AddResult("No file was written.");
    }
}

std::vector<std::string> TSession::RecordsWritten() {
    std::vector<std::string> files;
    const TFormat* format = FormatOf(FileKind);
    if (!format) return files;
    const auto add = [&](const std::string& path) {
        if (os::KindAt(path) == os::EntryKind::File) files.push_back(path);
    };
    // A glyph sheet's record lies beside it; a level file's record and copy
    // beside result.log.
    if (format->AsksPalette)
        for (const std::string& line : Context.ResultLog.Lines())
            if (line.rfind("#Target", 0) == 0) add(tbf::SheetRecordPath(std::string(logs::TargetPath(line))));
    if (format->HasTexts)
        for (const std::string& item : JobList) {
            const std::string name = fs::FileNamePart(item);
            add(fs::Join(Context.Options.WorkDir, lev::RecordName(name)));
            add(fs::Join(Context.Options.WorkDir, lev::PristineName(name)));
        }
    // Every level extraction of the run shares one template.
    if (format->HasTexts) add(fs::Join(Context.Options.WorkDir, po::kTemplateName));
    return files;
}

void TSession::ShowEnd(bool replay) {
    if (Stopped) {
        const std::string done = "Stopped: " + Num(ItemsDone) + " of " + Num(JobList.size()) +
                                 " items done.";
        Dialogs.ShowInformation(replay ? done + " No file was changed." : done, "Process status:");
    } else if (Context.Outputs.Checking) {
        Dialogs.ShowInformation(Problems == 0 ? "Check complete: the replay would succeed."
                                              : "Check complete: " + Num(Problems) +
                                                    (Problems == 1 ? " problem" : " problems") +
                                                    "; the replay would change nothing.",
                                "Check status:");
    } else {
        Dialogs.ShowInformation("Operation complete!", "Process status:");
    }
}

bool TSession::AcceptEarlierWork() {
    for (;;) {
        std::vector<std::string> files;
        for (const std::string& item : JobList) {
            try {
                std::vector<std::string> more = FindEarlierWork(Context.Options, FileKind, {item});
                files.insert(files.end(), more.begin(), more.end());
            } catch (const Error&) {
                // A file that cannot be read fails as its own item, in its turn.
            }
        }
        if (files.empty()) return true;
        const TFormat* format = FormatOf(FileKind);
        switch (Dialogs.AskAboutEarlierWork(Context.Options.WorkDir, files, format ? format->ReplaceText : "")) {
        case TEarlierWorkAnswer::Replace: return true;
        case TEarlierWorkAnswer::Cancel: return false;
        case TEarlierWorkAnswer::OtherFolder: {
            std::string chosen;
            if (!Dialogs.SelectDirectory(Context.Options.WorkDir, &chosen)) return false;
            fs::PrepareWorkDir(chosen);
            Context.Options.WorkDir = chosen;
            EnterWorkFolder();
            break;
        }
        }
    }
}

void TSession::ProcessFile(TJobKind kind, const std::string& path) {
    TProgressSurface& surface = Context.Surface();
    surface.FocusResults();
    surface.SetSaveLogEnabled(false);
    surface.SetStopEnabled(true);
    struct ItemEnd {
        TProgressSurface& surface;
        ~ItemEnd() {
            surface.SetStopEnabled(false);
            if (surface.ResultCount() > 0) surface.SetSaveLogEnabled(true);
        }
    } end{surface};
    const TFormat* format = FormatOf(kind);
    if (!format) return;
    if (format->Replayed) {
        ProcessLog(*this, path);
    } else if (format->Extract) {
        format->Extract({path, Context.Options, Context.Progress, Context.ResultLog});
    }
}

}  // namespace sorvane

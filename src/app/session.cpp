#include "app/session.h"

#include "app/format_table.h"
#include "app/interpreter.h"
#include "app/run_end.h"
#include "app/source_names.h"
#include "app/text_fit.h"
#include "formats/lev_text_check.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text_format.h"

namespace sorvane {

TSession::TSession(TProgressSurface& surface, TDialogs& dialogs) : TRunContext(surface), Dialogs(dialogs) {
    OnProcessFile = [this](TJobKind kind, const std::string& path) { ProcessFile(kind, path); };
}

void TSession::BProcessClick() { Run(false); }

void TSession::BCheckClick() {
    if (FileKind != jkLog && FileKind != jkList) return;
    Run(true);
}

void TSession::ReportLine(const std::string& line) {
    Surface.SetResultsMuted(false);
    Surface.AddResult(line);
    Surface.SetResultsMuted(Checking);
}

void TSession::ReportBlock(const std::string& source, const std::string& what) {
    if (Checking) ReportLine(LogName + " block " + Num(BlockNumber) + " (" + source + "): " + what);
}

void TSession::ReportProblem(const std::string& source, const std::string& message) {
    ++Problems;
    ReportLine("Problem: " + LogName + " block " + Num(BlockNumber) + " (" + source + "): " + message);
}

void TSession::Run(bool check) {
    if (JobList.empty() || running_) return;
    running_ = true;
    const bool replay = FileKind == jkLog || FileKind == jkList;
    Checking = check && replay;
    Staged = replay;
    // However the run ends, nothing it built is left pending and the
    // results pane shows lines again.
    struct RunEnd {
        TSession& s;
        ~RunEnd() {
            s.running_ = false;
            s.DiscardPending();
            s.ResultSpool.reset();
            s.Checking = false;
            s.Staged = false;
            s.Surface.SetResultsMuted(false);
        }
    } runEnd{*this};
    // A stop request belongs to the run it was made in.
    StopRequested = false;
    // Before any dialog or folder: a refused run writes nothing.
    CheckSourceNames(FileKind, JobList);
    StopAfterItem = false;
    Stopped = false;
    Problems = 0;
    ItemsDone = 0;

    Surface.ClearResults();
    Surface.SetResultsMuted(Checking);
    ResultLog.Clear();
    ResultSpool.reset();
    Rewritten.clear();
    Built.clear();
    WorkDir = fs::CurrentDir();

    std::string chosen;
    if (Dialogs.SelectDirectory(WorkDir, &chosen)) {
        CheckLoggablePaths(FileKind, JobList, chosen);
        if (Checking)
            fs::CheckWorkDir(chosen);
        else
            fs::PrepareWorkDir(chosen);
        WorkDir = chosen;
        if (FileKind == jkTBF) {
            std::string palette;
            if (!Dialogs.SelectPalette(&palette)) return;
            PalettePath = palette;
        }
        fs::EnterWorkDir(WorkDir);
        // A check of level blocks can measure their texts in the game's font.
        std::string fitFont;
        if (Checking && LogsHaveLevelBlock(JobList)) {
            std::string font;
            if (Dialogs.SelectFont(&font)) {
                fitFont = font;
                lev::ReadFontWidths(fitFont);  // a font that cannot be read fails before the check
            }
        }
        if (!AcceptEarlierWork()) {
            Surface.AddResult("Nothing was extracted; the files in " + WorkDir + " are as they were.");
            return;
        }
        Surface.SetTotal(0);
        Surface.SetTotalMax(100);
        RunSources.clear();
        SourcesBegun = 0;
        if (Checking)
            for (const std::string& log : JobList) {
                std::vector<std::string> sources = LogSources(log);
                RunSources.insert(RunSources.end(), sources.begin(), sources.end());
            }
        for (std::size_t i = 0; i < JobList.size(); ++i) {
            const std::string item = JobList[i];
            const std::size_t logLinesBefore = ResultLog.Count();
            ResultLog.Add("#Format: " + FormatNameOf(FileKind));
            ResultLog.Add("#Source: " + item);
            try {
                OnProcessFile(FileKind, item);
            } catch (const Error& e) {
                if (e.Kind() != TErrorKind::Stopped) throw;
                Stopped = true;
                Surface.SetResultsMuted(false);
                if (replay) {
                    DiscardPending();
                    Surface.AddResult("Stopped in " + fs::FileNamePart(item) + ": no file was changed.");
                } else {
                    // The cut item could not be replayed: its block stays out of result.log.
                    ResultLog.Lines().resize(logLinesBefore);
                    if (ResultSpool) ResultSpool->CutTo(logLinesBefore);
                    Surface.AddResult(fs::FileNamePart(item) +
                                      " was cut short by Stop: its files written so far are kept, it is left out of result.log.");
                }
                break;
            }
            ++ItemsDone;
            // The list is read afresh: it may have changed, even emptied, meanwhile.
            const std::size_t n = JobList.size();
            Surface.SetTotal(n > 0 ? static_cast<int>(i * 100 / n) : 0);
            Surface.Pump();
            if (StopRequested || StopAfterItem) {
                Stopped = true;
                break;
            }
        }
        if (Checking && !Stopped && !fitFont.empty())
            for (const std::string& line : TextFitLines(JobList, fitFont, TextsAreUtf8, WorkDir))
                ReportLine("Warning: " + line);
        if (replay && !Stopped && !Checking) CommitPending();
        Surface.SetCurrentMessage("");
        Surface.SetExtracted("");
        Surface.SetProgress(0);
        Surface.SetTotal(0);
    }
    Surface.SetResultsMuted(false);
    if (!ResultLog.Empty() && !replay) {
        const std::string logPath = fs::Join(WorkDir, "result.log");
        const bool kept = KeepOldLog(logPath);
        SaveResultLog(logPath);
        for (const std::string& line : ExtractionSummary(WorkDir, ResultLog.Lines(), logPath, kept))
            Surface.AddResult(line);
    } else if (replay && !Checking && !Stopped) {
        for (const std::string& path : Built) Surface.AddResult("Package built: " + path);
        for (const std::string& path : Rewritten) Surface.AddResult("Rewritten in place: " + path);
        if (Built.empty() && Rewritten.empty()) Surface.AddResult("No file was written.");
    }
    if (Stopped) {
        const std::string done = "Stopped: " + Num(ItemsDone) + " of " + Num(JobList.size()) +
                                 " items done.";
        Dialogs.ShowInformation(replay ? done + " No file was changed." : done, "Process status:");
    } else if (Checking) {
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
                std::vector<std::string> more = FindEarlierWork(*this, FileKind, {item});
                files.insert(files.end(), more.begin(), more.end());
            } catch (const Error&) {
                // A file that cannot be read fails as its own item, in its turn.
            }
        }
        if (files.empty()) return true;
        switch (Dialogs.AskAboutEarlierWork(WorkDir, files)) {
        case TEarlierWorkAnswer::Replace: return true;
        case TEarlierWorkAnswer::Cancel: return false;
        case TEarlierWorkAnswer::OtherFolder: {
            std::string chosen;
            if (!Dialogs.SelectDirectory(WorkDir, &chosen)) return false;
            fs::PrepareWorkDir(chosen);
            WorkDir = chosen;
            fs::EnterWorkDir(WorkDir);
            break;
        }
        }
    }
}

void TSession::ProcessFile(TJobKind kind, const std::string& path) {
    Surface.FocusResults();
    Surface.SetSaveLogEnabled(false);
    Surface.SetStopEnabled(true);
    struct ItemEnd {
        TProgressSurface& surface;
        ~ItemEnd() {
            surface.SetStopEnabled(false);
            if (surface.ResultCount() > 0) surface.SetSaveLogEnabled(true);
        }
    } end{Surface};
    if (kind == jkLog || kind == jkList) {
        ProcessLog(*this, path);
    } else if (const TFormatRow* row = FormatRowOf(kind); row && row->Extract) {
        row->Extract(*this, path);
    }
}

}  // namespace sorvane

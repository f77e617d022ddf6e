// The progress surface: the only way the core reports to a person. The window,
// the command-line tool and the tests each show it their own way.
#pragma once

#include <cstddef>
#include <string>

namespace sorvane {

class TProgressSurface {
public:
    virtual ~TProgressSurface() = default;

    // Status text of the step in progress.
    void SetCurrentMessage(const std::string& text) { currentMessage_ = text; ShowCurrentMessage(); }
    // Counter text ("3 of 10").
    void SetExtracted(const std::string& text) { extracted_ = text; ShowExtracted(); }
    // Per-file bar. A position above the maximum shows a full bar.
    void SetProgress(int pos) { progress_ = pos; ShowProgress(); }
    void SetProgressMax(int max) { progressMax_ = max; ShowProgress(); }
    // Per-run bar; per-line while a log is interpreted.
    void SetTotal(int pos) { total_ = pos; ShowTotal(); }
    void SetTotalMax(int max) { totalMax_ = max; ShowTotal(); }
    // One line per message in the results pane.
    // While results are muted (a check run, which reports per block rather
    // than per file) the line is dropped.
    void AddResult(const std::string& line) {
        if (resultsMuted_) return;
        ++resultCount_;
        ShowResult(line);
    }
    void SetResultsMuted(bool on) { resultsMuted_ = on; }
    void ClearResults() { resultCount_ = 0; ShowResultsCleared(); }

    const std::string& CurrentMessage() const { return currentMessage_; }
    const std::string& Extracted() const { return extracted_; }
    int Progress() const { return progress_; }
    int ProgressMax() const { return progressMax_; }
    int Total() const { return total_; }
    int TotalMax() const { return totalMax_; }
    // Lines now in the results pane (a window whose pane is editable counts its own).
    virtual std::size_t ResultCount() const { return resultCount_; }

    // Handles waiting window events (repaints, clicks) and returns at once.
    virtual void Pump() {}
    // The per-item button states of a run.
    virtual void SetStopEnabled(bool) {}
    virtual void SetSaveLogEnabled(bool) {}
    virtual void FocusResults() {}

protected:
    virtual void ShowCurrentMessage() {}
    virtual void ShowExtracted() {}
    virtual void ShowProgress() {}
    virtual void ShowTotal() {}
    virtual void ShowResult(const std::string&) {}
    virtual void ShowResultsCleared() {}

private:
    std::string currentMessage_;
    std::string extracted_ = "Extracted: 0";
    int progress_ = 0, progressMax_ = 100;
    int total_ = 0, totalMax_ = 100;
    std::size_t resultCount_ = 0;
    bool resultsMuted_ = false;
};

}  // namespace sorvane

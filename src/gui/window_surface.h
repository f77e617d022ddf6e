// The progress surface of the window: the core's reports go to the labels,
// bars and results pane of the Process group.
#pragma once

#include <string>
#include <vector>

#include <QElapsedTimer>

#include "platform/progress.h"

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace sorvane::gui {

struct TSurfaceWidgets {
    QLabel* currentMessage = nullptr;
    QLabel* extracted = nullptr;
    QProgressBar* progress = nullptr;
    QProgressBar* total = nullptr;
    QPlainTextEdit* results = nullptr;
    QAbstractButton* stop = nullptr;
    QAbstractButton* saveLog = nullptr;
};

// Handlers report far more often than a screen can show: label, bar and
// results-pane updates are collected and pushed to the widgets by Pump, at
// most every kFlushInterval milliseconds. Handling waiting events costs several
// microseconds even when none wait, which a package of 50,000 members (two
// pumps per member) would pay 100,000 times; so Pump handles them at most
// every kPumpInterval milliseconds, and always at the first Pump of each
// item, so that every item can be stopped. Ten screen updates and fifty event
// rounds a second keep the window lively without slowing a run. Flush pushes
// everything at once.
class TWindowSurface : public TProgressSurface {
public:
    static constexpr qint64 kFlushInterval = 100;
    static constexpr qint64 kPumpInterval = 20;

    explicit TWindowSurface(const TSurfaceWidgets& widgets);

    void Pump() override;
    void SetStopEnabled(bool on) override;
    void SetSaveLogEnabled(bool on) override;
    void FocusResults() override;
    // The pane is editable, so its own lines count, plus those not shown yet.
    std::size_t ResultCount() const override;

    void Flush();

    // The lines of an editable pane: none when it is empty, and a final line
    // end starts no line.
    static std::size_t PaneLineCount(const QPlainTextEdit& pane);

protected:
    // Changes wait for the next Pump (or Flush) to reach the widgets.
    void ShowCurrentMessage() override { dirtyMessage_ = true; }
    void ShowExtracted() override { dirtyExtracted_ = true; }
    void ShowProgress() override { dirtyProgress_ = true; }
    void ShowTotal() override { dirtyTotal_ = true; }
    void ShowResult(const std::string& line) override;
    void ShowResultsCleared() override;

private:
    void FlushIfDue();

    TSurfaceWidgets w_;
    QElapsedTimer sinceFlush_;
    QElapsedTimer sincePump_;
    bool pumpNow_ = true;
    bool dirtyMessage_ = false, dirtyExtracted_ = false, dirtyProgress_ = false, dirtyTotal_ = false;
    std::vector<std::string> pendingResults_;
};

}  // namespace sorvane::gui

#include "gui/window_surface.h"

#include <algorithm>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextBlock>
#include <QTextDocument>

#include "gui/display_text.h"

namespace sorvane::gui {

namespace {

// QProgressBar ignores values outside its range; a position past the maximum
// is shown as a full bar, and a maximum of 0 would turn it into a busy bar.
void ShowBar(QProgressBar* bar, int pos, int max) {
    max = std::max(max, 1);
    bar->setRange(0, max);
    bar->setValue(std::clamp(pos, 0, max));
}

}  // namespace

TWindowSurface::TWindowSurface(const TSurfaceWidgets& widgets) : w_(widgets) {
    sinceFlush_.start();
    sincePump_.start();
}

void TWindowSurface::FlushIfDue() {
    if (sinceFlush_.elapsed() >= kFlushInterval) Flush();
}

void TWindowSurface::ShowResult(const std::string& line) { pendingResults_.push_back(line); }

void TWindowSurface::ShowResultsCleared() {
    pendingResults_.clear();
    w_.results->clear();
}

void TWindowSurface::Flush() {
    sinceFlush_.restart();
    if (dirtyMessage_) w_.currentMessage->setText(DisplayText(CurrentMessage()));
    if (dirtyExtracted_) w_.extracted->setText(DisplayText(Extracted()));
    if (dirtyProgress_) ShowBar(w_.progress, Progress(), ProgressMax());
    if (dirtyTotal_) ShowBar(w_.total, Total(), TotalMax());
    dirtyMessage_ = dirtyExtracted_ = dirtyProgress_ = dirtyTotal_ = false;
    if (!pendingResults_.empty()) {
        QString block;
        for (std::size_t i = 0; i < pendingResults_.size(); ++i) {
            if (i > 0) block += '\n';
            block += DisplayText(pendingResults_[i]);
        }
        pendingResults_.clear();
        // One append for the whole batch: each starts a new paragraph. The
        // undo stack would record every batch of a run; appended results are
        // no user edit to undo.
        QTextDocument* doc = w_.results->document();
        const bool undo = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        w_.results->appendPlainText(block);
        doc->setUndoRedoEnabled(undo);
    }
}

void TWindowSurface::Pump() {
    FlushIfDue();
    if (!pumpNow_ && sincePump_.elapsed() < kPumpInterval) return;
    pumpNow_ = false;
    QCoreApplication::processEvents();
    sincePump_.restart();
}

void TWindowSurface::SetStopEnabled(bool on) {
    w_.stop->setEnabled(on);
    // Each item gets at least one chance to be stopped.
    if (on) pumpNow_ = true;
}

void TWindowSurface::SetSaveLogEnabled(bool on) { w_.saveLog->setEnabled(on); }

void TWindowSurface::FocusResults() {
    if (!w_.results->hasFocus()) w_.results->setFocus();
}

std::size_t TWindowSurface::PaneLineCount(const QPlainTextEdit& pane) {
    const QTextDocument* doc = pane.document();
    if (doc->isEmpty()) return 0;
    auto count = static_cast<std::size_t>(doc->blockCount());
    if (doc->lastBlock().text().isEmpty()) --count;
    return count;
}

std::size_t TWindowSurface::ResultCount() const { return PaneLineCount(*w_.results) + pendingResults_.size(); }

}  // namespace sorvane::gui

// The main window: the job list, its commands, the results pane and the
// Process group, as a thin shell over the core's TSession.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include "app/session.h"
#include "gui/form_dialogs.h"
#include "gui/window_surface.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolBar;
class QToolButton;

namespace sorvane {

namespace gui {
class TJobListWidget;
class TPreviewWindow;
// The application's icon, for the window and the desktop.
QIcon AppIcon();
}

class TMainForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 688;
    static constexpr int kClientHeight = 464;

    // Without dialogs the window shows the real ones.
    explicit TMainForm(std::unique_ptr<gui::TFormDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;

    TSession& Session() { return *session_; }
    gui::TWindowSurface& Surface() { return *surface_; }

public slots:
    void BAddLogClick();
    void BRemLogClick();
    void BSaveListClick();
    void BExitClick();
    void StopClick();
    void SaveLogClick();
    void BProcessClick();
    void BCheckClick();
    // F1: the version and where the project lives.
    void AboutClick();
    // Files dropped on the job list: added as through Add files, with the
    // kind of their extensions.
    void FilesDropped(const std::vector<std::string>& paths);
    // Opens the read-only preview of job-list item row in a window of its own
    // (double-click or Enter on the item) and returns it; nullptr for no item.
    gui::TPreviewWindow* OpenPreview(int row);
    // A termination request or hang-up (SIGTERM, SIGHUP) stops a run as Stop
    // does, keeping what the command line keeps, and closes the window; a
    // second one ends the program at once.
    void StopOnSignals();
    // What such a signal does: the run stops, open dialogs give way, the
    // window closes without further message boxes.
    void Terminate();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc stops a run wherever the keyboard focus is, even in a widget that
    // keeps Esc from the window's shortcut.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RunSession(bool check);
    // One run; true when it ended in the refusal of a frame larger than the
    // pixel limit that the person then allowed, so the run is made again.
    bool RunOnce(bool check);
    // Before a replay: the questions its logs raise (a moved working folder,
    // texts saved as UTF-8), and what the run needs to know. False: no run.
    bool PrepareReplay(bool check);
    // Brings the window back to the front after a dialog of the run, so
    // that keys (Esc) reach it again under every window manager.
    void TakeFocusBack();
    class TSessionDialogs;

    void FormCreate();
    void FormDestroy();
    void BuildControls();
    void BuildShortcuts();
    // Runs a handler body; any error it raises is shown in a message box.
    template <class Body>
    void Guarded(Body&& body);
    // Shown in a message box and written to the results pane, naming the
    // run's item when a run was processing one.
    void ShowError(const std::string& message);
    // Each file's kind comes from its extension, or is fallbackKind (jkNone: none)
    // for other names. Files of several kinds, or of none, are refused.
    void AddFiles(const std::vector<std::string>& files, TJobKind fallbackKind);

    // The job list lives in the session as bytes; LogList mirrors it for display.
    void AppendJob(const std::string& path);
    void ReplaceJobList(std::vector<std::string> items);
    void SetListCommandsEnabled(bool on);
    QStringList PaneLines() const;

    std::unique_ptr<gui::TFormDialogs> dialogs_;
    // The file type SelectLog opens with: the one last confirmed (0: all
    // supported files).
    int selectLogRow_ = 0;
    // What the run in progress needs besides the session: the folders of the
    // game files (never offered as working folder), the working folder a
    // replay that builds no package takes without asking, the one a run made
    // again takes.
    std::vector<std::string> gameFolders_;
    std::optional<std::string> silentWorkDir_;
    // The window is closing while a run is still finishing its item.
    bool closing_ = false;
    bool Closing() const;
    // Set by a stop signal; looked at by a timer of the window.
    bool watchingSignals_ = false;
    // The item a run is processing, for the error line in the results pane.
    std::optional<std::string> currentItem_;

    QToolBar* toolBar_ = nullptr;
    QToolButton* bAddLog_ = nullptr;
    QToolButton* bSaveList_ = nullptr;
    QToolButton* bRemLog_ = nullptr;
    QToolButton* bProcess_ = nullptr;
    QToolButton* bCheck_ = nullptr;
    QToolButton* bExit_ = nullptr;
    gui::TJobListWidget* logList_ = nullptr;
    QPlainTextEdit* results_ = nullptr;
    QGroupBox* groupBox_ = nullptr;
    QLabel* currentMessage_ = nullptr;
    QLabel* extracted_ = nullptr;
    QPushButton* saveLog_ = nullptr;
    QPushButton* stop_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QProgressBar* total_ = nullptr;

    // Open previews; a replay closes them, as it rewrites files they read.
    std::vector<QPointer<QWidget>> previews_;
    // The palette last picked in a font preview: a font run offers it.
    std::string previewPalette_;

    std::unique_ptr<gui::TWindowSurface> surface_;
    std::unique_ptr<TSessionDialogs> sessionDialogs_;
    std::unique_ptr<TSession> session_;
};

}  // namespace sorvane

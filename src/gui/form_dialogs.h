// Every dialog and message box the window shows goes through TFormDialogs, so
// that tests can answer them. TQtFormDialogs shows the real ones.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFileDialog>
#include <QMessageBox>

#include "app/dialogs.h"
#include <QString>

class QWidget;

namespace sorvane::gui {

class TFormDialogs {
public:
    virtual ~TFormDialogs() = default;

    // SelectLog: opens on file type `row` (0: all supported files; 1 to 6,
    // the add dialog's rows of the kind table). On OK gives the chosen files
    // in the dialog's order and the file type they were chosen under.
    virtual bool SelectLog(int row, std::vector<std::string>* files, int* chosenRow) = 0;
    // SaveLST, SaveRes, OpenACT, OpenTBF: one file name, or false when cancelled.
    // OpenACT offers *path, when not empty, as the choice.
    virtual bool SaveLST(std::string* path) = 0;
    virtual bool SaveRes(std::string* path) = 0;
    virtual bool OpenACT(std::string* path) = 0;
    // The game's font that Check measures level texts against. Dialogs that
    // never ask it (a preview's) leave it cancelled.
    virtual bool OpenTBF(std::string* /*path*/) { return false; }
    // The run's working directory, starting at `start`; a typed directory that
    // does not exist yet may be returned (the run creates it).
    virtual bool SelectDirectory(const std::string& start, std::string* chosen) = 0;
    // Message boxes owned by the window.
    virtual void ShowInformation(const QString& text, const QString& caption) = 0;
    virtual void ShowError(const QString& text) = 0;
    // The About box (rich text); dialogs that never show it ignore it.
    virtual void ShowAbout(const QString& /*text*/) {}
    // Earlier work where an extraction would write, described by `text`:
    // replace, keep it and choose another folder, or cancel.
    virtual TEarlierWorkAnswer AskAboutEarlierWork(const QString& text) = 0;
    // A question before a run: true when the person takes the `yes` button,
    // false for Cancel. Dialogs that never ask it answer Cancel.
    virtual bool Ask(const QString& /*caption*/, const QString& /*text*/, const QString& /*yes*/) { return false; }

    // The folder the palette and font dialogs open in: that of the file being
    // processed, where the game keeps its palettes and fonts. "" for the
    // dialogs' own choice.
    std::string FileFolder;
};

// The add dialog's first file type: every extension of the kind table.
QString AllSupportedFilter();
// All supported files, then rows 1 to 6 of the kind table.
QStringList AddDialogFilters();
// A message box whose width leaves room for its whole title.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                            const QString& text, QMessageBox::StandardButtons buttons);

// The add dialog's file types of rows 1 to 6 of the kind table, as Qt filters.
QStringList SelectLogFilters();

// The four file dialogs, set up with their titles, file types, default
// extensions and options (non-native, so they look the same everywhere).
std::unique_ptr<QFileDialog> MakeSelectLog(QWidget* owner, int row);
std::unique_ptr<QFileDialog> MakeSaveLST(QWidget* owner);
std::unique_ptr<QFileDialog> MakeSaveRes(QWidget* owner);
std::unique_ptr<QFileDialog> MakeOpenACT(QWidget* owner);
std::unique_ptr<QFileDialog> MakeOpenTBF(QWidget* owner);

// The directory dialog of a run. It accepts a typed directory that does not
// exist once the user confirms its creation; "No" keeps the dialog open.
class TDirectoryDialog : public QFileDialog {
    Q_OBJECT
public:
    TDirectoryDialog(QWidget* owner, const QString& start);
    // The directory chosen with OK.
    QString Chosen() const { return chosen_; }
    // Asks whether to create a missing directory; a question box by default.
    std::function<bool(const QString& path)> ConfirmCreate;

public slots:
    void accept() override;

private:
    QString chosen_;
};

// Path bytes of a name the file system gave us, and back.
std::string PathBytes(const QString& path);
QString PathText(const std::string& path);

class TQtFormDialogs : public TFormDialogs {
public:
    explicit TQtFormDialogs(QWidget* owner) : owner_(owner) {}

    bool SelectLog(int row, std::vector<std::string>* files, int* chosenRow) override;
    bool SaveLST(std::string* path) override;
    bool SaveRes(std::string* path) override;
    bool OpenACT(std::string* path) override;
    bool OpenTBF(std::string* path) override;
    bool SelectDirectory(const std::string& start, std::string* chosen) override;
    void ShowInformation(const QString& text, const QString& caption) override;
    void ShowError(const QString& text) override;
    void ShowAbout(const QString& text) override;
    TEarlierWorkAnswer AskAboutEarlierWork(const QString& text) override;
    bool Ask(const QString& caption, const QString& text, const QString& yes) override;

private:
    QWidget* owner_;
};

}  // namespace sorvane::gui

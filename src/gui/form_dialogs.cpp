/*
 * Builds the window's file dialogs and message boxes, runs them modally and turns the choices into
 * path bytes. The Make functions only set a dialog up and hand it over; TQtFormDialogs runs it and
 * writes the caller's output only after an accepted choice, so a cancel leaves that output as it
 * was. TDirectoryDialog differs in judging the typed name itself before it closes. The add dialog
 * depends on the order of its filter list, which is used both to open it on a file type and to
 * read the chosen type back.
 */
#include "gui/form_dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

#include "app/format_table.h"

namespace sorvane::gui {

namespace {

// Fixes a dialog's size to the one its layout gave it when first shown: the
// window manager then offers no resizing, and there is no size grip.
class TFixedSizeOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // The cast is unchecked, so this filter may be installed on a QDialog only, as
            // MakeFixedSize does.
            auto* dialog = static_cast<QDialog*>(watched);
            dialog->setSizeGripEnabled(false);
            dialog->setFixedSize(dialog->size());
        }
        // False passes the event on; true would keep the Show from the dialog itself.
        return false;
    }
};

void MakeFixedSize(QDialog& dialog) {
    dialog.setSizeGripEnabled(false);
    // The dialog is the filter's parent and deletes it, so nothing else has to hold the pointer.
    dialog.installEventFilter(new TFixedSizeOnShow(&dialog));
}

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* owner, const QString& title, const QStringList& filters,
                                            const QString& suffix, QFileDialog::AcceptMode accept,
                                            QFileDialog::FileMode mode) {
    auto dialog = std::make_unique<QFileDialog>(owner, title);
    // Set before the other properties, as Qt asks, so that they apply to Qt's own dialog from the
    // start.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(accept);
    dialog->setFileMode(mode);
    dialog->setNameFilters(filters);
    // Added to a typed name that has no extension: with "lst", "jobs" becomes "jobs.lst". An empty
    // suffix adds nothing.
    dialog->setDefaultSuffix(suffix);
    // Asking before an overwrite is QFileDialog's default for save dialogs.
    return dialog;
}

// Writes *path only when it returns true. OpenACT relies on this, because the same string carries
// its suggestion in and the answer out.
bool ExecForOne(QFileDialog& dialog, std::string* path) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *path = PathBytes(dialog.selectedFiles().first());
    return true;
}

}  // namespace

QString AllSupportedFilter() {
    QStringList patterns;
    for (int row = 1; row <= kDialogRows; ++row) {
        const std::string_view extension = KindRow(row).Extension;
        // Only "*" is put in front, so the table's extension must bring its own dot. The view is
        // converted by its size, as a string_view need not end in a NUL.
        patterns.append("*" + QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size())));
    }
    return "All supported files (" + patterns.join(' ') + ")";
}

// With all supported files at index 0, an index in this list equals the row of the kind table.
// MakeSelectLog and SelectLog both count on that.
QStringList AddDialogFilters() { return QStringList{AllSupportedFilter()} + SelectLogFilters(); }

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                            const QString& text, QMessageBox::StandardButtons buttons) {
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, owner);
    // A box sizes itself to its text; a short text under a long title would
    // cut the title short. The title bar's font is the window manager's:
    // allow for a bold one and for the bar's icon and close button.
    QFont bold = box->font();
    bold.setBold(true);
    // A caption 200 pixels wide in bold gives 200 * 5 / 4 + 96 = 346 pixels.
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(caption) * 5 / 4 + 96;
    // The spacer has no height and spans all columns of a new last row, so it sets a minimum width
    // without moving the other parts. Should the layout not be a grid, the cast gives null and the
    // box keeps its own width.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
    return box;
}

// Row n of the kind table lands at index n - 1 here; the entry AddDialogFilters puts in front
// makes the two numbers equal.
QStringList SelectLogFilters() {
    QStringList filters;
    for (int row = 1; row <= kDialogRows; ++row) {
        const std::string_view text = KindRow(row).FilterText;
        filters.append(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    }
    return filters;
}

std::unique_ptr<QFileDialog> MakeSelectLog(QWidget* owner, int row) {
    // No default extension: the open dialog only takes existing files, and
    // their names are used as chosen.
    const QStringList filters = AddDialogFilters();
    auto dialog = MakeFileDialog(owner, "Add files to the job list", filters, QString(), QFileDialog::AcceptOpen,
                                 QFileDialog::ExistingFiles);
    MakeFixedSize(*dialog);
    // A row outside the list falls back to the first filter, all supported files.
    dialog->selectNameFilter(filters.value(row, filters.first()));
    return dialog;
}

std::unique_ptr<QFileDialog> MakeSaveLST(QWidget* owner) {
    // AnyFile lets the user type the name of a file that does not exist yet.
    return MakeFileDialog(owner, "Save the job list as a project list", {"Project list files (*.lst)"}, "lst", QFileDialog::AcceptSave,
                          QFileDialog::AnyFile);
}

std::unique_ptr<QFileDialog> MakeSaveRes(QWidget* owner) {
    // The pane is saved as rich text, so the name says so.
    auto dialog = MakeFileDialog(owner, "Save the results", {"Rich text files (*.rtf)"}, "rtf",
                                 QFileDialog::AcceptSave, QFileDialog::AnyFile);
    MakeFixedSize(*dialog);
    return dialog;
}

std::unique_ptr<QFileDialog> MakeOpenACT(QWidget* owner) {
    auto dialog = MakeFileDialog(owner, "Choose the palette (.act) for the fonts", {"ACT palettes (*.act)"}, "act",
                                 QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
    MakeFixedSize(*dialog);
    return dialog;
}

std::unique_ptr<QFileDialog> MakeOpenTBF(QWidget* owner) {
    auto dialog = MakeFileDialog(owner, "Choose the game's font (.tbf) to measure the texts against",
                                 {"Sierra Fonts (*.tbf)"}, "tbf", QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
    MakeFixedSize(*dialog);
    return dialog;
}

TDirectoryDialog::TDirectoryDialog(QWidget* owner, const QString& start)
    : QFileDialog(owner, "Choose the working directory", start) {
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    // A public member, so the question can be answered without a box. The default captures this,
    // which makes the box a child of the dialog; the temporary box lives until exec() has
    // returned.
    ConfirmCreate = [this](const QString&) {
        return MakeMessageBox(this, QMessageBox::Question, "Confirm",
                              "The specified directory does not exist. Create it?",
                              QMessageBox::Yes | QMessageBox::No)
                   ->exec() == QMessageBox::Yes;
    };
}

// Decides whether OK may close the dialog. An existing path goes on to QFileDialog's own checks,
// while a missing one closes the dialog only after ConfirmCreate agrees. Nothing is created here.
void TDirectoryDialog::accept() {
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return;
    const QString path = files.first();
    const QFileInfo info(path);
    if (info.exists()) {
        // An existing directory is taken as it is; QFileDialog refuses a file.
        chosen_ = info.isDir() ? path : QString();
        QFileDialog::accept();
        return;
    }
    // Returning without calling a base accept() is what keeps the dialog open for another name.
    if (!ConfirmCreate(path)) return;
    chosen_ = path;
    // Past QFileDialog's own check, which refuses every missing directory.
    QDialog::accept();
}

std::string PathBytes(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Has no Windows-1252 fallback, unlike DisplayText, because the result is used to find the file or
// folder on disk and not just to be read.
QString PathText(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

bool TQtFormDialogs::SelectLog(int row, std::vector<std::string>* files, int* chosenRow) {
    auto dialog = MakeSelectLog(owner_, row);
    if (dialog->exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty()) return false;
    // Cleared only now, so a cancelled dialog leaves the caller's list alone.
    files->clear();
    for (const QString& f : chosen) files->push_back(PathBytes(f));
    // The chosen filter is found again by its text, and its index is the row: the filter of row 3
    // is at index 3. If it is not found, the row the dialog was opened with stands.
    const qsizetype index = AddDialogFilters().indexOf(dialog->selectedNameFilter());
    *chosenRow = index < 0 ? row : static_cast<int>(index);
    return true;
}

// The temporary dialog lives to the end of the full expression, so it outlasts the exec() inside
// ExecForOne.
bool TQtFormDialogs::SaveLST(std::string* path) { return ExecForOne(*MakeSaveLST(owner_), path); }
bool TQtFormDialogs::SaveRes(std::string* path) { return ExecForOne(*MakeSaveRes(owner_), path); }
bool TQtFormDialogs::OpenACT(std::string* path) {
    auto dialog = MakeOpenACT(owner_);
    // A palette offered (picked in a preview) is selected; otherwise the
    // dialog opens beside the file being processed.
    if (!path->empty())
        dialog->selectFile(PathText(*path));
    else if (!FileFolder.empty())
        dialog->setDirectory(PathText(FileFolder));
    return ExecForOne(*dialog, path);
}

bool TQtFormDialogs::OpenTBF(std::string* path) {
    auto dialog = MakeOpenTBF(owner_);
    // Only the folder is preset; unlike OpenACT, this ignores what *path holds on entry.
    if (!FileFolder.empty()) dialog->setDirectory(PathText(FileFolder));
    return ExecForOne(*dialog, path);
}

bool TQtFormDialogs::SelectDirectory(const std::string& start, std::string* chosen) {
    TDirectoryDialog dialog(owner_, PathText(start));
    // Read from Chosen(), which accept() has filled, and not from selectedFiles(). An empty value,
    // as for a path that is no directory, counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty()) return false;
    *chosen = PathBytes(dialog.Chosen());
    return true;
}

void TQtFormDialogs::ShowInformation(const QString& text, const QString& caption) {
    MakeMessageBox(owner_, QMessageBox::Information, caption, text, QMessageBox::Ok)->exec();
}

TEarlierWorkAnswer TQtFormDialogs::AskAboutEarlierWork(const QString& text) {
    auto box = MakeMessageBox(owner_, QMessageBox::Warning, "Earlier work in the working folder", text,
                              QMessageBox::NoButton);
    QPushButton* other = box->addButton("Keep them, choose another folder", QMessageBox::AcceptRole);
    QPushButton* replace = box->addButton("Replace", QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Enter then keeps the earlier work; replacing it takes a deliberate click.
    box->setDefaultButton(other);
    box->exec();
    // Buttons added with a text have no standard button value, so the pointers are compared while
    // the box still owns them. Anything but these two, including Esc or closing the box, means
    // Cancel.
    if (box->clickedButton() == other) return TEarlierWorkAnswer::OtherFolder;
    if (box->clickedButton() == replace) return TEarlierWorkAnswer::Replace;
    return TEarlierWorkAnswer::Cancel;
}

bool TQtFormDialogs::Ask(const QString& caption, const QString& text, const QString& yes) {
    auto box = MakeMessageBox(owner_, QMessageBox::Question, caption, text, QMessageBox::Cancel);
    QPushButton* take = box->addButton(yes, QMessageBox::AcceptRole);
    // Enter takes the yes button here, so the text must say plainly what will happen.
    box->setDefaultButton(take);
    box->exec();
    return box->clickedButton() == take;
}

void TQtFormDialogs::ShowError(const QString& text) {
    MakeMessageBox(owner_, QMessageBox::Critical, "Sorvane", text, QMessageBox::Ok)->exec();
}

void TQtFormDialogs::ShowAbout(const QString& text) { QMessageBox::about(owner_, "About Sorvane", text); }

}  // namespace sorvane::gui

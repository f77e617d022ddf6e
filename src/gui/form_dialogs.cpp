#include "gui/form_dialogs.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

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
            auto* dialog = static_cast<QDialog*>(watched);
            dialog->setSizeGripEnabled(false);
            dialog->setFixedSize(dialog->size());
        }
        return false;
    }
};

void MakeFixedSize(QDialog& dialog) {
    dialog.setSizeGripEnabled(false);
    dialog.installEventFilter(new TFixedSizeOnShow(&dialog));
}

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* owner, const QString& title, const QStringList& filters,
                                            const QString& suffix, QFileDialog::AcceptMode accept,
                                            QFileDialog::FileMode mode) {
    auto dialog = std::make_unique<QFileDialog>(owner, title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(accept);
    dialog->setFileMode(mode);
    dialog->setNameFilters(filters);
    dialog->setDefaultSuffix(suffix);
    // Asking before an overwrite is QFileDialog's default for save dialogs.
    return dialog;
}

bool ExecForOne(QFileDialog& dialog, std::string* path) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *path = PathBytes(dialog.selectedFiles().first());
    return true;
}

}  // namespace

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
    auto dialog = MakeFileDialog(owner, "Add files to the job list", SelectLogFilters(), QString(),
                                 QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
    MakeFixedSize(*dialog);
    dialog->selectNameFilter(SelectLogFilters().value(row - 1, SelectLogFilters().first()));
    return dialog;
}

std::unique_ptr<QFileDialog> MakeSaveLST(QWidget* owner) {
    return MakeFileDialog(owner, "Save the job list as a project list", {"Project list files (*.lst)"}, "lst", QFileDialog::AcceptSave,
                          QFileDialog::AnyFile);
}

std::unique_ptr<QFileDialog> MakeSaveRes(QWidget* owner) {
    auto dialog = MakeFileDialog(owner, "Save the results", {"Text files (*.txt)"}, "txt", QFileDialog::AcceptSave,
                                 QFileDialog::AnyFile);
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
    ConfirmCreate = [this](const QString&) {
        return QMessageBox::question(this, "Confirm", "The specified directory does not exist. Create it?",
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
}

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
    if (!ConfirmCreate(path)) return;
    chosen_ = path;
    // Past QFileDialog's own check, which refuses every missing directory.
    QDialog::accept();
}

std::string PathBytes(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString PathText(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

bool TQtFormDialogs::SelectLog(int row, std::vector<std::string>* files, int* chosenRow) {
    auto dialog = MakeSelectLog(owner_, row);
    if (dialog->exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty()) return false;
    files->clear();
    for (const QString& f : chosen) files->push_back(PathBytes(f));
    const qsizetype index = SelectLogFilters().indexOf(dialog->selectedNameFilter());
    *chosenRow = index < 0 ? row : static_cast<int>(index) + 1;
    return true;
}

bool TQtFormDialogs::SaveLST(std::string* path) { return ExecForOne(*MakeSaveLST(owner_), path); }
bool TQtFormDialogs::SaveRes(std::string* path) { return ExecForOne(*MakeSaveRes(owner_), path); }
bool TQtFormDialogs::OpenACT(std::string* path) {
    const std::unique_ptr<QFileDialog> dialog = MakeOpenACT(owner_);
    if (!path->empty()) dialog->selectFile(PathText(*path));
    return ExecForOne(*dialog, path);
}
bool TQtFormDialogs::OpenTBF(std::string* path) { return ExecForOne(*MakeOpenTBF(owner_), path); }

bool TQtFormDialogs::SelectDirectory(const std::string& start, std::string* chosen) {
    TDirectoryDialog dialog(owner_, PathText(start));
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty()) return false;
    *chosen = PathBytes(dialog.Chosen());
    return true;
}

void TQtFormDialogs::ShowInformation(const QString& text, const QString& caption) {
    QMessageBox::information(owner_, caption, text, QMessageBox::Ok);
}

TEarlierWorkAnswer TQtFormDialogs::AskAboutEarlierWork(const QString& text) {
    QMessageBox box(QMessageBox::Warning, "Earlier work in the working folder", text, QMessageBox::NoButton, owner_);
    QPushButton* other = box.addButton("Keep them, choose another folder", QMessageBox::AcceptRole);
    QPushButton* replace = box.addButton("Replace", QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(other);
    box.exec();
    if (box.clickedButton() == other) return TEarlierWorkAnswer::OtherFolder;
    if (box.clickedButton() == replace) return TEarlierWorkAnswer::Replace;
    return TEarlierWorkAnswer::Cancel;
}

void TQtFormDialogs::ShowError(const QString& text) {
    QMessageBox::critical(owner_, "Sorvane", text, QMessageBox::Ok);
}

void TQtFormDialogs::ShowAbout(const QString& text) { QMessageBox::about(owner_, "About Sorvane", text); }

}  // namespace sorvane::gui

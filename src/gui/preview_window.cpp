/*
 * Opens a window that shows one file in the view made for its kind. The constructor looks the kind
 * up in kPreviews and calls the entry's factory, and the view it makes reads the file while being
 * built. It ends with either content_ set or error_ filled, and in the second case a label with
 * the message takes the view's place. Placing the window waits for the first show event.
 */
#include "gui/preview_window.h"

#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/format_table.h"
#include "formats/lev.h"
#include "formats/log_formats.h"
#include "formats/tbb.h"
#include "formats/tbf.h"
#include "formats/tbv.h"
#include "gui/display_text.h"
#include "gui/preview_frames.h"
#include "gui/preview_image.h"
#include "gui/preview_tables.h"
#include "gui/preview_texts.h"
#include "platform/fs.h"

namespace sorvane::gui {

namespace {

// Makes the view of one file of a kind.
struct TPickers {
    TPickAct Act;   // a palette
    TPickAct Font;  // a font to measure texts with
};
using TPreviewFactory = QWidget* (*)(const std::string& path, TPickers pickers, QWidget* parent);

// Ties a format to the function that builds its view. Format is not owned, and MakeContent reads
// only its Kind.
struct TPreviewEntry {
    const TFormat* Format;
    TPreviewFactory Make;
};

// These factories give the different view constructors one signature, so that kPreviews can hold
// them as plain function pointers. A factory leaves the pickers unnamed when its view asks for no
// file.
QWidget* FramePreview(const std::string& path, TPickers, QWidget* parent) { return new TFramePreview(path, parent); }
QWidget* FontPreview(const std::string& path, TPickers pickers, QWidget* parent) {
    return new TFontPreview(path, std::move(pickers.Act), parent);
}
QWidget* LevelPreview(const std::string& path, TPickers pickers, QWidget* parent) {
    return new TLevelPreview(path, std::move(pickers.Font), parent);
}
QWidget* PackagePreview(const std::string& path, TPickers, QWidget* parent) { return new TPackagePreview(path, parent); }
QWidget* LogPreview(const std::string& path, TPickers, QWidget* parent) { return new TLogPreview(path, false, parent); }
// The same view as for a single log; the flag makes it read the path as a list of logs.
QWidget* ListPreview(const std::string& path, TPickers, QWidget* parent) { return new TLogPreview(path, true, parent); }

// The preview of each kind that has one: one line per kind.
const TPreviewEntry kPreviews[] = {
    {&kTbbFormat, FramePreview},
    {&kTbfFormat, FontPreview},
    {&kLevFormat, LevelPreview},
    {&kTbvFormat, PackagePreview},
    {&kResultLogFormat, LogPreview},
    {&kProjectListFormat, ListPreview},
};

QString KindName(TJobKind kind) { return QString::fromStdString(KindSingular(kind)); }

// Returns a view owned by parent, or nullptr when no entry has this kind. Exceptions from the
// view's constructor pass through. The pickers are moved only in the iteration that returns, so
// they are never used after the move.
QWidget* MakeContent(const std::string& path, TJobKind kind, TPickers pickers, QWidget* parent) {
    for (const TPreviewEntry& entry : kPreviews)
        if (entry.Format->Kind == kind) return entry.Make(path, std::move(pickers), parent);
    return nullptr;
}

}  // namespace

TPreviewWindow::TPreviewWindow(const std::string& path, TJobKind kind, TPickAct pickAct, QWidget* parent,
                               TPickAct pickFont)
    : QWidget(parent, Qt::Window) {
    setObjectName("Preview");
    // Closing the window deletes it, so it must be created with new, and a pointer to it is
    // invalid after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // One arg call fills both places, so a file name that contains "%2" is shown as it is.
    setWindowTitle(QString("Preview of %1 (%2)").arg(DisplayText(fs::FileNamePart(path)), KindName(kind)));
    resize(860, 660);
    // A read-only window closes as a viewer does, wherever its focus is.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
        // Another window's shortcut for the same keys must not leave this one open.
        connect(shortcut, &QShortcut::activatedAmbiguously, this, &QWidget::close);
    }

    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(DisplayText(path), this);
    where->setObjectName("PreviewPath");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
    try {
        // If the view's constructor throws, content_ stays nullptr, and the partly built widget
        // removes itself from this window as its QWidget base is destroyed.
        content_ = MakeContent(path, kind, {std::move(pickAct), std::move(pickFont)}, this);
        if (!content_) error_ = "There is no preview for files of this kind.";
        // The cast gives nullptr for other views and for a missing one, so only a font preview is
        // connected.
        if (auto* font = qobject_cast<TFontPreview*>(content_))
            connect(font, &TFontPreview::PalettePicked, this, &TPreviewWindow::PalettePicked);
    } catch (const std::exception& e) {
        error_ = ErrorText(e);
    }
    if (content_) {
        layout->addWidget(content_, 1);
        return;
    }
    auto* error = new QLabel(QString("This %1 cannot be shown:\n\n%2").arg(KindName(kind), error_), this);
    error->setObjectName("PreviewError");
    error->setWordWrap(true);
    error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(error, 1);
}

void TPreviewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Over the owner's middle the first time, not wherever the window system
    // puts new windows; moved by the user, it stays where they put it.
    if (placed_ || !parentWidget()) return;
    // Set before the move, so that later show events, such as after minimizing, leave the position
    // alone.
    placed_ = true;
    // The parent may be a widget inside a window, so its top-level window is used. Frame geometry
    // includes the title bar and borders and is in screen coordinates.
    const QRect owner = parentWidget()->window()->frameGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(owner.center());
    // For a window, move() places the corner of the frame, so the frame's rectangle is the right
    // one to pass.
    move(frame.topLeft());
}

}  // namespace sorvane::gui

#include "gui/preview_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "gui/display_text.h"
#include "gui/preview_frames.h"
#include "gui/preview_image.h"
#include "gui/preview_tables.h"
#include "platform/fs.h"

namespace sorvane::gui {

namespace {

QString KindName(TJobKind kind) {
    switch (kind) {
    case jkTBB: return "frame bitmap";
    case jkTBF: return "font";
    case jkTBV: return "package";
    case jkLog: return "result log";
    case jkList: return "project list";
    default: return "file";
    }
}

QWidget* MakeContent(const std::string& path, TJobKind kind, TPickAct pickAct, QWidget* parent) {
    switch (kind) {
    case jkTBB: return new TFramePreview(path, parent);
    case jkTBF: return new TFontPreview(path, std::move(pickAct), parent);
    case jkTBV: return new TPackagePreview(path, parent);
    case jkLog:
    case jkList: return new TLogPreview(path, kind, parent);
    default: return nullptr;
    }
}

}  // namespace

TPreviewWindow::TPreviewWindow(const std::string& path, TJobKind kind, TPickAct pickAct, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName("Preview");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString("Preview of %1 (%2)").arg(DisplayText(fs::FileNamePart(path)), KindName(kind)));
    resize(760, 520);

    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(DisplayText(path), this);
    where->setObjectName("PreviewPath");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
    try {
        content_ = MakeContent(path, kind, std::move(pickAct), this);
        if (!content_) error_ = "There is no preview for files of this kind.";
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

}  // namespace sorvane::gui

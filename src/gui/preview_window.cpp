#include "gui/preview_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/format_table.h"
#include "formats/log_formats.h"
#include "formats/tbb.h"
#include "formats/tbf.h"
#include "formats/tbv.h"
#include "gui/display_text.h"
#include "gui/preview_frames.h"
#include "gui/preview_image.h"
#include "gui/preview_tables.h"
#include "platform/fs.h"

namespace sorvane::gui {

namespace {

// Makes the view of one file of a kind.
using TPreviewFactory = QWidget* (*)(const std::string& path, TPickAct pickAct, QWidget* parent);

struct TPreviewEntry {
    const TFormat* Format;
    TPreviewFactory Make;
};

QWidget* FramePreview(const std::string& path, TPickAct, QWidget* parent) { return new TFramePreview(path, parent); }
QWidget* FontPreview(const std::string& path, TPickAct pickAct, QWidget* parent) {
    return new TFontPreview(path, std::move(pickAct), parent);
}
QWidget* PackagePreview(const std::string& path, TPickAct, QWidget* parent) { return new TPackagePreview(path, parent); }
QWidget* LogPreview(const std::string& path, TPickAct, QWidget* parent) { return new TLogPreview(path, false, parent); }
QWidget* ListPreview(const std::string& path, TPickAct, QWidget* parent) { return new TLogPreview(path, true, parent); }

// The preview of each kind that has one: one line per kind.
const TPreviewEntry kPreviews[] = {
    {&kTbbFormat, FramePreview},
    {&kTbfFormat, FontPreview},
    {&kTbvFormat, PackagePreview},
    {&kResultLogFormat, LogPreview},
    {&kProjectListFormat, ListPreview},
};

QString KindName(TJobKind kind) { return QString::fromStdString(KindSingular(kind)); }

QWidget* MakeContent(const std::string& path, TJobKind kind, TPickAct pickAct, QWidget* parent) {
    for (const TPreviewEntry& entry : kPreviews)
        if (entry.Format->Kind == kind) return entry.Make(path, std::move(pickAct), parent);
    return nullptr;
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

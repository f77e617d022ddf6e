#include "gui/preview_frames.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include "gui/display_text.h"
#include "gui/icon_grid.h"
#include "gui/preview_image.h"
#include "platform/error.h"

namespace sorvane::gui {

namespace {

// Span images unpacking to more than this are not decoded for a preview.
constexpr std::uint64_t kMaxPreviewUnpacked = 64u << 20;

std::unique_ptr<TFileStream> OpenRead(const std::string& path) {
    return std::make_unique<TFileStream>(path, TFileStream::Mode::Read);
}

}  // namespace

TFrameModel::TFrameModel(const std::string& path, QObject* parent)
    : QAbstractListModel(parent), file_(OpenRead(path)), reader_(*file_, path), thumbs_(4000), frameErrors_(4000) {
    palette_ = &reader_.ReadPalette();
}

int TFrameModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(reader_.FrameCount());
}

QString TFrameModel::FormatText() const {
    return QString("pixel code %1 (%2), %3")
        .arg(reader_.Format().Code)
        .arg(QString::fromStdString(tbb::FormatName(reader_.Format().PixelFormat)))
        .arg(reader_.IsInf() ? "INF" : "CPL");
}

QString TFrameModel::Summary() const {
    return QString("%1 frames, %2").arg(reader_.FrameCount()).arg(FormatText());
}

const tbb::TRecordHead* TFrameModel::Head(int row, QString* error) const {
    const auto i = static_cast<std::size_t>(row);
    while (heads_.size() <= i && !walkError_) {
        try {
            heads_.push_back(reader_.Record(static_cast<std::uint32_t>(heads_.size())));
        } catch (const std::exception& e) {
            walkError_ = ErrorText(e);
        }
    }
    if (i < heads_.size()) return &heads_[i];
    *error = *walkError_;
    return nullptr;
}

QString TFrameModel::Describe(int row) const {
    QString error;
    const tbb::TRecordHead* head = Head(row, &error);
    if (!head) return QString("Frame %1: %2").arg(row).arg(error);
    return QString("Frame %1: %2 x %3, %4").arg(row).arg(head->width).arg(head->height).arg(FormatText());
}

QImage TFrameModel::Frame(int row, QString* error) const {
    const tbb::TRecordHead* head = Head(row, error);
    if (!head) return {};
    if (std::uint64_t{head->width} * head->height > kMaxPreviewPixels ||
        (!reader_.IsInf() && head->unpackedSize > kMaxPreviewUnpacked)) {
        *error = "too large to preview";
        return {};
    }
    try {
        ++decoded_;
        const tbb::TDecodedFrame& frame = reader_.DecodeFrame(static_cast<std::uint32_t>(row));
        if (frame.empty) {
            *error = "empty";
            return {};
        }
        if (std::uint64_t{frame.width} * frame.height > kMaxPreviewPixels) {
            *error = "too large to preview";
            return {};
        }
        return ToQImage(tbb::FrameImage(frame, reader_.Format(), *palette_));
    } catch (const std::exception& e) {
        *error = ErrorText(e);
        return {};
    }
}

QVariant TFrameModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole: {
        QString error;
        const tbb::TRecordHead* head = Head(row, &error);
        if (!head) return QString("%1: damaged").arg(row);
        if (const QString* frameError = frameErrors_.object(row)) return QString("%1: %2").arg(row).arg(*frameError);
        return QString("%1: %2x%3").arg(row).arg(head->width).arg(head->height);
    }
    case Qt::ToolTipRole:
        return Describe(row);
    case Qt::DecorationRole: {
        if (const QImage* thumb = thumbs_.object(row)) return *thumb;
        QString error;
        QImage image = Frame(row, &error);
        if (image.isNull()) frameErrors_.insert(row, new QString(error));
        auto* thumb = new QImage(Thumbnail(image, kThumbSide));
        thumbs_.insert(row, thumb);
        return *thumb;
    }
    default:
        return {};
    }
}

TFramePreview::TFramePreview(const std::string& path, QWidget* parent) : QWidget(parent) {
    model_ = new TFrameModel(path, this);

    auto* summary = new QLabel(model_->Summary(), this);
    summary->setObjectName("FrameSummary");

    // Only the frames scrolled into view are decoded (the grid's cells are uniform).
    grid_ = NewIconGrid(this, "FrameGrid", QSize(TFrameModel::kThumbSide, TFrameModel::kThumbSide),
                        QSize(TFrameModel::kThumbSide + 36, TFrameModel::kThumbSide + 26));
    grid_->setWordWrap(true);
    grid_->setModel(model_);
    // A click or the arrow keys: the current frame is the one shown whole.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (index.isValid()) ShowFrame(index.row());
    });

    info_ = new QLabel("Click a frame to see it whole.", this);
    info_->setObjectName("FrameInfo");
    info_->setWordWrap(true);
    zoom_ = new QSpinBox(this);
    zoom_->setObjectName("FrameZoom");
    zoom_->setRange(1, 8);
    zoom_->setSuffix("x");
    zoom_->setValue(2);
    zoom_->setToolTip("Zoom (1x to 8x)");
    connect(zoom_, &QSpinBox::valueChanged, this, [this] { ShowZoomed(); });
    zoomed_ = new QLabel(this);
    zoomed_->setObjectName("FrameImage");
    zoomed_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(zoomed_);
    scroll->setWidgetResizable(true);

    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(new QLabel("Zoom:", this));
    zoomRow->addWidget(zoom_);
    zoomRow->addStretch();
    auto* side = new QWidget(this);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(info_);
    sideLayout->addLayout(zoomRow);
    sideLayout->addWidget(scroll, 1);

    auto* split = new QSplitter(this);
    split->addWidget(grid_);
    split->addWidget(side);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(split, 1);
}

void TFramePreview::ShowFrame(int row) {
    QString error;
    frame_ = model_->Frame(row, &error);
    info_->setText(frame_.isNull() ? QString("Frame %1: %2").arg(row).arg(error) : model_->Describe(row));
    ShowZoomed();
}

void TFramePreview::ShowZoomed() {
    if (frame_.isNull()) {
        zoomed_->clear();
        return;
    }
    // A big frame is zoomed only as far as a sane pixmap allows.
    const int side = std::max(frame_.width(), frame_.height());
    const int z = std::max(1, std::min(zoom_->value(), 8192 / std::max(side, 1)));
    zoomed_->setPixmap(QPixmap::fromImage(frame_.scaled(frame_.width() * z, frame_.height() * z)));
}

}  // namespace sorvane::gui

/*
 * Shows the frames of a bitmap file as a grid of thumbnails, with one frame enlarged beside it.
 * The model walks the frame records in order as far as the row asked for and keeps what it read;
 * pixels are decoded only when a thumbnail or a chosen frame needs them, and thumbnails go into a
 * bounded cache. Choosing a frame decodes it in full, with its span shape for CPL files, and
 * stores both in the widget, so the zoom box and the shape check box only repaint. A frame that
 * cannot be decoded yields a null image and a text to show.
 */
#include "gui/preview_frames.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include "gui/display_text.h"
#include "gui/icon_grid.h"
#include "gui/preview_image.h"
#include "imaging/spans.h"
#include "platform/error.h"

namespace sorvane::gui {

namespace {

// Span images unpacking to more than this are not decoded for a preview.
constexpr std::uint64_t kMaxPreviewUnpacked = 64u << 20;

// Width and height sit in the first 20 bytes of a span image.
constexpr std::uint64_t kSpanSizeBytes = 20;

std::unique_ptr<TFileStream> OpenRead(const std::string& path) {
    return std::make_unique<TFileStream>(path, TFileStream::Mode::Read);
}

// Pixels outside a CPL frame's spans are drawn as this checker: the game
// keeps nothing there, whatever colour an editor paints.
QBrush OutsideBrush() {
    // Squares of 4 pixels: (5, 1) gives 1 + 0, odd and dark; (5, 5) gives 1 + 1, even and light.
    QImage tile(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) tile.setPixel(x, y, ((x / 4 + y / 4) % 2) ? kOutsideDark : kOutsideLight);
    return QBrush(tile);
}

QString Plural(std::uint64_t n, const char* one, const char* many) {
    return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
}

}  // namespace

// Both caches hold at most 4000 rows at the default cost of 1 each and drop the least recently
// used, so memory stays bounded in a long file; a dropped thumbnail is decoded again when next
// shown.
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

// Records are read in sequence and kept in heads_: asking for row 5 with two known reads 2, 3, 4
// and 5. The first failure is remembered and ends the walk for good, while rows before it stay
// usable. row must not be negative. The pointer refers into a vector, so a later call for a higher
// row may invalidate it; another call for the same row does not.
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

TFrameModel::TBmpSize TFrameModel::BmpSize(int row, QString* error) const {
    const tbb::TRecordHead* head = Head(row, error);
    // An empty frame (unpacked size 0) gives none without setting *error, unlike a damaged one.
    if (!head || head->unpackedSize == 0) return {};
    if (reader_.IsInf()) {
        const std::uint32_t width = tbb::RoundedWidth(head->width, reader_.Format());
        return {width == 0 || head->height == 0, width, head->height};
    }
    // Only sizes read without error are kept; a frame that fails is tried again at each call.
    if (const auto known = spanSizes_.find(row); known != spanSizes_.end()) return known->second;
    // Only the span image's header is decoded, not its pixels.
    TBmpSize size;
    try {
        std::vector<std::uint8_t> compressed, start;
        const std::uint64_t wanted = std::min<std::uint64_t>(head->unpackedSize, kSpanSizeBytes);
        tbb::DecodeRecord(reader_.File(), *head, compressed, start, wanted, static_cast<std::uint32_t>(row),
                          reader_.Name());
        start.resize(static_cast<std::size_t>(wanted), 0);  // bytes the stream does not produce are zero
        tbb::SpanImageSize(start, static_cast<std::uint32_t>(row), reader_.Name(), size.width, size.height);
        size.none = size.width == 0 || size.height == 0;
    } catch (const std::exception& e) {
        *error = ErrorText(e);
        return {};
    }
    spanSizes_[row] = size;
    return size;
}

QString TFrameModel::SizeText(const tbb::TRecordHead& head, const TBmpSize& bmp, const QString& times) const {
    const QString own = QString("%1%2%3").arg(head.width).arg(times).arg(head.height);
    if (bmp.none || (bmp.width == head.width && bmp.height == head.height)) return own;
    return QString("%1 (BMP %2%3%4)").arg(own).arg(bmp.width).arg(times).arg(bmp.height);
}

QString TFrameModel::Describe(int row) const {
    QString error;
    const tbb::TRecordHead* head = Head(row, &error);
    if (!head) return QString("Frame %1: %2").arg(row).arg(error);
    // head stays valid across this call, since the same row is already in heads_. error is still
    // empty here, so text found in it afterwards is BmpSize's.
    const TBmpSize bmp = BmpSize(row, &error);
    QString text = QString("Frame %1: %2, %3").arg(row).arg(SizeText(*head, bmp, " x ")).arg(FormatText());
    if (!error.isEmpty()) text += "\n" + error;
    return text;
}

QImage TFrameModel::Frame(int row, QString* error) const {
    const tbb::TRecordHead* head = Head(row, error);
    if (!head) return {};
    // The sizes the record claims are tested before decoding spends memory on them. For CPL the
    // unpacked size is tested too, as it is a field of its own beside width and height.
    if (std::uint64_t{head->width} * head->height > kMaxPreviewPixels ||
        (!reader_.IsInf() && head->unpackedSize > kMaxPreviewUnpacked)) {
        *error = "too large to preview";
        return {};
    }
    try {
        // Counted before the attempt, so a decode that throws counts too, while a frame refused
        // above does not.
        ++decoded_;
        const tbb::TDecodedFrame& frame = reader_.DecodeFrame(static_cast<std::uint32_t>(row));
        if (frame.empty) {
            *error = "empty";
            return {};
        }
        // Checked again because the decoded size can differ from the record's, as with a span
        // image wider than its record says.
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

QImage TFrameModel::Shape(int row, QString* error) const {
    if (reader_.IsInf()) return {};
    const tbb::TRecordHead* head = Head(row, error);
    if (!head || head->unpackedSize == 0) return {};
    if (head->unpackedSize > kMaxPreviewUnpacked) {
        *error = "too large to preview";
        return {};
    }
    try {
        const auto frame = static_cast<std::uint32_t>(row);
        std::vector<std::uint8_t> spans = reader_.Unpack(*head, frame);
        std::uint32_t width = 0, height = 0;
        tbb::SpanImageSize(spans, frame, reader_.Name(), width, height);
        // ExpandSpans reports the sides in 16 bits, hence the 0xFFFF limit. *error stays unset
        // here, so the frame is shown without a shape and without a message.
        if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
            std::uint64_t{width} * height > kMaxPreviewPixels)
            return {};
        // Every span pixel set to 0xFFFF, then expanded: covered pixels are
        // the only ones not 0.
        TImage full(TPixelFormat::pf15bit, static_cast<int>(width), static_cast<int>(height));
        for (int y = 0; y < full.Height(); ++y) std::fill_n(full.Row(y), full.RowBytes(), std::uint8_t{0xFF});
        // cover is both input and output: StoreSpans puts the all-ones pixels of full into its
        // spans, then ExpandSpans turns it into a plain raster. The order matters, since the spans
        // are gone after expanding.
        TMemoryStream cover{std::move(spans)};
        std::uint16_t w = 0, h = 0;
        tbb::InFrame(reader_.Name(), frame, [&] {
            StoreSpans(cover, full);
            ExpandSpans(cover, w, h);
        });
        const std::vector<std::uint8_t>& raster = cover.Bytes();
        QImage shape(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) {
            uchar* line = shape.scanLine(y);
            for (int x = 0; x < w; ++x) {
                // Two bytes per pixel with no padding between rows: at w = 16, pixel (3, 2) starts
                // at (2 * 16 + 3) * 2 = 70. Either byte being nonzero marks it as covered.
                const std::size_t at = (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 2;
                line[x] = (raster[at] | raster[at + 1]) ? 255 : 0;
            }
        }
        return shape;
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
        // Filled when the thumbnail was tried, so before that the label shows the size even for a
        // frame that will not decode.
        if (const QString* frameError = frameErrors_.object(row)) return QString("%1: %2").arg(row).arg(*frameError);
        // The BMP's size on a line of its own, where it differs.
        QString sizeError;
        // Turns "13x9 (BMP 16x9)" into two lines, "13x9" and "BMP 16x9".
        return QString("%1: %2").arg(row).arg(SizeText(*head, BmpSize(row, &sizeError), "x").replace(" (", "\n").remove(')'));
    }
    case Qt::ToolTipRole:
        return Describe(row);
    case Qt::DecorationRole: {
        if (const QImage* thumb = thumbs_.object(row)) return *thumb;
        QString error;
        QImage image = Frame(row, &error);
        // A failed frame also gets a thumbnail, the plain grey square made from a null image, so
        // it is not decoded again at every repaint.
        if (image.isNull()) frameErrors_.insert(row, new QString(error));
        auto* thumb = new QImage(Thumbnail(image, kThumbSide));
        // The cache owns thumb from here. It can still be read below because insert deletes an
        // object at once only if its cost, here 1, exceeds the cache's limit.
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
                        QSize(TFrameModel::kThumbSide + 36, TFrameModel::kThumbSide + 40));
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
    // Connected after setValue, and the check box after setChecked: those calls would otherwise
    // emit and run ShowZoomed while zoomed_ is still null.
    connect(zoom_, &QSpinBox::valueChanged, this, [this] { ShowZoomed(); });
    showShape_ = new QCheckBox("Span shape", this);
    showShape_->setObjectName("FrameShape");
    showShape_->setToolTip("Check the pixels that no span keeps: the game stores nothing there");
    showShape_->setChecked(true);
    showShape_->setVisible(!model_->IsInf());
    connect(showShape_, &QCheckBox::toggled, this, [this] { ShowZoomed(); });
    zoomed_ = new QLabel(this);
    zoomed_->setObjectName("FrameImage");
    zoomed_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("FrameZoomPane");
    scroll->setWidget(zoomed_);
    scroll->setWidgetResizable(true);

    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(new QLabel("Zoom:", this));
    zoomRow->addWidget(zoom_);
    zoomRow->addWidget(showShape_);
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
    // The zoom pane takes most of what the window grows by.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    // Not the side's text width: a long frame line would squeeze the grid.
    split->setSizes({340, 480});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(split, 1);
}

void TFramePreview::ShowFrame(int row) {
    QString error;
    frame_ = model_->Frame(row, &error);
    // Cleared before the early return, so that the last frame's shape does not outlive its frame.
    shape_ = {};
    if (frame_.isNull()) {
        info_->setText(QString("Frame %1: %2").arg(row).arg(error));
        ShowZoomed();
        return;
    }
    QString text = model_->Describe(row);
    const TFrameModel::TBmpSize bmp = model_->BmpSize(row, &error);
    if (!bmp.none) text += QString("\nEdit it as a BMP of %1 x %2 pixels.").arg(bmp.width).arg(bmp.height);
    QString shapeError;
    shape_ = model_->Shape(row, &shapeError);
    // ShowZoomed lays the shape over the frame pixel by pixel, so one of another size is dropped.
    if (shape_.size() != frame_.size()) shape_ = {};
    if (!shape_.isNull()) {
        std::uint64_t kept = 0;
        for (int y = 0; y < shape_.height(); ++y) {
            const uchar* line = shape_.constScanLine(y);
            kept += static_cast<std::uint64_t>(std::count(line, line + shape_.width(), uchar{255}));
        }
        const std::uint64_t all = std::uint64_t(shape_.width()) * std::uint64_t(shape_.height());
        text += QString("\nIts spans keep %1 of %2; the game stores nothing in the checked ones.")
                    .arg(kept)
                    .arg(Plural(all, "pixel", "pixels"));
    } else if (!shapeError.isEmpty()) {
        text += "\nSpan shape: " + shapeError;
    }
    info_->setText(text);
    ShowZoomed();
}

void TFramePreview::ShowZoomed() {
    if (frame_.isNull()) {
        zoomed_->clear();
        return;
    }
    // A big frame is zoomed only as far as a sane pixmap allows.
    const int side = std::max(frame_.width(), frame_.height());
    // At zoom 8 a frame with a longer side of 3000 gets 8192 / 3000 = 2; over 8192 the quotient is
    // 0 and the outer max restores 1.
    const int z = std::max(1, std::min(zoom_->value(), 8192 / std::max(side, 1)));
    QImage shown = frame_.scaled(frame_.width() * z, frame_.height() * z).convertToFormat(QImage::Format_RGB32);
    if (!shape_.isNull() && showShape_->isChecked()) {
        // The painter's block ends before shown is turned into a pixmap, so the drawing is
        // finished by then.
        QPainter painter(&shown);
        const QBrush outside = OutsideBrush();
        // Runs of uncovered pixels, row by row.
        for (int y = 0; y < shape_.height(); ++y) {
            const uchar* line = shape_.constScanLine(y);
            for (int x = 0; x < shape_.width();) {
                if (line[x]) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < shape_.width() && !line[x]) ++x;
                // Columns 3 to 6 of row 5 at zoom 2 give start 3, x 7 and the rectangle (6, 10, 8,
                // 2). The brush is not scaled, so its squares stay 4 pixels wide in the zoomed
                // picture.
                painter.fillRect(start * z, y * z, (x - start) * z, z, outside);
            }
        }
    }
    zoomed_->setPixmap(QPixmap::fromImage(shown));
}

}  // namespace sorvane::gui

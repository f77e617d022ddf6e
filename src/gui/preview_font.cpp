/*
 * Shows a font file's glyphs in a grid and one of them enlarged, in greys or in the colours of a
 * palette file. The model reads glyphs on demand from a file it keeps open and turns each into a
 * cell image, from which the grid's icons, the error lines of the tooltips and the enlarged view
 * are made. Choosing a glyph stores its code in the widget and redraws the texts and the enlarged
 * picture. Loading a palette hands it to the model, which resets the grid, and then redraws the
 * stored glyph.
 */
#include "gui/preview_font.h"

#include <algorithm>
#include <stdexcept>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/display_text.h"
#include "gui/icon_grid.h"
#include "gui/preview_image.h"
#include "imaging/palette.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text_format.h"

namespace sorvane::gui {

namespace {

// Cells larger than this are clipped: a damaged record may claim any size.
constexpr int kMaxCellSide = 256;
// An ACT file is 768 bytes (some carry a few more); anything far larger is not one.
constexpr std::uint64_t kMaxActBytes = 4096;

}  // namespace

// reader_ works on *file_, so the stream must exist first and go last; the order of the two
// members in the class ensures both.
TGlyphModel::TGlyphModel(const std::string& path, QObject* parent)
    : QAbstractListModel(parent),
      file_(std::make_unique<TFileStream>(path, TFileStream::Mode::Read)),
      reader_(*file_, path) {}

int TGlyphModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(tbf::kGlyphCount);
}

// data() builds icons afresh from the palette at each call, so the reset alone makes the views
// fetch recoloured ones. It also clears the grid's current item.
void TGlyphModel::SetPalette(std::optional<TPalette> palette) {
    beginResetModel();
    palette_ = std::move(palette);
    endResetModel();
}

// A value past the end of a short palette falls through to grey. Greys step by 64: 0, 1, 2 and 3
// give 255, 191, 127 and 63, and from 4 up the min holds the result at 0, black.
TColor TGlyphModel::Colour(std::uint8_t value) const {
    if (palette_ && value < palette_->size()) return (*palette_)[value];
    // Greys: 0 (the background) white, higher values darker.
    const auto grey = static_cast<std::uint8_t>(255 - std::min(255, value * 64));
    return {grey, grey, grey};
}

QImage TGlyphModel::Cell(int code, QString* error) const {
    const tbf::TGlyphRecord& g = reader_.Glyph(code);
    // The cell grows to hold an image that sticks out of it: CellWidth 10 with XOffset 3 and Width
    // 9 gives 12. The lower bound 1 keeps an empty glyph from yielding a null image, which callers
    // take for an error.
    const int cellW = std::clamp(std::max<int>(g.CellWidth, g.XOffset + g.Width), 1, kMaxCellSide);
    const int cellH = std::clamp(std::max<int>(g.CellHeight, g.YOffset + g.Height), 1, kMaxCellSide);
    QImage cell(cellW, cellH, QImage::Format_RGB32);
    const TColor back = Colour(0);
    cell.fill(qRgb(back.r, back.g, back.b));
    // The product is taken in 64 bits so that it does not wrap, and tested before ReadImage so
    // that a huge claim is refused before its pixels are read.
    if (std::uint64_t{g.Width} * g.Height > kMaxPreviewPixels) {
        *error = "too large to preview";
        return {};
    }
    try {
        const std::vector<std::uint8_t>& pixels = reader_.ReadImage(code);
        // Pixels are one byte each, in rows of Width bytes. The bounds on cellW and cellH matter
        // when the clamp made the cell smaller than the image: with XOffset 10 and Width 300,
        // columns from x = 246 on are dropped.
        for (int y = 0; y < g.Height && g.YOffset + y < cellH; ++y)
            for (int x = 0; x < g.Width && g.XOffset + x < cellW; ++x) {
                const TColor c = Colour(pixels[static_cast<std::size_t>(y) * g.Width + static_cast<std::size_t>(x)]);
                cell.setPixel(g.XOffset + x, g.YOffset + y, qRgb(c.r, c.g, c.b));
            }
    } catch (const std::exception& e) {
        *error = ErrorText(e);
        return {};
    }
    return cell;
}

QString TGlyphModel::Hex(int code) { return QString("%1").arg(code, 2, 16, QChar('0')).toUpper(); }

QString TGlyphModel::Character(int code) {
    const char32_t cp = path::CodePointOf1252(static_cast<unsigned char>(code));
    // Controls, and the five bytes Windows-1252 leaves without a character.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return {};
    return QString::fromUcs4(&cp, 1);
}

QString TGlyphModel::Label(int code) {
    switch (code) {
    case 0x20:
        return Hex(code) + " space";
    case 0xA0:
        return Hex(code) + " nbsp";
    case 0xAD:
        return Hex(code) + " shy";
    default: {
        const QString c = Character(code);
        return c.isEmpty() ? Hex(code) : Hex(code) + " " + c;
    }
    }
}

QString TGlyphModel::Describe(int code) const {
    const tbf::TGlyphRecord& g = reader_.Glyph(code);
    QString text = QString("Glyph %1: XOffset %2, YOffset %3, Width %4, Height %5, CellWidth %6, CellHeight %7")
                       .arg(code)
                       .arg(g.XOffset)
                       .arg(g.YOffset)
                       .arg(g.Width)
                       .arg(g.Height)
                       .arg(g.CellWidth)
                       .arg(g.CellHeight);
    // The cell is built only to learn whether it can be; the image is thrown away.
    QString error;
    if (Cell(code, &error).isNull()) text += "\n" + error;
    return text;
}

QVariant TGlyphModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int code = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return Label(code);
    case Qt::ToolTipRole:
        return Describe(code);
    case Qt::DecorationRole: {
        QString error;
        const QImage cell = Cell(code, &error);
        if (cell.isNull()) {
            QImage mark(kCellSide, kCellSide, QImage::Format_RGB32);
            mark.fill(Qt::red);
            return mark;
        }
        return Thumbnail(cell, kCellSide);
    }
    default:
        return {};
    }
}

TFontPreview::TFontPreview(const std::string& path, TPickAct pickAct, QWidget* parent)
    : QWidget(parent), pickAct_(std::move(pickAct)) {
    // Comes first because the font's name is taken from its layout; an exception from opening or
    // reading the file leaves the constructor here.
    model_ = new TGlyphModel(path, this);

    auto* name = new QLabel(QString("Font \"%1\"").arg(DisplayText(model_->Layout().FontName)), this);
    name->setObjectName("FontName");
    auto* choose = new QPushButton("Palette (.act)...", this);
    choose->setObjectName("ChoosePalette");
    choose->setToolTip("Draw the glyphs in the colours of an ACT palette");
    connect(choose, &QPushButton::clicked, this, &TFontPreview::PickPalette);
    paletteName_ = new QLabel("Greys (no palette chosen)", this);
    paletteName_->setObjectName("PaletteName");

    grid_ = NewIconGrid(this, "GlyphGrid", QSize(TGlyphModel::kCellSide, TGlyphModel::kCellSide),
                        QSize(TGlyphModel::kCellSide + 30, TGlyphModel::kCellSide + 22));
    grid_->setModel(model_);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) SelectGlyph(current.row());
            });

    character_ = new QLabel(this);
    character_->setObjectName("GlyphCharacter");
    character_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    enlarged_ = new QLabel(this);
    enlarged_->setObjectName("GlyphEnlarged");
    enlarged_->setAlignment(Qt::AlignCenter);
    enlarged_->setMinimumSize(kEnlargedSide + 8, kEnlargedSide + 8);
    enlarged_->setFrameShape(QFrame::StyledPanel);
    fields_ = new QLabel("Select a glyph to see it enlarged with its fields.", this);
    fields_->setObjectName("GlyphFields");
    fields_->setWordWrap(true);
    fields_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* top = new QHBoxLayout;
    top->addWidget(name);
    top->addStretch();
    top->addWidget(paletteName_);
    top->addWidget(choose);
    auto* about = new QVBoxLayout;
    about->addWidget(character_);
    about->addWidget(fields_);
    about->addStretch();
    auto* selected = new QHBoxLayout;
    selected->addWidget(enlarged_);
    selected->addLayout(about, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid_, 1);
    layout->addLayout(selected);
}

void TFontPreview::SelectGlyph(int code) {
    selected_ = code;
    const QString c = TGlyphModel::Character(code);
    QString text = QString("Glyph %1 (%2)").arg(TGlyphModel::Hex(code)).arg(code);
    if (c.isEmpty())
        text += ", no character in Windows-1252";
    else
        text += QString(", character \"%1\" (U+%2)").arg(c, QString("%1").arg(c.toUcs4().value(0), 4, 16, QChar('0')).toUpper());
    text += code >= TGlyphModel::kFirstSheetGlyph
                ? QString("; band %1 of the glyph sheet").arg(code - TGlyphModel::kFirstSheetGlyph)
                : QString("; not on the glyph sheet, which holds C0 to FF");
    character_->setText(text);
    fields_->setText(model_->Describe(code));
    ShowEnlarged();
}

// The scale is a whole number: a 20 x 24 cell gives 160 / 24 = 6 and is drawn 120 x 144. A side
// over 160 gives 0, which the max turns into 1. The divisor is at least 1 because Cell clamps both
// sides to that.
void TFontPreview::ShowEnlarged() {
    // Still -1 when a palette is loaded before a glyph has been chosen.
    if (selected_ < 0) return;
    QString error;
    const QImage cell = model_->Cell(selected_, &error);
    if (cell.isNull()) {
        enlarged_->clear();
        return;
    }
    // Whole steps, so each pixel of the glyph stays a sharp square.
    const int step = std::max(1, kEnlargedSide / std::max(cell.width(), cell.height()));
    enlarged_->setPixmap(QPixmap::fromImage(cell.scaled(cell.width() * step, cell.height() * step)));
}

void TFontPreview::PickPalette() {
    std::string path;
    if (!pickAct_) return;
    const bool picked = pickAct_(&path);
    // The dialog belongs to the main window, which comes up with it.
    window()->raise();
    window()->activateWindow();
    if (picked) UsePalette(path);
}

void TFontPreview::UsePalette(const std::string& path) {
    try {
        if (!fs::Exists(path)) throw std::runtime_error("Cannot open file " + path);
        TFileStream file(path, TFileStream::Mode::Read);
        // Checked before the load, so a large file picked by mistake is not read into memory.
        if (file.Size() > kMaxActBytes)
            throw std::runtime_error(path + " is not a palette (.act) file: it holds " + Num(file.Size()) + " bytes");
        TMemoryStream act;
        act.LoadFromFile(path);
        // MakePalette runs before SetPalette, so if it throws the model keeps its old colours and
        // palette_ its old path; only the label reports the failure.
        model_->SetPalette(MakePalette(256, act));
        paletteName_->setText("Palette " + DisplayText(fs::FileNamePart(path)));
        palette_ = path;
        ShowEnlarged();
        // Last, so that a receiver asking Palette() gets the new path.
        emit PalettePicked(path);
    } catch (const std::exception& e) {
        paletteName_->setText("Palette not read: " + ErrorText(e));
    }
}

}  // namespace sorvane::gui

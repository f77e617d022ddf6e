/*
 * Lists the texts found in a level file and, after a font is chosen, how wide each one is in it.
 * The model reads the file once, in its constructor, passing it piece by piece to a finder whose
 * callback stores the texts up to fixed limits. The preview widget puts the model in a table and
 * hands a chosen font to SetFont, which fills two arrays that run parallel to the stored texts.
 * Until then those arrays are empty and the width column stays blank.
 */
#include "gui/preview_texts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "formats/lev_texts.h"
#include "gui/display_text.h"
#include "gui/preview_image.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane::gui {

namespace {

// The read buffer has this size, 1 MiB, however large the file is.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Longer texts are cut in the table; the tooltip holds more.
constexpr int kShownChars = 200;
constexpr int kTipChars = 4000;

// The bytes as the game shows them: Windows-1252, whatever else they might
// also be read as.
QString GameText(const std::string& bytes, int limit) {
    // Each byte gives one character, so the limit counts both. With a limit of 200, a text of 250
    // bytes becomes 200 characters and an ellipsis, for which the reserve below adds one.
    QString text;
    const std::size_t n = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(limit));
    text.reserve(static_cast<qsizetype>(n) + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t cp = path::CodePointOf1252(static_cast<unsigned char>(bytes[i]));
        text += QString::fromUcs4(&cp, 1);
    }
    if (n < bytes.size()) text += QChar(0x2026);
    return text;
}

}  // namespace

TLevelTextModel::TLevelTextModel(const std::string& path, QObject* parent) : QAbstractTableModel(parent) {
    TFileStream level(path, TFileStream::Mode::Read);
    const std::uint64_t size = level.Size();
    std::uint64_t held = 0;
    // The callback refers to the local variable held, so the finder must not outlive this
    // constructor.
    lev::TTextFinder finder(lev::kDefaultMinTextLength, [&](const lev::TFoundText& text) {
        // Counted before the limits are checked, so Found() includes texts that are not stored.
        ++found_;
        // A text that would bring the total above kMaxHeldBytes is not stored; one that reaches it
        // exactly is.
        if (texts_.size() >= kMaxListed || held + text.Bytes.size() > kMaxHeldBytes) return;
        held += text.Bytes.size();
        texts_.push_back({text.Offset, std::string(text.Bytes)});
    });
    std::vector<std::uint8_t> buffer(kPiece);
    while (level.Position() < size) {
        const std::size_t got = level.ReadSome(buffer.data(), buffer.size());
        // Without this error a file that ends before its reported size would keep the loop running
        // forever, because the position would no longer advance.
        if (got == 0)
            ThrowStreamRead(fs::FileNamePart(path) + ": the file ended at " + Hex(level.Position()) +
                            " while being read");
        finder.Feed(buffer.data(), got);
    }
    // Tells the finder that no more data follows, so it must come after the last Feed.
    finder.Finish();
}

// A table has no child rows, so any valid parent gets 0.
int TLevelTextModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(texts_.size());
}

int TLevelTextModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cColumns; }

// Measures the stored texts again from scratch, one entry in widths_ and missing_ per row of
// texts_. The reset makes attached views fetch every cell again.
void TLevelTextModel::SetFont(const lev::TFontWidths& font) {
    beginResetModel();
    widths_.clear();
    missing_.clear();
    for (const TText& text : texts_) {
        widths_.push_back(lev::TextWidth(font, text.Bytes));
        std::string none;
        for (const char c : text.Bytes) {
            // Where char is signed, bytes above 127 would give a negative index without this cast.
            const auto byte = static_cast<unsigned char>(c);
            // A cell width of 0 counts as no glyph. Each such character is noted once: if the font
            // lacks both x and y, the text "xyx" gives "xy".
            if (font.CellWidth[byte] == 0 && none.find(c) == std::string::npos) none += c;
        }
        missing_.push_back(std::move(none));
    }
    endResetModel();
}

QVariant TLevelTextModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const TText& text = texts_[row];
    // False for every row until SetFont has run, since widths_ is then empty.
    const bool measured = row < widths_.size();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        // Eight digits at least, padded with zeros: offset 6699 shows as 00001A2B.
        case cOffset:
            // As the txh lines of the log give it.
            return QString("%1").arg(text.Offset, 8, 16, QChar('0')).toUpper();
        case cLength:
            return QString::number(text.Bytes.size());
        case cText:
            return GameText(text.Bytes, kShownChars);
        case cWidth:
            if (!measured) return {};
            // The missing characters are inserted after the width, so a percent sign among them is
            // not taken for a placeholder.
            return missing_[row].empty() ? QString::number(widths_[row])
                                         : QString("%1 (no glyph: %2)").arg(widths_[row]).arg(GameText(missing_[row], 20));
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == cText) return GameText(text.Bytes, kTipChars);
    if (role == Qt::TextAlignmentRole && index.column() != cText)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

QVariant TLevelTextModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case cOffset:
        return "Offset";
    case cLength:
        return "Length";
    case cText:
        return "Text";
    case cWidth:
        return "Width (pixels)";
    default:
        return {};
    }
}

TLevelPreview::TLevelPreview(const std::string& path, TPickAct pickFont, QWidget* parent)
    : QWidget(parent), pickFont_(std::move(pickFont)) {
    // Built before the other widgets; if the file cannot be read, the exception leaves this
    // constructor.
    model_ = new TLevelTextModel(path, this);

    const auto listed = static_cast<std::uint64_t>(model_->rowCount());
    QString count = QString(model_->Found() == 1 ? "%1 text" : "%1 texts").arg(model_->Found());
    if (listed < model_->Found()) count += QString(", the first %1 listed").arg(listed);
    auto* summary = new QLabel(count + "; offsets as the log's txh lines give them (hexadecimal), lengths in bytes", this);
    summary->setObjectName("LevelSummary");
    summary->setWordWrap(true);
    auto* choose = new QPushButton("Font (.tbf)...", this);
    choose->setObjectName("ChooseFont");
    choose->setToolTip("Measure each text in the game's font");
    choose->setEnabled(static_cast<bool>(pickFont_));
    connect(choose, &QPushButton::clicked, this, &TLevelPreview::PickFont);
    fontName_ = new QLabel("No font chosen", this);
    fontName_->setObjectName("LevelFont");

    auto* table = new QTableView(this);
    table->setObjectName("LevelTexts");
    table->setModel(model_);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->horizontalHeader()->setSectionResizeMode(TLevelTextModel::cText, QHeaderView::Stretch);

    auto* top = new QHBoxLayout;
    top->addWidget(summary, 1);
    top->addWidget(fontName_);
    top->addWidget(choose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(table, 1);
}

void TLevelPreview::PickFont() {
    std::string path;
    if (!pickFont_) return;
    const bool picked = pickFont_(&path);
    // The window comes back to the front after the picker returns, whether or not a font was
    // picked.
    window()->raise();
    window()->activateWindow();
    if (picked) UseFont(path);
}

void TLevelPreview::UseFont(const std::string& path) {
    try {
        // The font is read completely before the model changes. If reading fails, the widths of
        // the previous font stay in the table and only the label shows the error.
        const lev::TFontWidths font = lev::ReadFontWidths(path);
        model_->SetFont(font);
        // Both values go into a single arg call, so a font name containing "%2" is not expanded.
        fontName_->setText(QString("Widths in font \"%1\" (%2)")
                               .arg(DisplayText(font.FontName), DisplayText(fs::FileNamePart(path))));
    } catch (const std::exception& e) {
        fontName_->setText("Font not read: " + ErrorText(e));
    }
}

}  // namespace sorvane::gui

// The level file preview: the texts extraction would list as txh lines
// (offset, length, the text as the game shows it in Windows-1252) and, once
// the user picks the game's font, each text's width in pixels in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QWidget>

#include "formats/lev_text_check.h"
#include "gui/preview_font.h"

class QLabel;

namespace sorvane::gui {

class TLevelTextModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { cOffset, cLength, cText, cWidth, cColumns };
    // A level file's texts are listed up to these limits; the rest are
    // counted only, so a huge or odd file costs little.
    static constexpr std::size_t kMaxListed = 100000;
    static constexpr std::uint64_t kMaxHeldBytes = std::uint64_t{16} << 20;

    // Reads the whole file through the text finder; raises the reader's
    // error for a file that cannot be read.
    explicit TLevelTextModel(const std::string& path, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Texts found, listed or not.
    std::uint64_t Found() const { return found_; }
    // Widths from now on in this font's cells.
    void SetFont(const lev::TFontWidths& font);

private:
    struct TText {
        std::uint64_t Offset;
        std::string Bytes;
    };
    std::vector<TText> texts_;
    std::vector<std::uint64_t> widths_;  // empty until a font is set
    std::vector<std::string> missing_;   // per text: characters the font has no glyph for
    std::uint64_t found_ = 0;
};

class TLevelPreview : public QWidget {
    Q_OBJECT
public:
    TLevelPreview(const std::string& path, TPickAct pickFont, QWidget* parent = nullptr);
    TLevelTextModel& Model() { return *model_; }
    // Measures the texts in the font file at path; its error is shown when it
    // cannot be read.
    void UseFont(const std::string& path);

private:
    void PickFont();

    TPickAct pickFont_;
    TLevelTextModel* model_ = nullptr;
    QLabel* fontName_ = nullptr;
};

}  // namespace sorvane::gui

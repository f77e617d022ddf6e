// The font preview: glyphs 0-255 in a grid with their codes, in the colours
// of an ACT palette the user picks (greys until then), and the cell and
// placement fields of the selected glyph.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractListModel>
#include <QImage>
#include <QWidget>

#include "formats/tbf_reader.h"
#include "imaging/image.h"
#include "platform/stream.h"

class QLabel;
class QListView;

namespace sorvane::gui {

// Asks for an ACT file; false when the user cancels.
using TPickAct = std::function<bool(std::string*)>;

class TGlyphModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kCellSide = 48;

    explicit TGlyphModel(const std::string& path, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const tbf::TFontLayout& Layout() const { return reader_.Layout(); }
    // "Glyph 65: XOffset 1, YOffset 0, ..." and the glyph's error, if any.
    QString Describe(int code) const;
    // The glyph's cell with its image at its offsets; null with *error set
    // when the image cannot be read.
    QImage Cell(int code, QString* error) const;
    // Colours from now on; nothing: greys.
    void SetPalette(std::optional<TPalette> palette);

private:
    TColor Colour(std::uint8_t value) const;

    std::unique_ptr<TFileStream> file_;
    mutable tbf::TFontReader reader_;
    std::optional<TPalette> palette_;
};

class TFontPreview : public QWidget {
    Q_OBJECT
public:
    TFontPreview(const std::string& path, TPickAct pickAct, QWidget* parent = nullptr);
    TGlyphModel& Model() { return *model_; }
    // Shows the fields of glyph code, as selecting it does.
    void SelectGlyph(int code);
    // Loads the ACT file at path; its error is shown when it cannot be read.
    void UsePalette(const std::string& path);

private:
    void PickPalette();

    TPickAct pickAct_;
    TGlyphModel* model_ = nullptr;
    QListView* grid_ = nullptr;
    QLabel* fields_ = nullptr;
    QLabel* paletteName_ = nullptr;
};

}  // namespace sorvane::gui

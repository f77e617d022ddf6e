// The font preview: glyphs 0-255 in a grid with their hex codes and the
// characters they stand for in the game's code page (Windows-1252), in the
// colours of an ACT palette the user picks (greys until then); the selected
// glyph enlarged, with its cell and placement fields and whether the glyph
// sheet holds it (C0 to FF).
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
    // The glyph sheet holds glyphs C0 to FF, one band each from its top.
    static constexpr int kFirstSheetGlyph = 0xC0;

    explicit TGlyphModel(const std::string& path, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const tbf::TFontLayout& Layout() const { return reader_.Layout(); }
    // "Glyph 65: XOffset 1, YOffset 0, ..." and the glyph's error, if any.
    QString Describe(int code) const;
    // "41": the code as the sheet's messages name it.
    static QString Hex(int code);
    // The character of a code in Windows-1252; empty for control codes and
    // codes the code page leaves undefined.
    static QString Character(int code);
    // "41 A" under each glyph; "20 space", "A0 nbsp" for blanks.
    static QString Label(int code);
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
    // The enlarged glyph is drawn at most this many pixels on its longer side.
    static constexpr int kEnlargedSide = 160;

    TFontPreview(const std::string& path, TPickAct pickAct, QWidget* parent = nullptr);
    TGlyphModel& Model() { return *model_; }
    // Shows glyph code enlarged with its fields, as selecting it does.
    void SelectGlyph(int code);
    // Loads the ACT file at path; its error is shown when it cannot be read.
    void UsePalette(const std::string& path);
    // The palette read last; empty while the glyphs are grey.
    const std::string& Palette() const { return palette_; }

signals:
    // A palette was read and the glyphs are drawn in it.
    void PalettePicked(const std::string& path);

private:
    void PickPalette();
    void ShowEnlarged();

    TPickAct pickAct_;
    TGlyphModel* model_ = nullptr;
    QListView* grid_ = nullptr;
    QLabel* character_ = nullptr;
    QLabel* enlarged_ = nullptr;
    QLabel* fields_ = nullptr;
    QLabel* paletteName_ = nullptr;
    std::string palette_;
    int selected_ = -1;
};

}  // namespace sorvane::gui

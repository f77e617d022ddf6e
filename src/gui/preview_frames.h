// The frame bitmap preview: every frame as a thumbnail in a grid, made only
// when the view asks for it (a 20,000-frame file opens at once), and the
// clicked frame at 1x to 8x. Sizes are those of the BMP extraction writes,
// which insertion demands back; a CPL frame shows which pixels its spans
// keep.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QWidget>

#include "formats/tbb_reader.h"
#include "platform/stream.h"

class QCheckBox;
class QLabel;
class QListView;
class QSpinBox;

namespace sorvane::gui {

// The checker over pixels of a CPL frame that no span keeps.
inline constexpr QRgb kOutsideLight = 0xFFE4E4E4;
inline constexpr QRgb kOutsideDark = 0xFFB0B0B0;

class TFrameModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kThumbSide = 64;

    // Reads the header and the palette block; raises the reader's error for a
    // file that has neither. Frames are read only when asked for.
    TFrameModel(const std::string& path, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The BMP extraction writes for a frame: INF frames have their stored
    // width rounded up to the rows the game keeps, CPL frames the span
    // image's size. No BMP is written for an empty frame.
    struct TBmpSize {
        bool none = true;
        std::uint32_t width = 0, height = 0;
    };

    // "2 frames, pixel code 8 (8-bit), INF"
    QString Summary() const;
    // INF frames are rows; the others (CPL) span images.
    bool IsInf() const { return reader_.IsInf(); }
    // "Frame 3: 32 x 20, pixel code 8 (8-bit), INF", "Frame 3: 13 x 9 (BMP
    // 16 x 9), ..." when the BMP's size differs, or the frame's error.
    QString Describe(int row) const;
    // Frame row's BMP; *error set (and none) when its record cannot be read.
    TBmpSize BmpSize(int row, QString* error) const;
    // Frame row decoded whole; a null image with *error set when it cannot be.
    QImage Frame(int row, QString* error) const;
    // A CPL frame's shape: 255 where a span keeps the pixel, 0 elsewhere, the
    // size of Frame(row). Null for INF frames and when it cannot be read.
    QImage Shape(int row, QString* error) const;
    // Frames decoded so far: thumbnails cost one each.
    int Decoded() const { return decoded_; }

private:
    // The record of frame row; the walk stops at the first damaged record.
    const tbb::TRecordHead* Head(int row, QString* error) const;
    QString FormatText() const;
    // "13 x 9 (BMP 16 x 9)", "16 x 9" or "13 x 9, no BMP", with `times`
    // between the sides.
    QString SizeText(const tbb::TRecordHead& head, const TBmpSize& bmp, const QString& times) const;

    std::unique_ptr<TFileStream> file_;
    mutable tbb::TTbbReader reader_;
    const tbb::TFramePalette* palette_ = nullptr;  // lives in reader_
    mutable std::vector<tbb::TRecordHead> heads_;
    mutable std::optional<QString> walkError_;  // the record the walk stopped at
    mutable QCache<int, QImage> thumbs_;
    mutable QCache<int, QString> frameErrors_;
    mutable std::unordered_map<int, TBmpSize> spanSizes_;  // CPL frames looked at
    mutable int decoded_ = 0;
};

class TFramePreview : public QWidget {
    Q_OBJECT
public:
    explicit TFramePreview(const std::string& path, QWidget* parent = nullptr);
    TFrameModel& Model() { return *model_; }
    // Shows frame row in the zoom pane, as a click does.
    void ShowFrame(int row);

private:
    void ShowZoomed();

    TFrameModel* model_ = nullptr;
    QListView* grid_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* zoomed_ = nullptr;
    QSpinBox* zoom_ = nullptr;
    QCheckBox* showShape_ = nullptr;
    QImage frame_;
    QImage shape_;  // null: no shape to show
};

}  // namespace sorvane::gui

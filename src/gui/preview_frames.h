// The frame bitmap preview: every frame as a thumbnail in a grid, made only
// when the view asks for it (a 20,000-frame file opens at once), and the
// clicked frame at 1x to 8x.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QWidget>

#include "formats/tbb_reader.h"
#include "platform/stream.h"

class QLabel;
class QListView;
class QSpinBox;

namespace sorvane::gui {

class TFrameModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kThumbSide = 64;

    // Reads the header and the palette block; raises the reader's error for a
    // file that has neither. Frames are read only when asked for.
    TFrameModel(const std::string& path, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // "2 frames, pixel code 8 (8-bit), INF"
    QString Summary() const;
    // "Frame 3: 32 x 20, pixel code 8 (8-bit), INF", or the frame's error.
    QString Describe(int row) const;
    // Frame row decoded whole; a null image with *error set when it cannot be.
    QImage Frame(int row, QString* error) const;
    // Frames decoded so far: thumbnails cost one each.
    int Decoded() const { return decoded_; }

private:
    // The record of frame row; the walk stops at the first damaged record.
    const tbb::TRecordHead* Head(int row, QString* error) const;
    QString FormatText() const;

    std::unique_ptr<TFileStream> file_;
    mutable tbb::TTbbReader reader_;
    const tbb::TFramePalette* palette_ = nullptr;  // lives in reader_
    mutable std::vector<tbb::TRecordHead> heads_;
    mutable std::optional<QString> walkError_;  // the record the walk stopped at
    mutable QCache<int, QImage> thumbs_;
    mutable QCache<int, QString> frameErrors_;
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
    QImage frame_;
};

}  // namespace sorvane::gui

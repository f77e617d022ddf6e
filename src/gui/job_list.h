// The job list control: a list box that shows a hint while it is empty and
// takes files dropped from a file manager.
#pragma once

#include <string>
#include <vector>

#include <QListWidget>

namespace sorvane::gui {

class TJobListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit TJobListWidget(QWidget* parent = nullptr);

    // Drawn on the empty list; no item of it.
    QString PlaceholderText() const { return placeholder_; }
    void SetPlaceholderText(const QString& text);

signals:
    // Local files dropped on the list, as path bytes, in the drop's order.
    void FilesDropped(const std::vector<std::string>& paths);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool Takes(const QMimeData* mime) const;

    QString placeholder_;
};

}  // namespace sorvane::gui

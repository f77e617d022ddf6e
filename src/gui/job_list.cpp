/*
 * Extends a list widget with a hint painted while it has no items, and with file drops that it
 * reports instead of adding. The three drag handlers share the test in Takes, so a drag is judged
 * alike on entering, moving and dropping. An accepted drop leaves as the FilesDropped signal, and
 * the list changes only if the receiver changes it.
 */
#include "gui/job_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "gui/form_dialogs.h"

namespace sorvane::gui {

TJobListWidget::TJobListWidget(QWidget* parent) : QListWidget(parent) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void TJobListWidget::SetPlaceholderText(const QString& text) {
    placeholder_ = text;
    viewport()->update();
}

void TJobListWidget::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (count() > 0 || placeholder_.isEmpty()) return;
    QPainter painter(viewport());
    QColor colour = palette().color(QPalette::PlaceholderText);
    painter.setPen(colour);
    painter.drawText(viewport()->rect().adjusted(12, 8, -12, -8), Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
}

bool TJobListWidget::Takes(const QMimeData* mime) const {
    if (!mime || !mime->hasUrls()) return false;
    // One address that is not a local file refuses the whole drag; no part of it is taken.
    for (const QUrl& url : mime->urls())
        if (!url.isLocalFile()) return false;
    return true;
}

void TJobListWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (!Takes(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TJobListWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (!Takes(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TJobListWidget::dropEvent(QDropEvent* event) {
    if (!Takes(event->mimeData())) {
        event->ignore();
        return;
    }
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) paths.push_back(PathBytes(url.toLocalFile()));
    // Copy tells the source that its files stay where they are, even if it proposed a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit FilesDropped(paths);
}

}  // namespace sorvane::gui

// The grid of thumbnails the preview windows share: icons in fixed cells,
// one selected at a time.
#pragma once

class QListView;
class QSize;
class QWidget;

namespace sorvane {

// Uniform item sizes let the view lay out the grid without asking any item
// but the first, so only the cells scrolled into view are drawn.
QListView* NewIconGrid(QWidget* parent, const char* objectName, const QSize& icon, const QSize& cell);

}  // namespace sorvane

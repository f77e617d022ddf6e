/*
 * Builds a thumbnail view whose items cannot be dragged and are laid out again when the view is
 * resized; a parent, when given, owns it.
 */
#include "gui/icon_grid.h"

#include <QListView>

namespace sorvane {

QListView* NewIconGrid(QWidget* parent, const char* objectName, const QSize& icon, const QSize& cell) {
    auto* grid = new QListView(parent);
    grid->setObjectName(objectName);
    grid->setViewMode(QListView::IconMode);
    grid->setMovement(QListView::Static);
    grid->setResizeMode(QListView::Adjust);
    grid->setUniformItemSizes(true);
    grid->setIconSize(icon);
    grid->setGridSize(cell);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    return grid;
}

}  // namespace sorvane

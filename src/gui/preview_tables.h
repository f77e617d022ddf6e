// The table previews: a package's members (sortable by any column), and the
// blocks of a result log or of each log of a project list, with whether each
// source and target exists.
#pragma once

#include <string>

#include <QWidget>

#include "app/jobs.h"

class QLabel;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeWidget;

namespace sorvane::gui {

class TPackagePreview : public QWidget {
    Q_OBJECT
public:
    explicit TPackagePreview(const std::string& path, QWidget* parent = nullptr);

private:
    QStandardItemModel* members_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
};

class TLogPreview : public QWidget {
    Q_OBJECT
public:
    // One result log, or a project list of logs.
    TLogPreview(const std::string& path, bool projectList, QWidget* parent = nullptr);

private:
    QTreeWidget* blocks_ = nullptr;
};

}  // namespace sorvane::gui

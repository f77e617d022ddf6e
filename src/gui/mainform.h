#pragma once

#include <QMainWindow>

namespace sorvane {

// Placeholder for the main window.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
};

}  // namespace sorvane

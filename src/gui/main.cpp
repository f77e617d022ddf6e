#include <exception>

#include <QApplication>
#include <QMessageBox>

#include "gui/mainform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(sorvane::gui::AppIcon());
    QApplication::setDesktopFileName("sorvane");
    try {
        sorvane::TMainForm form;
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        // An error outside any handler ends the program after it is shown.
        QMessageBox::critical(nullptr, "Sorvane", QString::fromLocal8Bit(e.what()));
    }
    return 0;
}

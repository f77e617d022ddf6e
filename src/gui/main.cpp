#include <QApplication>

#include "gui/mainform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    sorvane::TMainForm form;
    form.show();
    return app.exec();
}

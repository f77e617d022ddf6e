#include "gui/mainform.h"

namespace sorvane {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Sorvane");
    resize(688, 464);
}

}  // namespace sorvane

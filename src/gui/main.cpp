#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include "gui/command_line.h"
#include "gui/mainform.h"
#include "platform/os.h"

using sorvane::gui::TCommandLine;

int main(int argc, char** argv) {
    // --version and --help answer before Qt starts, so they need no display.
    TCommandLine line = sorvane::gui::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (line.Action == TCommandLine::TAction::Version) {
        std::cout << sorvane::gui::VersionText();
        return 0;
    }
    if (line.Action == TCommandLine::TAction::Help) {
        std::cout << sorvane::gui::UsageText();
        return 0;
    }
    QApplication app(argc, argv);
    // Qt has taken its own options (-platform ...) out of argv: read the rest again.
    line = sorvane::gui::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (line.Action == TCommandLine::TAction::UsageError) {
        std::cerr << "sorvane: " << line.Problem << "\n\n" << sorvane::gui::UsageText();
        return 2;
    }
    QApplication::setWindowIcon(sorvane::gui::AppIcon());
    QApplication::setDesktopFileName("sorvane");
    try {
        sorvane::TMainForm form;
        form.StopOnSignals();
        form.show();
        // Added once the window is up, as if dropped on it: a refusal shows over the window.
        if (!line.Files.empty())
            QMetaObject::invokeMethod(&form, [&form, &line] { form.FilesDropped(line.Files); }, Qt::QueuedConnection);
        app.exec();
    } catch (const std::exception& e) {
        // An error outside any handler ends the program after it is shown.
        QMessageBox::critical(nullptr, "Sorvane", QString::fromLocal8Bit(e.what()));
    }
    // Ended by a signal: 128 + its number, as a shell reports it.
    if (const int signal = sorvane::os::StopSignalNumber(); signal != 0) return 128 + signal;
    return 0;
}

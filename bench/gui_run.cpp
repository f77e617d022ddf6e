// Headless driver for timing a run through the window: the real TMainForm,
// shown, with its dialogs answered from the command line.
//
//   gui_run make-package COUNT FILE         writes a package of COUNT members
//   gui_run run WORKDIR FILE... [--grab PNG]
//       adds the packages through the add dialog, presses Process, picks
//       WORKDIR, and prints the run's wall time in seconds; --grab saves the
//       window as it looks afterwards.
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <QApplication>
#include <QPixmap>
#include <QToolButton>

#include "gui/form_dialogs.h"
#include "gui/mainform.h"
#include "support/fixtures.h"

namespace {

// Answers each dialog at once with a fixed reply, so a click on the form can run through without a
// user. The outcome stays in completed and failed, which main reads after the run.
class TAnsweredDialogs : public sorvane::gui::TFormDialogs {
public:
    TAnsweredDialogs(std::vector<std::string> files, std::string workDir)
        : files_(std::move(files)), workDir_(std::move(workDir)) {}

    bool SelectLog(int, std::vector<std::string>* files, int* chosenRow) override {
        *files = files_;
        *chosenRow = 1;  // "Sierra packages (*.tbv)"
        return true;
    }
    bool SaveLST(std::string*) override { return false; }
    bool SaveRes(std::string*) override { return false; }
    bool OpenACT(std::string*) override { return false; }
    bool SelectDirectory(const std::string&, std::string* chosen) override {
        *chosen = workDir_;
        return true;
    }
    // Each message overwrites the flag, so the last one shown decides, and its text must match to
    // the letter. An error, in contrast, sets failed for good.
    void ShowInformation(const QString& text, const QString&) override { completed = text == "Operation complete!"; }
    void ShowError(const QString& text) override {
        std::fprintf(stderr, "gui_run: %s\n", text.toLocal8Bit().constData());
        failed = true;
    }

    sorvane::TEarlierWorkAnswer AskAboutEarlierWork(const QString&) override {
        return sorvane::TEarlierWorkAnswer::Replace;
    }

    bool completed = false;
    bool failed = false;

private:
    std::vector<std::string> files_;
    std::string workDir_;
};

int MakePackage(int count, const std::string& path) {
    using namespace sorvane::test;
    std::vector<TbvMember> members;
    members.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[24];
        // Index 4 gives 4 % 3 = 1, so M000004.PCX: 11 characters and the terminator, inside the 24
        // bytes.
        std::snprintf(name, sizeof name, "M%06d.%s", i, (i % 3 == 0) ? "WAV" : (i % 3 == 1) ? "PCX" : "DAT");
        // Sizes cycle from 64 to 127 bytes: member 70 gets 64 + 6 = 70 bytes.
        members.push_back({name, Pattern(64 + static_cast<std::size_t>(i % 64), static_cast<std::uint32_t>(i))});
    }
    WriteFile(path, MakeTbv(members));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "make-package") return MakePackage(std::stoi(args[1]), args[2]);
    if (args.size() < 3 || args[0] != "run") {
        std::fprintf(stderr, "usage: gui_run make-package COUNT FILE | gui_run run WORKDIR FILE... [--grab PNG]\n");
        return 2;
    }
    std::string grab;
    std::vector<std::string> files;
    for (std::size_t i = 2; i < args.size(); ++i) {
        // The argument after --grab is consumed here and never joins the packages: "a.tbv --grab
        // p.png" leaves only a.tbv in files.
        if (args[i] == "--grab" && i + 1 < args.size())
            grab = args[++i];
        else
            files.push_back(args[i]);
    }

    QApplication app(argc, argv);
    auto answered = std::make_unique<TAnsweredDialogs>(files, args[1]);
    // Taken before the move below: the unique_ptr changes hands but the object keeps its address,
    // so the flags can still be read while the form holds it.
    TAnsweredDialogs& dialogs = *answered;
    sorvane::TMainForm form(std::move(answered));
    form.show();
    // Handles the pending show and paint events here, so they do not count in the timed part.
    QApplication::processEvents();

    form.findChild<QToolButton*>("BAddLog")->click();
    // The clock starts only after the packages are added. click() runs directly connected slots
    // before it returns, so their work falls between the two readings.
    const auto start = std::chrono::steady_clock::now();
    form.findChild<QToolButton*>("BProcess")->click();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    QApplication::processEvents();
    std::printf("%.3f\n", took.count());

    if (!grab.empty()) form.grab().save(QString::fromLocal8Bit(grab.c_str()));
    return dialogs.completed && !dialogs.failed ? 0 : 1;
}

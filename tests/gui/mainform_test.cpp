// The main window driven as a person would: buttons clicked, dialogs answered
// through a scripted TFormDialogs, runs over generated packages.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>

#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "app/format_table.h"
#include "app/version.h"
#include "gui/command_line.h"
#include "gui/display_text.h"
#include "gui/form_dialogs.h"
#include "gui/job_list.h"
#include "gui/mainform.h"
#include "gui/rtf_writer.h"
#include "platform/textfile.h"
#include "rtf_reader.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"
#include "app/block_targets.h"
#include "platform/os.h"

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

using namespace sorvane;
using namespace sorvane::test;

namespace {

// Answers the form's dialogs from values a test sets beforehand, and records what the form asked.
// Single answers such as savePath or palette serve again on later calls; the deques are used up
// from the front, one entry a call. With picks, earlierAnswers or answers empty, the call counts
// as turned down, so a test has to queue its answer before the click that raises the question. A
// question no test planned for thus ends the command instead of waiting for a person.
class TScriptedFormDialogs : public gui::TFormDialogs {
public:
    // One answer of the add dialog. With ok false it plays Cancel, and files and row are not
    // handed to the form.
    struct Pick {
        bool ok;
        std::vector<std::string> files;
        int row;
    };
    // Used up in order, one per opening of the dialog; Window::Add queues an entry and clicks at
    // once, so the two stay in step.
    std::deque<Pick> picks;
    std::vector<int> startRows;  // the file type SelectLog opened with, per call

    // Shared by SaveLST and SaveRes, which both answer through Save. A test that saves a list and
    // then the results has to set savePath again in between.
    bool saveOk = true;
    std::string savePath;
    bool paletteOk = true;
    std::string palette;
    bool directoryOk = true;
    std::string directory;
    int directoryAsked = 0;
    // Where the latest call was to start; a second folder question overwrites it, while
    // directoryAsked keeps counting.
    std::string directoryStart;

    QStringList information;  // "caption|text"
    QStringList errors;

    // The start row is recorded before an answer is looked up, so a cancelled or unplanned call
    // still leaves its entry in startRows. On those paths files and chosenRow stay as the form
    // passed them.
    bool SelectLog(int row, std::vector<std::string>* files, int* chosenRow) override {
        startRows.push_back(row);
        if (picks.empty()) return false;
        // Copied, not referenced: pop_front destroys the front element, and its fields are still
        // read below.
        Pick pick = picks.front();
        picks.pop_front();
        if (!pick.ok) return false;
        *files = pick.files;
        *chosenRow = pick.row;
        return true;
    }
    bool SaveLST(std::string* path) override { return Save(path); }
    bool SaveRes(std::string* path) override { return Save(path); }
    // The folder is noted during the call because the form sets FileFolder for the run alone; by
    // the time the click returns it is empty again. The path is filled in even when paletteOk is
    // false, so the form must go by the return value.
    bool OpenACT(std::string* path) override {
        paletteFolder = FileFolder;
        *path = palette;
        return paletteOk;
    }
    std::string paletteFolder, fontFolder;  // the folder each dialog was to open in
    bool fontOk = true;
    std::string font;
    int fontAsked = 0;
    // Works like OpenACT for the font. fontAsked goes up for a cancelled dialog too, which lets a
    // test tell "asked and turned down" from "not asked".
    bool OpenTBF(std::string* path) override {
        ++fontAsked;
        fontFolder = FileFolder;
        *path = font;
        return fontOk;
    }
    // When set, answers in place of the fields below (a real dialog, say).
    std::function<bool(const std::string& start, std::string* chosen)> directoryHook;
    // The call is counted and its start folder noted before an answer is chosen. A hook, when set,
    // decides alone; otherwise an entry of nextDirectories goes before directory. With
    // nextDirectories {work, other} and directory work, three calls give work, other, work.
    // directoryOk applies to both sources.
    bool SelectDirectory(const std::string& start, std::string* chosen) override {
        ++directoryAsked;
        directoryStart = start;
        if (directoryHook) return directoryHook(start, chosen);
        *chosen = directory;
        if (!nextDirectories.empty()) {
            *chosen = nextDirectories.front();
            nextDirectories.pop_front();
        }
        return directoryOk;
    }
    // Directories given first, in turn; then `directory` again.
    std::deque<std::string> nextDirectories;
    // Answers to earlier work in turn, Cancel once they run out; the texts asked.
    std::deque<TEarlierWorkAnswer> earlierAnswers;
    QStringList earlierAsked;
    // The text is recorded before the answer is taken, so a question answered by the Cancel
    // default can still be examined.
    TEarlierWorkAnswer AskAboutEarlierWork(const QString& text) override {
        earlierAsked.append(text);
        if (earlierAnswers.empty()) return TEarlierWorkAnswer::Cancel;
        const TEarlierWorkAnswer answer = earlierAnswers.front();
        earlierAnswers.pop_front();
        return answer;
    }
    void ShowInformation(const QString& text, const QString& caption) override {
        information.append(caption + "|" + text);
    }
    void ShowError(const QString& text) override { errors.append(text); }
    // Questions before runs ("caption|text"), answered in turn; Cancel once
    // the answers run out.
    QStringList asked;
    std::deque<bool> answers;
    // False means turned down. The third argument is left unnamed and is not recorded, so tests
    // see the caption and the text alone.
    bool Ask(const QString& caption, const QString& text, const QString&) override {
        asked.append(caption + "|" + text);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QStringList abouts;
    void ShowAbout(const QString& text) override { abouts.append(text); }

private:
    // Writes the path even when it reports a cancel. A form that ignored the result would then
    // really write the file, and the tests of a cancelled save would notice the change.
    bool Save(std::string* path) {
        *path = savePath;
        return saveOk;
    }
};

// Rows of the add dialog's file types.
constexpr int kRowAll = 0, kRowTbv = 1, kRowTbb = 2, kRowTbf = 3, kRowLst = 4, kRowLog = 5;

// A form together with its scripted dialogs. The form owns the dialogs object; the plain pointer
// beside it is for setting answers and reading records, and is good for as long as the form lives.
// Controls are reached by object name, so renaming one in the form breaks the tests that use it.
struct Window {
    TScriptedFormDialogs* dialogs;
    std::unique_ptr<TMainForm> form;

    Window() {
        auto scripted = std::make_unique<TScriptedFormDialogs>();
        // Taken before the move below, which leaves scripted empty.
        dialogs = scripted.get();
        form = std::make_unique<TMainForm>(std::move(scripted));
    }
    template <class T = QWidget>
    T* Get(const char* name) const {
        // Both the type and the object name have to match: asking for "Stop" as a QToolButton
        // would find nothing, since it is a QPushButton.
        T* w = form->findChild<T*>(name);
        // qFatal ends the whole test program, so callers may use the result without a null check.
        if (!w) qFatal("no control %s", name);
        return w;
    }
    // Sends a press and a release as a mouse would, so a disabled button does nothing. The call
    // returns after the button's slot has finished: for BProcess that is after the whole run, and
    // whatever has to happen during a run needs a timer started before the click.
    void Click(const char* name) const { QTest::mouseClick(Get<QAbstractButton>(name), Qt::LeftButton); }
    TSession& Session() const { return form->Session(); }
    // Adds through the add dialog, answered with these files and file type.
    void Add(std::vector<std::string> files, int row, bool ok = true) {
        // Queued before the click, because the dialog is answered while Click is still in
        // progress.
        dialogs->picks.push_back({ok, std::move(files), row});
        Click("BAddLog");
    }
    QStringList Shown() const {
        QStringList items;
        // Reads the texts the widget shows, which are decoded for display. Session().JobList holds
        // the bytes, and tests compare the two separately.
        auto* list = Get<QListWidget>("LogList");
        for (int i = 0; i < list->count(); ++i) items.append(list->item(i)->text());
        return items;
    }
    bool Enabled(const char* name) const { return Get(name)->isEnabled(); }
    // BRemLog, BProcess and BSaveList always go together outside runs.
    bool ListCommands() const {
        // One answer speaks for three buttons, and a disagreement ends the program. It does not
        // suit a sample taken during a run, when BRemLog is off while BProcess stays on.
        const bool rem = Enabled("BRemLog");
        if (Enabled("BProcess") != rem || Enabled("BSaveList") != rem) qFatal("list commands disagree");
        return rem;
    }
    QString Pane() const { return Get<QPlainTextEdit>("Results")->toPlainText(); }
};

// Writes a package whose members are M0, M1 and so on, all with one extension, and returns its
// path. Extraction puts member M10.BBB of b.tbv at BBB/b_M10.BBB in the working folder, so giving
// each package an extension of its own lets a test see from the folders which items were started.
std::string MakePackage(const TempDir& dir, const std::string& name, const std::string& ext, int members) {
    std::vector<TbvMember> list;
    for (int i = 0; i < members; ++i)
        list.push_back({"M" + std::to_string(i) + "." + ext, Pattern(16 + static_cast<std::size_t>(i), 7u + i)});
    const std::string path = dir / name;
    WriteFile(path, MakeTbv(list));
    return path;
}

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    // rfind limited to position 0 can match only at the start of the line, which makes it a
    // starts-with test: "#Target: x" counts, "see #Target: x" does not.
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// The state of the buttons that change during a run, sampled while it runs.
struct RunSample {
    // Whether each button was enabled at the moment of the sample; Enabled reads them one after
    // the other, inside a single timer call.
    bool stop, saveLog, addLog, remLog, process;
    // The last line the session's result log held at that moment. It equals an item's "#Source: "
    // line only until the first "#Target: " line of the item follows.
    std::string item;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, so a new test has to be declared
// there to run. A slot whose name ends in _data supplies the rows for the slot without the ending.
// Tests build their own windows and temporary folders; what they share is startDir_ and the state
// of the process, above all its current directory.
class TMainFormTest : public QObject {
    Q_OBJECT

private slots:
    // Runs make their working directory the current one; each test starts
    // from the one the program started in.
    void initTestCase() { startDir_ = std::filesystem::current_path(); }
    // Qt Test calls this after each test function, for every data row, and also after a failed
    // check, so a test that stops halfway does not pass its directory on to the next.
    void cleanup() { std::filesystem::current_path(startDir_); }

    void windowAndControlsAsLaidOut();
    void fileDialogsAreSetUp();
    void directoryDialogAsksBeforeCreating();
    void addingFilesOfOneKindThenAnother();
    void projectListsReplaceTheList();
    void cancellingTheAddDialog();
    void removal_data();
    void removal();
    void savedListLoadsBackUnchanged();
    void runOverPackages();
    void longItemsRepaintAsTheyGo();
    void runCancelledAtTheDirectoryOrPalette();
    void stopEndsTheRunAfterTheCurrentItem();
    void checkAndStopOfAReplay();
    void checkAsksForTheFontOfLevelTexts();
    void errorInTheSecondOfThreeItems();
    void errorsOfCommandsAreShownAndTheWindowStaysUsable();
    void exitClosesTheApplication();
    void closingDuringARunEndsItAfterTheItem();
    void savingResultsWritesRtf();
    void rtfDocumentReadsBackLineByLine_data();
    void rtfDocumentReadsBackLineByLine();
    void displayTextDecodesForShowingOnly_data();
    void displayTextDecodesForShowingOnly();
    void progressBarsShowOutOfRangePositions();
    void kindComesFromTheExtension();
    void severalKindsAtOnceAreRefused();
    void replacingTheListSaysSo();
    void dropsFollowTheSameRules();
    void shortcutsClickTheirButtons();
    void f1ShowsTheVersionAndHomepage();
    void commandLine_data();
    void commandLine();
    void helpNamesEveryKind();
    void errorsAreWrittenToTheResultsPane();
    void emptyListShowsAHint();
    void fileDialogsOfFixedSizeCannotBeResized();
    void extractingOverEditsAsksFirst();
    void escStopsTheRunRightAfterTheDirectoryDialog();
    void utf8TextsGoInAsWindows1252();
    void dialogsOpenBesideTheGameFiles();
    void replaysThatBuildNoPackageAskNoFolder();
    void movedWorkingFolderIsOffered();
    void framesPastTheLimitAreOffered();
    void messageBoxesFitTheirTitles();
    void terminationSignalStopsAndCloses();

private:
    // An absolute path. A relative one would be resolved against whatever directory the last run
    // had left current, and cleanup could not find its way back.
    std::filesystem::path startDir_;
};

// Looks at a fresh window before any command: places, texts, and which commands start enabled.
// Everything that needs a job list or results must begin switched off.
void TMainFormTest::windowAndControlsAsLaidOut() {
    Window w;
    TMainForm& form = *w.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QString("Sorvane"));
    // Equal minimum and maximum sizes are what makes a Qt window fixed; the pair has to change
    // together.
    QCOMPARE(form.minimumSize(), QSize(688, 464));
    QCOMPARE(form.maximumSize(), QSize(688, 464));
    QVERIFY(form.windowFlags().testFlag(Qt::Tool));
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Qt sets this attribute by itself for ordinary windows but not for tool windows. Without it,
    // closing the form would leave the event loop running; exitClosesTheApplication tests the
    // effect.
    QVERIFY(form.testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(!form.windowIcon().availableSizes().isEmpty());  // our own icon, from the resources

    // Places relative to the window, or to the group for the group's controls.
    const struct {
        const char* name;
        QRect rect;
    } places[] = {
        {"ToolBar1", {0, 0, 688, 26}},        {"LogList", {0, 26, 688, 189}},    {"Results", {0, 215, 688, 183}},
        {"GroupBox1", {0, 398, 688, 66}},     {"SaveLog", {506, 10, 105, 19}},   {"Stop", {612, 10, 71, 19}},
        {"Progress", {12, 32, 671, 13}},      {"Total", {12, 48, 671, 13}},
    };
    // The four panels fill the height of 464 without a gap: the tool bar ends at 26, the list at
    // 26 + 189 = 215, the results at 215 + 183 = 398 and the group at 398 + 66 = 464. Changing one
    // height means moving the panels below it.
    for (const auto& p : places) QCOMPARE(w.Get(p.name)->geometry(), p.rect);
    // For these two labels only the position is fixed; their size is left open.
    QCOMPARE(w.Get("CurrentMessage")->pos(), QPoint(12, 16));
    QCOMPARE(w.Get("Extracted")->pos(), QPoint(334, 14));
    for (const char* name : {"CurrentMessage", "Extracted", "SaveLog", "Stop", "Progress", "Total"})
        QCOMPARE(w.Get(name)->parentWidget(), w.Get("GroupBox1"));

    QCOMPARE(w.Get<QGroupBox>("GroupBox1")->title(), QString(" Process "));
    QCOMPARE(w.Get<QLabel>("Extracted")->text(), QString("Extracted: 0"));
    QCOMPARE(w.Get<QLabel>("CurrentMessage")->text(), QString());
    QCOMPARE(w.Get<QPushButton>("SaveLog")->text(), QString("Save results"));
    QCOMPARE(w.Get<QPushButton>("Stop")->text(), QString("Stop"));
    // Both bars start with the plain range 0 to 100; a run sets its own maximum later, as
    // progressBarsShowOutOfRangePositions does by hand.
    for (const char* bar : {"Progress", "Total"}) {
        QCOMPARE(w.Get<QProgressBar>(bar)->minimum(), 0);
        QCOMPARE(w.Get<QProgressBar>(bar)->maximum(), 100);
        QCOMPARE(w.Get<QProgressBar>(bar)->value(), 0);
    }

    const struct {
        const char* name;
        const char* accessible;
        bool enabled;
    } buttons[] = {{"BAddLog", "Add files", true},
                   {"BSaveList", "Save list", false},
                   {"BRemLog", "Remove", false},
                   {"BProcess", "Process", false},
                   {"BCheck", "Check", false},
                   {"BExit", "Exit", true}};
    // Below any valid position, so the first button may sit at x = 0 and still pass the strict
    // comparison.
    int previousX = -1;
    for (const auto& b : buttons) {
        auto* button = w.Get<QToolButton>(b.name);
        QCOMPARE(button->accessibleName(), QString(b.accessible));
        // Save, Remove, Process and Check start disabled because the list is empty; adding and
        // leaving are possible at once.
        QCOMPARE(button->isEnabled(), b.enabled);
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QVERIFY2(button->toolTip().contains('('), b.name);  // names the command and its shortcut
        QVERIFY2(button->x() > previousX, b.name);  // in this order along the tool bar
        previousX = button->x();
        // The disabled picture differs from the enabled one.
        const QImage on = button->icon().pixmap(16, QIcon::Normal).toImage();
        const QImage off = button->icon().pixmap(16, QIcon::Disabled).toImage();
        QVERIFY2(on != off, b.name);
    }
    QCOMPARE(w.Get("Stop")->isEnabled(), false);
    QCOMPARE(w.Get("SaveLog")->isEnabled(), false);

    auto* list = w.Get<QListWidget>("LogList");
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(!list->isSortingEnabled());
    // Put straight into the widget, past the session, merely to have a row to measure. It is
    // cleared again so that the list and the session agree.
    list->addItem("x");
    QCOMPARE(list->visualItemRect(list->item(0)).height(), 13);
    list->clear();

    auto* results = w.Get<QPlainTextEdit>("Results");
    // The pane can be typed into, and savingResultsWritesRtf relies on that: what is saved is the
    // pane's present text.
    QVERIFY(!results->isReadOnly());
    QCOMPARE(results->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(results->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(results->toPlainText().isEmpty());
    // Zero stands for "no kind yet". It is what lets the first add set a kind without replacing
    // anything.
    QCOMPARE(w.Session().FileKind, TJobKind{0});
}

// Builds the dialogs without showing them and compares their settings row by row. Each row owns
// its dialog, which has no parent, so the loop has to go over the rows by reference.
void TMainFormTest::fileDialogsAreSetUp() {
    const struct {
        const char* name;
        std::unique_ptr<QFileDialog> dialog;
        QString title;
        QStringList filters;
        QString selectedFilter, suffix;
        QFileDialog::AcceptMode accept;
        QFileDialog::FileMode mode;
    } rows[] = {
        {"SelectLog, first type", gui::MakeSelectLog(nullptr, kRowAll), "Add files to the job list",
         gui::AddDialogFilters(), "All supported files (*.tbv *.tbb *.tbf *.lst *.log *.lev *.po)", "",
         QFileDialog::AcceptOpen, QFileDialog::ExistingFiles},
        {"SelectLog, packages", gui::MakeSelectLog(nullptr, kRowTbv), "Add files to the job list",
         gui::AddDialogFilters(), "Sierra packages (*.tbv)", "", QFileDialog::AcceptOpen, QFileDialog::ExistingFiles},
        {"SelectLog, remembered type", gui::MakeSelectLog(nullptr, kRowLog),
         "Add files to the job list",
         gui::AddDialogFilters(), "Log files (*.log)", "", QFileDialog::AcceptOpen, QFileDialog::ExistingFiles},
        {"SaveLST", gui::MakeSaveLST(nullptr), "Save the job list as a project list", {"Project list files (*.lst)"},
         "Project list files (*.lst)", "lst", QFileDialog::AcceptSave, QFileDialog::AnyFile},
        {"SaveRes", gui::MakeSaveRes(nullptr), "Save the results", {"Rich text files (*.rtf)"},
         "Rich text files (*.rtf)", "rtf", QFileDialog::AcceptSave, QFileDialog::AnyFile},
        {"OpenACT", gui::MakeOpenACT(nullptr), "Choose the palette (.act) for the fonts", {"ACT palettes (*.act)"},
         "ACT palettes (*.act)", "act", QFileDialog::AcceptOpen, QFileDialog::ExistingFile},
        {"OpenTBF", gui::MakeOpenTBF(nullptr), "Choose the game's font (.tbf) to measure the texts against",
         {"Sierra Fonts (*.tbf)"}, "Sierra Fonts (*.tbf)", "tbf", QFileDialog::AcceptOpen, QFileDialog::ExistingFile},
    };
    for (const auto& r : rows) {
        // QVERIFY2 carries the row's name into the failure text; a plain comparison would not tell
        // which dialog was wrong.
        QVERIFY2(r.dialog->windowTitle() == r.title, r.name);
        QVERIFY2(r.dialog->nameFilters() == r.filters, r.name);
        QVERIFY2(r.dialog->selectedNameFilter() == r.selectedFilter, r.name);
        QVERIFY2(r.dialog->defaultSuffix() == r.suffix, r.name);
        QVERIFY2(r.dialog->acceptMode() == r.accept, r.name);
        QVERIFY2(r.dialog->fileMode() == r.mode, r.name);
        // With the option unset, Qt asks before a save replaces an existing file.
        QVERIFY2(!r.dialog->testOption(QFileDialog::DontConfirmOverwrite), r.name);
    }
    // The order matters: filter i here is row i + 1 of the add dialog, because AddDialogFilters
    // puts the "all supported" filter in front as row 0. Packages are therefore kRowTbv = 1 and
    // logs kRowLog = 5, and a kind inserted in the middle would shift those constants.
    QCOMPARE(gui::SelectLogFilters().join("|"),
             QString("Sierra packages (*.tbv)|Sierra Bitmaps (*.tbb)|Sierra Fonts (*.tbf)|"
                     "Project list files (*.lst)|Log files (*.log)|Level files (*.lev)|Translations (*.po)"));
    QCOMPARE(gui::AddDialogFilters().first(), gui::AllSupportedFilter());
}

// Drives the folder dialog without exec(): it is shown, given a selection and accepted by direct
// calls. ConfirmCreate is replaced by a lambda, so the question about a new folder is answered in
// code and no box appears.
void TMainFormTest::directoryDialogAsksBeforeCreating() {
    TempDir tmp;
    const QString start = QString::fromStdString(tmp.Path());
    // Two levels are absent, "new" and "deeper" in it, so the question covers a path whose parent
    // does not exist either.
    const QString missing = QString::fromStdString(tmp / "new/deeper");
    std::filesystem::create_directories(tmp / "old");

    gui::TDirectoryDialog dialog(nullptr, start);
    QCOMPARE(dialog.windowTitle(), QString("Choose the working directory"));
    QCOMPARE(QDir(dialog.directory()).absolutePath(), QDir(start).absolutePath());
    QStringList asked;
    bool answer = false;
    // Captures by reference, so setting answer later changes the reply of this same dialog.
    dialog.ConfirmCreate = [&](const QString& path) {
        asked.append(path);
        return answer;
    };
    dialog.show();

    // "No" keeps the dialog open.
    dialog.selectFile(missing);
    dialog.accept();
    QCOMPARE(asked, QStringList{missing});
    QVERIFY(dialog.isVisible());
    // Rejected is also the result a dialog starts with, so this line alone would not show that the
    // dialog stayed open; the visibility check before it does.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    // "Yes" takes the missing directory; the run creates it.
    answer = true;
    // No new selection is made: the dialog has to have kept the path through the refusal.
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Chosen(), missing);
    QVERIFY(!std::filesystem::exists(tmp / "new"));

    // An existing directory is taken without a question.
    asked.clear();
    // A second dialog, because the first has already been closed with a result.
    gui::TDirectoryDialog again(nullptr, start);
    again.ConfirmCreate = [&](const QString& path) {
        asked.append(path);
        // Were the question asked after all, it would be recorded and the dialog would also stay
        // unaccepted, so both checks below would fail.
        return false;
    };
    again.show();
    const QString existing = QString::fromStdString(tmp / "old");
    again.selectFile(existing);
    again.accept();
    QCOMPARE(again.result(), int(QDialog::Accepted));
    QCOMPARE(QDir(again.Chosen()).absolutePath(), existing);
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join(",")));
}

// Covers the basic rule of adding: files of the kind already listed are appended, files of another
// kind start the list afresh. No files stand behind these names; only the names are used.
void TMainFormTest::addingFilesOfOneKindThenAnother() {
    Window w;
    w.Add({"/g/a.tbv", "/g/b.tbv"}, kRowTbv);
    w.Add({"/g/c.tbv", "/g/d.tbv", "/g/a.tbv"}, kRowTbv);  // duplicates are allowed
    QCOMPARE(w.Session().FileKind, jkTBV);
    QCOMPARE(w.Session().JobList, (std::vector<std::string>{"/g/a.tbv", "/g/b.tbv", "/g/c.tbv", "/g/d.tbv", "/g/a.tbv"}));
    QCOMPARE(w.Shown(), (QStringList{"/g/a.tbv", "/g/b.tbv", "/g/c.tbv", "/g/d.tbv", "/g/a.tbv"}));
    QVERIFY(w.ListCommands());

    w.Add({"/g/hero.tbb"}, kRowTbb);
    QCOMPARE(w.Session().FileKind, jkTBB);
    QCOMPARE(w.Session().JobList, std::vector<std::string>{"/g/hero.tbb"});
    QCOMPARE(w.Shown(), QStringList{"/g/hero.tbb"});

    w.Add({"/w/one.log", "/w/two.log"}, kRowLog);
    w.Add({"/w/three.log"}, kRowLog);
    QCOMPARE(w.Session().FileKind, jkLog);
    QCOMPARE(w.Session().JobList, (std::vector<std::string>{"/w/one.log", "/w/two.log", "/w/three.log"}));

    // The dialog opens with the file type last confirmed, the first one at start.
    QCOMPARE(w.dialogs->startRows, (std::vector<int>{kRowAll, kRowTbv, kRowTbv, kRowTbb, kRowLog}));

    // Names stay the bytes they were chosen as; only the list shows them decoded.
    const std::string latin = "/g/caf\xE9.tbf";
    // The byte E9 followed by a dot is not valid UTF-8, so the list shows it by the Windows-1252
    // table as an accented e, while the session keeps the single byte that opens the file.
    w.Add({latin}, kRowTbf);
    QCOMPARE(w.Session().JobList, std::vector<std::string>{latin});
    QCOMPARE(w.Shown(), QStringList{QString::fromUtf8("/g/caf\u00E9.tbf")});
}

// A project list is not an item itself: its lines become the items, and it replaces the list even
// when the kind stays the same.
void TMainFormTest::projectListsReplaceTheList() {
    TempDir tmp;
    const std::string first = tmp / "first.lst";
    const std::string second = tmp / "second.lst";
    // The blank line in the middle must survive as an empty item, the line ends must go, and the
    // byte E9 must pass unchanged, which gives exactly three items.
    WriteText(first, "C:\\work\\result.log\r\n\r\n/w/r\xE9sult.log\r\n");
    // There is no line end after the last line; it still counts as an item.
    WriteText(second, "/w2/result.log");

    Window w;
    w.Add({"/w/a.log"}, kRowLog);
    // The list held logs, and the kind becomes jkList rather than jkLog, although the lines read
    // name logs.
    w.Add({first, second}, kRowLst);  // only the first file chosen is read
    QCOMPARE(w.Session().FileKind, jkList);
    QCOMPARE(w.Session().JobList, (std::vector<std::string>{"C:\\work\\result.log", "", "/w/r\xE9sult.log"}));
    QCOMPARE(w.Shown().size(), 3);
    QVERIFY(w.ListCommands());

    // Already a project list: the next one still replaces the whole list.
    w.Add({second}, kRowLst);
    QCOMPARE(w.Session().JobList, std::vector<std::string>{"/w2/result.log"});
    QCOMPARE(w.Shown(), QStringList{"/w2/result.log"});

    // Added logs keep the kind of a project list apart: the list restarts.
    w.Add({"/w/b.log"}, kRowLog);
    QCOMPARE(w.Session().FileKind, jkLog);
    QCOMPARE(w.Session().JobList, std::vector<std::string>{"/w/b.log"});
}

// Cancelling must leave the kind, the items and the remembered file type alone, for an empty list
// and for a filled one.
void TMainFormTest::cancellingTheAddDialog() {
    Window w;
    w.Add({}, kRowTbv, false);
    QVERIFY(!w.ListCommands());
    QCOMPARE(w.Session().FileKind, TJobKind{0});

    w.Add({"/g/a.tbb"}, kRowTbb);
    w.Add({"/g/x.tbv"}, kRowTbv, false);
    QCOMPARE(w.Session().FileKind, jkTBB);
    QCOMPARE(w.Session().JobList, std::vector<std::string>{"/g/a.tbb"});
    QVERIFY(w.ListCommands());
    // Cancelling does not change the remembered file type.
    w.Add({}, kRowTbv, false);
    // The last call opened with the bitmap type, though the cancelled call before it carried the
    // package row.
    QCOMPARE(w.dialogs->startRows.back(), kRowTbb);
}

// The five-item list is the same for each row; the columns say which rows are selected, what is
// left and which row is current afterwards.
void TMainFormTest::removal_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("remaining");
    // The expected current row is the last one left, count minus one: 2 for three items, 4 for
    // five, and -1, Qt's "no row", for none.
    QTest::addColumn<int>("current");
    QTest::newRow("two adjacent") << QList<int>{1, 2} << QStringList{"/a.tbv", "/d.tbv", "/e.tbv"} << 2;
    QTest::newRow("first and last") << QList<int>{0, 4} << QStringList{"/b.tbv", "/c.tbv", "/d.tbv"} << 2;
    QTest::newRow("none selected") << QList<int>{}
                                   << QStringList{"/a.tbv", "/b.tbv", "/c.tbv", "/d.tbv", "/e.tbv"} << 4;
    QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4} << QStringList{} << -1;
}

// Selects rows as a user would, clicks Remove, and then compares three things that must agree: the
// widget, the session's list and the current row.
void TMainFormTest::removal() {
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, remaining);
    QFETCH(int, current);
    Window w;
    w.Add({"/a.tbv", "/b.tbv", "/c.tbv", "/d.tbv", "/e.tbv"}, kRowTbv);
    auto* list = w.Get<QListWidget>("LogList");
    list->clearSelection();
    // Makes row 0 current without selecting it. A plain setCurrentRow would select it as well, and
    // it would be removed along with the rows the test asked for.
    list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    for (int row : selected) list->item(row)->setSelected(true);

    w.Click("BRemLog");

    QCOMPARE(w.Shown(), remaining);
    std::vector<std::string> expected;
    // These names are plain ASCII, so converting the shown text back gives the same bytes the
    // session holds.
    for (const auto& s : remaining) expected.push_back(s.toStdString());
    QCOMPARE(w.Session().JobList, expected);
    QCOMPARE(list->currentRow(), current);
    QCOMPARE(w.ListCommands(), !remaining.isEmpty());
    QCOMPARE(w.Session().FileKind, jkTBV);  // even when the list is empty
    // The current item is made current without selecting it.
    if (selected.isEmpty()) QVERIFY(list->selectedItems().isEmpty());
}

// A round trip of the job list through a project list file: saved by one window, read by another,
// and compared byte for byte.
void TMainFormTest::savedListLoadsBackUnchanged() {
    TempDir tmp;
    Window w;
    // A duplicate, a blank within a name and a byte that is not UTF-8: none of them may be
    // dropped, trimmed or converted on the way.
    const std::vector<std::string> items = {"/g/a.tbv", "/g/caf\xE9 b.tbv", "/g/a.tbv"};
    w.Add(items, kRowTbv);
    w.dialogs->savePath = tmp / "jobs.lst";
    w.Click("BSaveList");
    // Every line ends in CR LF, the last one too, whatever the platform.
    QCOMPARE(ReadText(tmp / "jobs.lst"), std::string("/g/a.tbv\r\n/g/caf\xE9 b.tbv\r\n/g/a.tbv\r\n"));

    // Saving again replaces the file; cancelling writes nothing.
    w.Add({"/g/z.tbv"}, kRowTbv);
    // The list now has four items and savePath still names the old file, so a write despite the
    // cancel would show up as a fourth line.
    w.dialogs->saveOk = false;
    w.Click("BSaveList");
    QCOMPARE(ReadText(tmp / "jobs.lst"), std::string("/g/a.tbv\r\n/g/caf\xE9 b.tbv\r\n/g/a.tbv\r\n"));

    Window back;
    back.Add({tmp / "jobs.lst"}, kRowLst);
    QCOMPARE(back.Session().JobList, items);
    // A default-made directory_iterator is the end position. Differing from it means the folder
    // has entries, so the loop below does count something.
    QCOMPARE(std::filesystem::directory_iterator(tmp.Path()) == std::filesystem::directory_iterator(), false);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(tmp.Path())) files += e.is_regular_file() ? 1 : 0;
    QCOMPARE(files, 1);  // no temporary file left beside it
    QVERIFY(w.dialogs->errors.isEmpty());
}

// A complete run over two packages, watched from inside by a timer and examined afterwards in
// three places: the buttons, the results pane and result.log.
void TMainFormTest::runOverPackages() {
    TempDir tmp;
    const std::string a = MakePackage(tmp, "intro.tbv", "WAV", 2);
    const std::string b = MakePackage(tmp, "m\xFCsic.tbv", "MID", 3);  // not UTF-8: kept as bytes
    // Neither of the two folder levels exists; the run has to create both.
    const std::string work = tmp / "work/deeper";
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.Add({a, b}, kRowTbv);
    // Text left in the pane shows whether starting a run clears it.
    w.Get<QPlainTextEdit>("Results")->setPlainText("old results");
    w.dialogs->directory = work;

    std::vector<RunSample> samples;
    int processClicksDuringRun = 0;
    // A timer of interval 0 fires whenever events are processed. The run is made inside Click and
    // handles events as it goes, so the lambda is called in the middle of it; a form that stopped
    // doing so would yield no samples.
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        // Both conditions limit the samples to the stretch in which a run is under way and Stop
        // can be pressed.
        if (!w.Session().Running() || !w.Enabled("Stop")) return;
        samples.push_back({w.Enabled("Stop"), w.Enabled("SaveLog"), w.Enabled("BAddLog"), w.Enabled("BRemLog"),
                           w.Enabled("BProcess"), w.Session().Context.ResultLog.Lines().back()});
        // The post-increment lets the click happen at the first sample only. It re-enters the
        // Process command during the run; were it not ignored, the folder would be asked for
        // twice.
        if (processClicksDuringRun++ == 0) w.Click("BProcess");  // ignored: a run is in progress
    });
    sampler.start();
    // Returns when the run is over, message included, so the samples can be read from here on
    // without anything changing them.
    w.Click("BProcess");
    sampler.stop();

    // The window pumped its events during each item, with the buttons of a run.
    QVERIFY(!samples.empty());
    bool sawFirst = false, sawSecond = false;
    for (const auto& s : samples) {
        // Process stays enabled during a run although it does nothing then; adding, removing and
        // saving are switched off.
        QVERIFY(s.stop && !s.saveLog && !s.addLog && !s.remLog && s.process);
        // Collected over all the samples: one sample per item taken between its header and its
        // first target is enough.
        sawFirst |= s.item == "#Source: " + a;
        sawSecond |= s.item == "#Source: " + b;
    }
    QVERIFY(sawFirst && sawSecond);
    QCOMPARE(w.dialogs->directoryAsked, 1);

    // After the run.
    QCOMPARE(w.dialogs->information, QStringList{"Process status:|Operation complete!"});
    QVERIFY(w.dialogs->errors.isEmpty());
    QVERIFY(!w.Enabled("Stop"));
    QVERIFY(w.Enabled("SaveLog"));
    QVERIFY(w.Enabled("BAddLog") && w.Enabled("BExit") && w.ListCommands());
    QCOMPARE(w.Get<QLabel>("CurrentMessage")->text(), QString());
    QCOMPARE(w.Get<QLabel>("Extracted")->text(), QString());
    QCOMPARE(w.Get<QProgressBar>("Progress")->value(), 0);
    QCOMPARE(w.Get<QProgressBar>("Total")->value(), 0);
    QVERIFY(!w.Pane().contains("old results"));
    // Two members from the first package and three from the second.
    QCOMPARE(w.Pane().count("extracted."), 5);
    // Five result lines, then the summary: the total, WAV/ and MID/, the log.
    QCOMPARE(w.form->Surface().ResultCount(), std::size_t{5 + 4});

    TStringList log;
    log.LoadFromFile(work + "/result.log");
    const auto& lines = log.Lines();
    // Two header lines and two targets, then two header lines and three targets: nine lines. The
    // second block therefore begins at index 4.
    QCOMPARE(lines.size(), std::size_t{2 + 2 + 2 + 3});
    QCOMPARE(lines[0], std::string("#Format: TBV"));
    QCOMPARE(lines[1], "#Source: " + a);
    QCOMPARE(lines[4], std::string("#Format: TBV"));
    QCOMPARE(lines[5], "#Source: " + b);  // the item's bytes exactly
    QCOMPARE(CountPrefix(lines, "#Target: "), 5);
}

// Long enough (a few tenths of a second) to span several of the window's
// update intervals.
void TMainFormTest::longItemsRepaintAsTheyGo() {
    TempDir tmp;
    // A single item of 10000 members. The form must handle events within an item, not just between
    // items, to pass this test.
    const std::string big = MakePackage(tmp, "big.tbv", "DAT", 10000);
    Window w;
    w.form->show();
    w.Add({big}, kRowTbv);
    w.dialogs->directory = tmp / "work";

    QStringList messages;
    // largestBar keeps the highest value, since the bar is back at 0 when the run ends. paneLines
    // keeps the latest, so a value above 1 means the pane was growing while the run went on; an
    // empty pane counts as one block.
    int largestBar = 0, pumpsSeen = 0, paneLines = 0;
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!w.Session().Running()) return;
        // Counts how often the timer got its turn. With one item in the list, more than one turn
        // cannot be explained by pauses between items.
        ++pumpsSeen;
        messages.append(w.Get<QLabel>("CurrentMessage")->text());
        largestBar = std::max(largestBar, w.Get<QProgressBar>("Progress")->value());
        paneLines = w.Get<QPlainTextEdit>("Results")->blockCount();
    });
    sampler.start();
    w.Click("BProcess");

    // One item, yet the window kept handling events and showing progress.
    QVERIFY2(pumpsSeen > 1, qPrintable(QString::number(pumpsSeen)));
    QVERIFY(std::any_of(messages.begin(), messages.end(),
                        [](const QString& m) { return m.startsWith("Extracting M") && m.endsWith("from big.tbv..."); }));
    QVERIFY(largestBar > 0);
    QVERIFY(paneLines > 1);
    QCOMPARE(w.Pane().count("extracted."), 10000);
    QCOMPARE(w.dialogs->information, QStringList{"Process status:|Operation complete!"});
}

// Three ways in which a run comes to nothing: the folder dialog cancelled, the palette dialog
// cancelled, and no items at all. They differ in what the pane and the closing message do.
void TMainFormTest::runCancelledAtTheDirectoryOrPalette() {
    TempDir tmp;
    const std::string a = MakePackage(tmp, "a.tbv", "DAT", 1);
    const auto cwd = std::filesystem::current_path();

    Window w;
    w.Add({a}, kRowTbv);
    w.Get<QPlainTextEdit>("Results")->setPlainText("old");
    w.dialogs->directoryOk = false;
    w.Click("BProcess");
    // The pane is cleared even though the folder was refused, and the usual closing message still
    // appears.
    QCOMPARE(w.Pane(), QString());
    // With no better suggestion the folder dialog starts in the current directory.
    QCOMPARE(w.dialogs->directoryStart, cwd.string());
    QCOMPARE(w.dialogs->information, QStringList{"Process status:|Operation complete!"});
    QVERIFY(!std::filesystem::exists(tmp / "DAT"));
    QVERIFY(!std::filesystem::exists(cwd / "result.log"));

    // A font run whose palette dialog is cancelled ends without a message.
    Window f;
    // No such font exists. That no error is shown means the palette is asked for before the font
    // is opened.
    f.Add({tmp / "menu.tbf"}, kRowTbf);
    f.Get<QPlainTextEdit>("Results")->setPlainText("old");
    f.dialogs->directory = tmp / "fontwork";
    f.dialogs->paletteOk = false;
    f.Click("BProcess");
    QCOMPARE(f.Pane(), QString());
    QVERIFY(f.dialogs->information.isEmpty());
    QVERIFY(f.dialogs->errors.isEmpty());
    // The working folder had been chosen by then, yet a run given up at the palette must not leave
    // it as the current directory.
    QCOMPARE(std::filesystem::current_path(), cwd);
    QVERIFY(!std::filesystem::exists(tmp / "fontwork/result.log"));
    QVERIFY(f.Enabled("BAddLog") && f.ListCommands() && !f.Enabled("Stop"));

    // An empty list: nothing happens at all.
    Window e;
    e.Get<QPlainTextEdit>("Results")->setPlainText("kept");
    // Called directly, because with an empty list the button is disabled and a click would not
    // reach the command.
    e.form->BProcessClick();
    QCOMPARE(e.Pane(), QString("kept"));
    QCOMPARE(e.dialogs->directoryAsked, 0);
    QVERIFY(e.dialogs->information.isEmpty());
}

void TMainFormTest::stopEndsTheRunAfterTheCurrentItem() {
    // Stop ends the item in progress where it is: a package of many members
    // is cut short, its block is left out of result.log, the rest is not started.
    TempDir tmp;
    // Each package has its own member extension, so the folders AAA, BBB and CCC tell which items
    // were started.
    const std::string a = MakePackage(tmp, "a.tbv", "AAA", 2);
    // 4000 members keep the second item going long enough for the click to land in its middle.
    const std::string b = MakePackage(tmp, "b.tbv", "BBB", 4000);
    const std::string c = MakePackage(tmp, "c.tbv", "CCC", 2);
    const std::string work = tmp / "work";
    Window w;
    w.form->show();
    w.Add({a, b, c}, kRowTbv);
    w.dialogs->directory = work;

    bool stopWasEnabled = false, stopAfterClick = true;
    QTimer clicker;
    clicker.setInterval(0);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!w.Session().Running() || !w.Enabled("Stop")) return;
        // The first item leaves four lines in the log, its two headers and two targets, so a fifth
        // line means the second has begun. The file check adds that ten or so members are already
        // on disk when Stop is pressed.
        if (w.Session().Context.ResultLog.Count() < 5 || !std::filesystem::exists(work + "/BBB/b_M10.BBB")) return;
        stopWasEnabled = true;
        w.Click("Stop");
        // Read right after the click: Stop switches itself off while the run is still winding
        // down.
        stopAfterClick = w.Enabled("Stop");
        // Without this the timer would keep firing through the rest of the run.
        clicker.stop();
    });
    clicker.start();
    w.Click("BProcess");

    QVERIFY(stopWasEnabled);
    QVERIFY(!stopAfterClick);
    QVERIFY(w.Session().Context.Progress.StopRequested);
    // The first item is completed and saved; the second cut short, its files kept; the third not started.
    QVERIFY(std::filesystem::exists(work + "/AAA"));
    QVERIFY(std::filesystem::exists(work + "/BBB/b_M10.BBB"));
    // The last member of the package is absent, which shows that the item was ended early and not
    // merely followed by no other.
    QVERIFY(!std::filesystem::exists(work + "/BBB/b_M3999.BBB"));
    QVERIFY(!std::filesystem::exists(work + "/CCC"));
    TStringList log;
    log.LoadFromFile(work + "/result.log");
    // The block of the first item alone: two headers and two targets.
    QCOMPARE(log.Lines().size(), std::size_t{4});
    QCOMPARE(log.Get(1), "#Source: " + a);
    QVERIFY(w.Pane().contains("b.tbv was cut short by Stop"));
    QCOMPARE(w.dialogs->information, QStringList{"Process status:|Stopped: 1 of 3 items done."});
    QVERIFY(w.Enabled("SaveLog") && !w.Enabled("Stop") && w.Enabled("BAddLog") && w.ListCommands());
}

void TMainFormTest::checkAndStopOfAReplay() {
    // Check reports in the pane and changes nothing; Stop in a replay changes nothing either.
    TempDir tmp;
    // 300 members give the replay further down enough work to be stopped in.
    const std::string a = MakePackage(tmp, "a.tbv", "AAA", 300);
    const std::string work = tmp / "work";
    {
        // This first window only produces the extracted files and the log; it is gone before the
        // log is replayed by another.
        Window w;
        w.Add({a}, kRowTbv);
        w.dialogs->directory = work;
        w.Click("BProcess");
        QVERIFY(!w.Enabled("BCheck"));  // a list of packages has nothing to check
    }
    // A changed member is a normal input for a replay, so the check must still report success and
    // count 300 of 300 members.
    WriteText(work + "/AAA/a_M0.AAA", "edited");
    const std::string log = work + "/result.log";
    Window w;
    w.form->show();
    w.Add({log}, kRowLog);
    w.dialogs->directory = work;
    QVERIFY(w.Enabled("BCheck"));
    w.Click("BCheck");
    QVERIFY2(w.Pane().contains("result.log block 1 (" + QString::fromStdString(a) + "): members: 300 of 300 from files"),
             qPrintable(w.Pane()));
    QCOMPARE(w.dialogs->information, QStringList{"Check status:|Check complete: the replay would succeed."});
    // Check goes through the replay but must not leave a rebuilt package behind.
    QVERIFY(!std::filesystem::exists(work + "/a.tbv"));
    QCOMPARE(w.dialogs->fontAsked, 0);  // no level block: no font to measure against

    // Emptied so that the comparison after the stopped replay sees only the messages of that run.
    w.dialogs->information.clear();
    QTimer clicker;
    clicker.setInterval(0);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!w.Session().Running() || !w.Enabled("Stop")) return;
        // Pressed at the first chance. A replay puts its result in place at the end, so a stop
        // before that leaves the folder without a package.
        w.Click("Stop");
        clicker.stop();
    });
    clicker.start();
    w.Click("BProcess");
    QVERIFY(!std::filesystem::exists(work + "/a.tbv"));  // the rebuilt package was not put in place
    QVERIFY(w.Pane().contains("Stopped in result.log: no file was changed."));
    QCOMPARE(w.dialogs->information, QStringList{"Process status:|Stopped: 0 of 1 items done. No file was changed."});
}

// Check of a log with a level block asks for the game's font as a font
// extraction asks for the palette; the texts wider than the ones they replace
// are listed in the pane. Cancel checks without measuring.
void TMainFormTest::checkAsksForTheFontOfLevelTexts() {
    TempDir tmp;
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. It adds up as 1 + 11 + 1 + 9 + 1 = 23, which puts "Hello world" at offset 1 and "Good
    // bye!" at offset 13.
    const std::string text("\0Hello world\0Good bye!\0", 23);
    const std::string level = tmp / "f.lev";
    WriteText(level, text);
    const std::string log = tmp / "f.log";
    // The two numbers of a txh line agree with the level file in hexadecimal: 00000001 and 000B
    // are offset 1 and the 11 bytes of "Hello world", 0000000D and 0009 are offset 13 and the 9
    // bytes of "Good bye!". Both have to be changed whenever the level text is.
    WriteText(log, "#Format: LEV\r\n#Source: " + level +
                       "\r\n"
                       "txh 00000001 000B Bonjour\r\n"                      // fits
                       "txh 0000000D 0009 Au revoir \xE0 bient\xF4t\r\n");  // wider than "Good bye!"
    Window w;
    w.Add({log}, kRowLog);
    w.dialogs->directory = tmp / "work";
    std::filesystem::create_directory(tmp / "work");  // a check makes no folder
    // Literal concatenation: the macro has to expand to a quoted string.
    w.dialogs->font = SORVANE_SOURCE_DIR "/examples/sample.tbf";
    w.Click("BCheck");
    QCOMPARE(w.dialogs->fontAsked, 1);
    // The width of the new text is left open in the pattern, while the 60 pixels of the replaced
    // text are fixed and depend on the sample font.
    QVERIFY2(w.Pane().contains(QRegularExpression("Warning: f.log line 4: the new text is \\d+ pixels wide, the text it "
                                                  "replaces 60 \\(font [^)]+\\)")),
             qPrintable(w.Pane()));
    // "Bonjour" is narrower than "Hello world", so its line must not be listed.
    QVERIFY2(!w.Pane().contains("line 3"), qPrintable(w.Pane()));
    QCOMPARE(w.dialogs->information, QStringList{"Check status:|Check complete: the replay would succeed."});

    w.dialogs->information.clear();
    // The scripted dialog still fills in a font path here; the form has to go by the refusal and
    // leave the measuring out.
    w.dialogs->fontOk = false;
    w.Click("BCheck");
    QCOMPARE(w.dialogs->fontAsked, 2);
    QVERIFY2(!w.Pane().contains("pixels wide"), qPrintable(w.Pane()));
    QVERIFY2(w.Pane().contains("f.log block 1"), qPrintable(w.Pane()));  // the check itself ran
    QCOMPARE(w.dialogs->information, QStringList{"Check status:|Check complete: the replay would succeed."});
    // Neither of the two checks may write to the level file.
    QCOMPARE(ReadText(level), text);
}

// The run ends at the failing item: what the first item wrote stays, the third is not begun, and
// the buttons come back so that work can go on.
void TMainFormTest::errorInTheSecondOfThreeItems() {
    TempDir tmp;
    const std::string a = MakePackage(tmp, "a.tbv", "AAA", 2);
    const std::string bad = tmp / "bad.tbv";
    WriteFile(bad, Bytes(5, 0));  // too short for the member count
    const std::string c = MakePackage(tmp, "c.tbv", "CCC", 2);
    const std::string work = tmp / "work";
    Window w;
    w.Add({a, bad, c}, kRowTbv);
    w.dialogs->directory = work;
    w.Click("BProcess");

    QCOMPARE(w.dialogs->errors.size(), 1);
    QVERIFY2(w.dialogs->errors[0].contains("Stream read error"), qPrintable(w.dialogs->errors[0]));
    QVERIFY2(w.dialogs->errors[0].contains("bad.tbv"), qPrintable(w.dialogs->errors[0]));
    QVERIFY(w.dialogs->information.isEmpty());
    // An error leaves no result.log, unlike Stop, after which the finished items are recorded.
    QVERIFY(!std::filesystem::exists(work + "/result.log"));
    QVERIFY(std::filesystem::exists(work + "/AAA"));
    QVERIFY(!std::filesystem::exists(work + "/CCC"));
    // Buttons restored; the results of the first item can be saved.
    QVERIFY(!w.Enabled("Stop"));
    QVERIFY(w.Enabled("SaveLog"));
    QVERIFY(w.Enabled("BAddLog") && w.Enabled("BExit") && w.ListCommands());
    QVERIFY(!w.Session().Running());
    // The two lines of the first item remain in the pane beside the error.
    QCOMPARE(w.Pane().count("extracted."), 2);

    // The window stays usable: the next run goes through.
    w.Get<QListWidget>("LogList")->item(1)->setSelected(true);
    w.Click("BRemLog");
    // The folder still holds the first item's unedited files. earlierAnswers is empty, so a
    // question about them would cancel the run and CCC would not appear.
    w.Click("BProcess");
    QCOMPARE(w.dialogs->information, QStringList{"Process status:|Operation complete!"});
    QVERIFY(std::filesystem::exists(work + "/result.log"));
    QVERIFY(std::filesystem::exists(work + "/CCC"));
}

// Errors outside a run, from reading and from writing a list. Each must reach the error dialog
// once and leave the commands working.
void TMainFormTest::errorsOfCommandsAreShownAndTheWindowStaysUsable() {
    TempDir tmp;
    Window w;
    w.Add({"/g/a.tbv"}, kRowTbv);

    // A project list that cannot be read: the kind is already a project
    // list, the list is empty (the kind changed) and the list commands stay off.
    w.Add({tmp / "missing.lst"}, kRowLst);
    QCOMPARE(w.dialogs->errors.size(), 1);
    QVERIFY2(w.dialogs->errors[0].startsWith("Cannot open file"), qPrintable(w.dialogs->errors[0]));
    QCOMPARE(w.Session().FileKind, jkList);
    QVERIFY(w.Session().JobList.empty());
    QVERIFY(!w.ListCommands());

    // A list that cannot be written.
    w.Add({"/g/b.tbv"}, kRowTbv);
    // Saving does not create folders, so the absent parents make the write fail.
    w.dialogs->savePath = tmp / "no/such/dir/jobs.lst";
    w.Click("BSaveList");
    QCOMPARE(w.dialogs->errors.size(), 2);
    QVERIFY2(w.dialogs->errors[1].startsWith("Cannot create file"), qPrintable(w.dialogs->errors[1]));
    QVERIFY(w.ListCommands());

    // The same command with a usable path: the count of errors stays at two.
    w.dialogs->savePath = tmp / "jobs.lst";
    w.Click("BSaveList");
    QCOMPARE(w.dialogs->errors.size(), 2);
    QVERIFY(std::filesystem::exists(tmp / "jobs.lst"));
}

// Runs the application's own event loop and expects the Exit button to end it. The click is queued
// by a timer, since quitting has an effect only once exec() is running.
void TMainFormTest::exitClosesTheApplication() {
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    // A tool window, but still the one that ends the application.
    QTimer::singleShot(0, [&] { w.Click("BExit"); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });  // only if the window failed to end it
    // Exit code 0 comes from the closing of the last window; 1 could only come from the time limit
    // above.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!w.form->isVisible());
}

// Exit during a run works like a delayed Stop: the item in progress is completed, the log is
// written, and then the window goes away without a closing message.
void TMainFormTest::closingDuringARunEndsItAfterTheItem() {
    TempDir tmp;
    const std::string a = MakePackage(tmp, "a.tbv", "AAA", 2);
    const std::string b = MakePackage(tmp, "b.tbv", "BBB", 2);
    const std::string work = tmp / "work";
    Window w;
    w.form->show();
    w.Add({a, b}, kRowTbv);
    w.dialogs->directory = work;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!w.Session().Running() || !w.Enabled("Stop")) return;
        // The click lands while the first package is being extracted, so the second is the one
        // that must not be started.
        w.Click("BExit");
        closer.stop();
    });
    closer.start();
    w.Click("BProcess");

    QVERIFY(!w.form->isVisible());
    QVERIFY(w.dialogs->information.isEmpty());  // no one is left to read it
    TStringList log;
    log.LoadFromFile(work + "/result.log");
    // The complete block of the first item, two headers and two targets.
    QCOMPARE(log.Lines().size(), std::size_t{4});
    QVERIFY(!std::filesystem::exists(work + "/BBB"));
}

// Saves the pane as RTF and reads the file back, then goes through a cancelled and a failed save.
// The state of SaveLog is part of the contract: off after a save that worked, on after one that
// did not.
void TMainFormTest::savingResultsWritesRtf() {
    TempDir tmp;
    const std::string a = MakePackage(tmp, "a.tbv", "DAT", 2);
    Window w;
    w.Add({a}, kRowTbv);
    w.dialogs->directory = tmp / "work";
    w.Click("BProcess");
    QVERIFY(w.Enabled("SaveLog"));

    // The pane is editable: what it holds now is what is saved.
    auto* pane = w.Get<QPlainTextEdit>("Results");
    // Backslashes and braces are syntax in RTF, the accented letter and the euro sign lie in
    // Windows-1252, and the two last characters lie outside it, so one line passes through each
    // way of writing a character.
    pane->appendPlainText(QString::fromUtf8("C:\\dir\\{x}.tbv caf\u00E9 \u20AC5 \u65E5\u672C"));
    pane->appendPlainText("");
    pane->appendPlainText("  indented\tand tabbed");
    // Taken after the additions; the two lines of the run and the empty line are part of the
    // comparison.
    const QStringList shown = pane->toPlainText().split('\n');

    // The name ends in .txt and is kept as given; the contents are RTF all the same.
    w.dialogs->savePath = tmp / "results.txt";
    w.Click("SaveLog");
    const std::string rtf = ReadText(tmp / "results.txt");
    QVERIFY(rtf.rfind("{\\rtf1", 0) == 0);
    // RTF is written as 7-bit text, everything else as escapes. The loop variable is unsigned on
    // purpose: where char is signed, a byte from 0x80 up would be negative and pass.
    for (unsigned char ch : rtf) QVERIFY(ch < 0x80);
    QCOMPARE(RtfParagraphs(rtf), shown);
    // The message names the file without its folder.
    QCOMPARE(w.dialogs->information, (QStringList{"Process status:|Operation complete!", "Operation status|results.txt"}));
    QVERIFY(!w.Enabled("SaveLog"));

    // Cancelled: nothing happens.
    pane->appendPlainText("more");
    // Switched on by hand, since the save above turned the button off and a click on it would
    // otherwise do nothing.
    w.Get("SaveLog")->setEnabled(true);
    w.dialogs->saveOk = false;
    w.Click("SaveLog");
    QCOMPARE(w.dialogs->information.size(), 2);
    QVERIFY(w.Enabled("SaveLog"));

    // A save that fails shows the error, no status message, and keeps SaveLog.
    w.dialogs->saveOk = true;
    w.dialogs->savePath = tmp / "no/such/dir/r.rtf";
    w.Click("SaveLog");
    QCOMPARE(w.dialogs->errors.size(), 1);
    QVERIFY2(w.dialogs->errors[0].startsWith("Cannot create file"), qPrintable(w.dialogs->errors[0]));
    QCOMPARE(w.dialogs->information.size(), 2);
    QVERIFY(w.Enabled("SaveLog"));
}

// Rows for the RTF writer alone, with no window: empty input, syntax characters, and characters
// inside and outside the code page.
void TMainFormTest::rtfDocumentReadsBackLineByLine_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("no lines") << QStringList{};
    QTest::newRow("plain") << QStringList{"a.WAV extracted.", "b.WAV extracted."};
    // The last text looks like a hexadecimal RTF escape; read back as the letter A it would show
    // that its backslash had not been escaped.
    QTest::newRow("RTF syntax in text") << QStringList{"\\par {\\b x} \\", "}{", "\\'41"};
    QTest::newRow("code page bytes") << QStringList{QString::fromUtf8("\u00E9\u00FF\u00A0 \u20AC\u2122\u0178")};
    // U+1F600 takes two 16-bit units in a QString, and RTF's Unicode escapes carry 16 bits each,
    // so both halves must survive. The single 0x81 has no character in Windows-1252.
    QTest::newRow("beyond the code page")
        << QStringList{QString::fromUtf8("\u65E5\u672C\uFFFD \U0001F600 \u0100"), QString(QChar(0x81))};
    // An RTF reader may swallow a blank after a control word, so leading blanks, trailing blanks
    // and empty lines are checked explicitly, one of them at the very end.
    QTest::newRow("blanks and empties") << QStringList{" lead", "", "trail ", "\ttab", ""};
}

// Writer and reader are tested as a pair: whatever lines go in must come out, in number as well as
// in content.
void TMainFormTest::rtfDocumentReadsBackLineByLine() {
    QFETCH(QStringList, lines);
    const std::string rtf = gui::RtfDocument(lines);
    for (unsigned char ch : rtf) QVERIFY(ch < 0x80);
    QCOMPARE(RtfParagraphs(rtf), lines);
}

// The rule behind the rows: bytes that form valid UTF-8 are shown as such, and otherwise the whole
// text is read as Windows-1252.
void TMainFormTest::displayTextDecodesForShowingOnly_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("C:\\game\\intro.tbv") << QString("C:\\game\\intro.tbv");
    QTest::newRow("utf-8 path") << QByteArray("/g/caf\xC3\xA9.tbv") << QString::fromUtf8("/g/caf\u00E9.tbv");
    // E9 followed by a blank is not valid UTF-8, so the bytes are taken one by one: E9 is the
    // accented e, 80 the euro sign and 99 the trade mark sign.
    QTest::newRow("code page name") << QByteArray("caf\xE9 \x80\x99") << QString::fromUtf8("caf\u00E9 \u20AC\u2122");
    // Windows-1252 assigns nothing to 81; it is shown as U+0081 rather than dropped or replaced.
    QTest::newRow("undefined code page byte") << QByteArray("\x81") << QString(QChar(0x81));
    // C3 opens a two-byte sequence, but a parenthesis cannot continue one. The text falls back to
    // the code page and C3 becomes a capital A with tilde.
    QTest::newRow("broken utf-8") << QByteArray("\xC3(") << QString::fromUtf8("\u00C3(");
}

void TMainFormTest::displayTextDecodesForShowingOnly() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(gui::DisplayText(bytes.toStdString()), shown);
}

// Talks to the surface that a run reports to, without a run. Values and result lines set there are
// shown after Flush, which is why each step flushes before it looks at a control.
void TMainFormTest::progressBarsShowOutOfRangePositions() {
    Window w;
    auto& s = w.form->Surface();
    auto* progress = w.Get<QProgressBar>("Progress");
    s.SetProgressMax(64);
    s.SetProgress(80);  // past the maximum: a full bar
    s.Flush();
    QCOMPARE(progress->maximum(), 64);
    QCOMPARE(progress->value(), 64);
    s.SetProgress(-3);
    s.Flush();
    QCOMPARE(progress->value(), 0);
    // Qt turns a bar whose minimum and maximum are both 0 into an endless busy indicator, so the
    // maximum has to be kept above 0.
    s.SetProgressMax(0);  // no busy bar
    s.Flush();
    QVERIFY(progress->maximum() > 0);

    // Results not pushed to the pane yet still count.
    s.ClearResults();
    s.AddResult("one");
    s.AddResult("two");
    QCOMPARE(s.ResultCount(), std::size_t{2});
    s.Flush();
    QCOMPARE(w.Pane(), QString("one\ntwo"));
    // Flushing moves the lines to the pane and must not change the count.
    QCOMPARE(s.ResultCount(), std::size_t{2});
}

// Tries each name under each file type. A known extension decides the kind whatever type is
// chosen; an unknown one takes the kind of the type, except under "all supported files", where
// there is none to take.
void TMainFormTest::kindComesFromTheExtension() {
    TempDir tmp;
    // Every file exists: under the project-list type an unknown name is read as one.
    const struct {
        const char* name;
        TJobKind kind;  // 0: the kind of the file type chosen
    } names[] = {{"a.tbv", jkTBV},  {"B.TBB", jkTBB},     {"c.Tbf", jkTBF}, {"result.log", jkLog},
                 {"jobs.LST", jkList}, {"notes.txt", 0}, {"README", 0},    {"x.tbv.bak", 0}};
    for (const auto& n : names) WriteText(tmp / n.name, "/w/result.log\r\n");
    for (int row = kRowTbv; row <= kRowLog; ++row) {
        for (const auto& n : names) {
            // A new window for each pair, so neither the list nor the remembered file type carries
            // over.
            Window w;
            const std::string path = tmp / n.name;
            w.Add({path}, row);
            // Under the bitmap type, for example, result.log is still a log, while notes.txt
            // becomes a bitmap job.
            const TJobKind expected = n.kind != 0 ? n.kind : KindRow(row).Kind;
            const QString what = QString("%1 under type %2").arg(n.name).arg(row);
            QVERIFY2(w.Session().FileKind == expected, qPrintable(what));
            // A project list is read at once, so its single line is the item; for the other kinds
            // the path itself is.
            const auto items = expected == jkList ? std::vector<std::string>{"/w/result.log"}
                                                  : std::vector<std::string>{path};
            QVERIFY2(w.Session().JobList == items, qPrintable(what));
            QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(what));
            // The file type confirmed is still the one the dialog opens with next.
            w.Add({}, kRowTbv, false);
            QVERIFY2(w.dialogs->startRows.back() == row, qPrintable(what));
        }
    }
    // Under all supported files a name of no known kind is refused, not
    // taken as the last type confirmed.
    for (const auto& n : names) {
        Window w;
        w.Add({tmp / n.name}, kRowAll);
        const QString what = QString("%1 under all supported files").arg(n.name);
        // For the unknown names the expected kind is 0: the refusal leaves the window as it was,
        // and exactly these names must give an error.
        QVERIFY2(w.Session().FileKind == n.kind, qPrintable(what));
        QVERIFY2(w.dialogs->errors.isEmpty() == (n.kind != 0), qPrintable(what));
        w.Add({}, kRowTbv, false);
        QVERIFY2(w.dialogs->startRows.back() == kRowAll, qPrintable(what));
    }
    // Only the file name's extension counts, in any case.
    QCOMPARE(KindOfExtension("/g.tbv/intro"), TJobKind{0});
    // The name is cut at backslashes too and compared without regard to case, on whatever platform
    // the program runs.
    QCOMPARE(KindOfExtension("C:\\GAME\\INTRO.TBV"), jkTBV);
    QCOMPARE(KindOfExtension("font.tbf."), TJobKind{0});
    // A name that consists of an extension alone still counts, unlike in std::filesystem, where a
    // leading dot does not begin an extension.
    QCOMPARE(KindOfExtension(".log"), jkLog);
}

// A job list has one kind, so a choice that mixes kinds is refused as a whole, with a message that
// groups the names by kind.
void TMainFormTest::severalKindsAtOnceAreRefused() {
    const struct {
        const char* what;
        std::vector<std::string> files;
        int row;
        QStringList named;  // in the message
    } rows[] = {
        {"package and font", {"/g/a.tbv", "/g/b.tbf", "/g/c.tbv"}, kRowTbv,
         {"packages (.tbv): a.tbv, c.tbv", "fonts (.tbf): b.tbf"}},
        {"log and project list", {"/w/result.log", "/w/jobs.lst"}, kRowLog,
         {"logs (.log): result.log", "a project list (.lst): jobs.lst"}},
        {"unknown name under another type", {"/g/a.tbb", "/g/notes.txt"}, kRowTbv,
         {"frame bitmaps (.tbb): a.tbb", "packages (.tbv): notes.txt"}},
    };
    for (const auto& r : rows) {
        Window w;
        // Something to lose: a refused choice that still replaced or extended the list would
        // change this entry or the kind.
        w.Add({"/g/keep.tbb"}, kRowTbb);
        w.Add(r.files, r.row);
        QVERIFY2(w.dialogs->errors.size() == 1, r.what);
        const QString message = w.dialogs->errors[0];
        QVERIFY2(message.contains("several kinds"), qPrintable(message));
        // Files appear without their folders. In the third row notes.txt is listed as a package
        // because an unknown name takes the chosen type, and that is what makes the choice a mixed
        // one.
        for (const QString& part : r.named) QVERIFY2(message.contains(part), qPrintable(message + " / " + part));
        // Nothing added, nothing replaced.
        QVERIFY2(w.Session().JobList == std::vector<std::string>{"/g/keep.tbb"}, r.what);
        QVERIFY2(w.Session().FileKind == jkTBB, r.what);
        QVERIFY(w.ListCommands());
        QVERIFY2(w.Pane().contains("Error: " + message), qPrintable(w.Pane()));
    }
}

// The note in the results pane appears only when a list with items gives way to another kind;
// first adds, further adds and adds to an emptied list are silent.
void TMainFormTest::replacingTheListSaysSo() {
    Window w;
    w.Add({"/g/a.tbv"}, kRowTbv);
    QCOMPARE(w.Pane(), QString());  // nothing was replaced
    w.Add({"/g/b.tbv"}, kRowTbv);
    QCOMPARE(w.Pane(), QString());
    w.Add({"/g/hero.tbb"}, kRowTbv);  // a typed name: its extension decides
    QCOMPARE(w.Session().FileKind, jkTBB);
    QCOMPARE(w.Session().JobList, std::vector<std::string>{"/g/hero.tbb"});
    QCOMPARE(w.Pane(), QString("Job list replaced: it held packages (.tbv); the files added are frame bitmaps (.tbb)."));

    // After a removal empties the list there is nothing to replace.
    w.Get<QListWidget>("LogList")->item(0)->setSelected(true);
    w.Click("BRemLog");
    // Cleared so that the note from before cannot be mistaken for a new one.
    w.Get<QPlainTextEdit>("Results")->clear();
    w.Add({"/g/menu.tbf"}, kRowTbf);
    QCOMPARE(w.Pane(), QString());
    // The kind does change here, from bitmaps to fonts; with no items left there was just nothing
    // to announce.
    QCOMPARE(w.Session().FileKind, jkTBF);
}

namespace {

// Plays a drag and drop of files as two events, entering and dropping. The widget passed in has to
// be the QListWidget, since it is cast without a check. accepted, when given, tells whether the
// list would take the files at all.
void Drop(QWidget* list, const QStringList& paths, bool* accepted = nullptr) {
    // Item views receive drag events through their viewport, not through the outer widget.
    auto* view = static_cast<QListWidget*>(list)->viewport();
    // May live on the stack: sendEvent returns after the event has been handled, so the pointers
    // in the events stay valid for as long as they are used.
    QMimeData data;
    QList<QUrl> urls;
    // Names that begin with "http" become web addresses; anything else is taken as a local path.
    for (const QString& p : paths) urls.append(p.startsWith("http") ? QUrl(p) : QUrl::fromLocalFile(p));
    data.setUrls(urls);
    const QPointF at(20, 20);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    if (accepted) *accepted = enter.isAccepted();
    // As with a real drag, a refused entry is not followed by a drop.
    if (!enter.isAccepted()) return;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
}

}  // namespace

// Dropped files go through the same rules as chosen ones: kind by extension, replacement
// announced, mixed kinds refused. There is no chosen file type to fall back on, so unknown names
// are refused.
void TMainFormTest::dropsFollowTheSameRules() {
    TempDir tmp;
    Window w;
    w.form->show();
    auto* list = w.Get("LogList");
    // The second name has its extension in capitals and still belongs to the same kind.
    Drop(list, {"/g/a.tbb", "/g/B.TBB"});
    QCOMPARE(w.Session().FileKind, jkTBB);
    QCOMPARE(w.Session().JobList, (std::vector<std::string>{"/g/a.tbb", "/g/B.TBB"}));
    QVERIFY(w.ListCommands());
    QVERIFY(w.dialogs->startRows.empty());  // no dialog

    Drop(list, {"/g/c.tbv"});
    QCOMPARE(w.Session().JobList, std::vector<std::string>{"/g/c.tbv"});
    QVERIFY(w.Pane().contains("Job list replaced: it held frame bitmaps (.tbb); the files added are packages (.tbv)."));

    // Names of no known kind, folders and mixed kinds are refused; the list stays.
    std::filesystem::create_directories(tmp / "folder");
    const struct {
        QStringList paths;
        const char* expected;
    } refused[] = {{{"/g/notes.txt"}, "Not added: notes.txt."},
                   {{QString::fromStdString(tmp / "folder")}, "Not added: folder."},
                   {{"/g/d.tbv", "/g/e.tbf"}, "several kinds"}};
    for (const auto& r : refused) {
        // Counted before each drop, so that each refusal is seen to give exactly one message.
        const int errors = static_cast<int>(w.dialogs->errors.size());
        Drop(list, r.paths);
        QCOMPARE(w.dialogs->errors.size(), errors + 1);
        QVERIFY2(w.dialogs->errors.back().contains(r.expected), qPrintable(w.dialogs->errors.back()));
        QCOMPARE(w.Session().JobList, std::vector<std::string>{"/g/c.tbv"});
    }
    // The refusal names every kind the window takes, as the dialog's file types do.
    Drop(list, {"/g/notes.txt"});
    // Goes over the format table instead of a fixed list, so a newly registered format is checked
    // here without a change to the test.
    for (const TFormat* format : FormatTable) {
        // Built from pointer and length, which does not need a terminating zero after the
        // extension.
        const QString extension = QString::fromLatin1(format->Extension.data(), format->Extension.size());
        QVERIFY2(w.dialogs->errors.back().contains("(" + extension + ")"), qPrintable(w.dialogs->errors.back()));
        QVERIFY(gui::SelectLogFilters().join("|").contains("*" + extension));
    }

    // A project list dropped replaces the list by its lines.
    WriteText(tmp / "jobs.lst", "/w/one.log\r\n/w/two.log\r\n");
    Drop(list, {QString::fromStdString(tmp / "jobs.lst")});
    QCOMPARE(w.Session().FileKind, jkList);
    QCOMPARE(w.Session().JobList, (std::vector<std::string>{"/w/one.log", "/w/two.log"}));

    // No web addresses; and nothing while adding is off, as during a run.
    bool accepted = true;
    Drop(list, {"https://example.invalid/a.tbv"}, &accepted);
    QVERIFY(!accepted);
    // Switched off by hand to stand for the state during a run; the drop must look at the button
    // before it touches the list.
    w.Get("BAddLog")->setEnabled(false);
    Drop(list, {"/g/f.log"});
    QCOMPARE(w.Session().JobList, (std::vector<std::string>{"/w/one.log", "/w/two.log"}));
}

// Sends keys to the window and looks for the effect of the matching button. The order matters: the
// first keys need an empty list, later ones the items added before them, and the last closes the
// window.
void TMainFormTest::shortcutsClickTheirButtons() {
    TempDir tmp;
    const std::string a = MakePackage(tmp, "a.tbv", "AAA", 1);
    Window w;
    w.form->show();
    w.form->activateWindow();
    // Qt delivers shortcuts only in the active window, so being visible is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));

    // Each tool tip names its command and its shortcut.
    const struct {
        const char* button;
        const char* tip;
    } tips[] = {{"BAddLog", "Add files to the job list (Ctrl+O, Ins)"},
                {"BSaveList", "Save the job list as a project list (Ctrl+S)"},
                {"BRemLog", "Remove the selected files from the job list (Del)"},
                {"BProcess", "Process the job list (F5)"},
                {"BCheck", "Check what replaying the logs would do, changing nothing (F6)"},
                {"BExit", "Exit (Ctrl+Q)"},
                {"Stop", "Stop the run; a replay then changes no file (Esc)"}};
    for (const auto& t : tips) QCOMPARE(w.Get(t.button)->toolTip(), QString(t.tip));

    // Disabled commands ignore their keys.
    QTest::keyClick(w.form.get(), Qt::Key_F5);
    QTest::keyClick(w.form.get(), Qt::Key_S, Qt::ControlModifier);
    // Process is off while the list is empty, so F5 must not get as far as the folder dialog.
    QCOMPARE(w.dialogs->directoryAsked, 0);

    // Queued directly instead of through Window::Add, which would click the button and leave the
    // key untested.
    w.dialogs->picks.push_back({true, {a, a}, kRowTbv});
    QTest::keyClick(w.form.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(w.Session().JobList.size(), std::size_t{2});
    w.dialogs->picks.push_back({true, {a}, kRowTbv});
    QTest::keyClick(w.form.get(), Qt::Key_Insert);
    QCOMPARE(w.Session().JobList.size(), std::size_t{3});

    w.dialogs->savePath = tmp / "jobs.lst";
    QTest::keyClick(w.form.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(std::filesystem::exists(tmp / "jobs.lst"));

    // Delete removes from the list when the list has the focus, and edits the
    // results pane when the pane has it.
    auto* list = w.Get<QListWidget>("LogList");
    auto* pane = w.Get<QPlainTextEdit>("Results");
    pane->setPlainText("ab");
    pane->setFocus();
    pane->moveCursor(QTextCursor::Start);
    list->item(0)->setSelected(true);
    // A list item is selected as well, so the key has two possible meanings. With the focus in the
    // pane it must delete the "a" of "ab" and leave the three items alone.
    QTest::keyClick(pane, Qt::Key_Delete);
    QCOMPARE(w.Session().JobList.size(), std::size_t{3});
    QCOMPARE(pane->toPlainText(), QString("b"));
    list->setFocus();
    // The same key with the focus in the list: the selected item goes, leaving two.
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(w.Session().JobList.size(), std::size_t{2});

    // F5 runs; Esc during the run stops it in the item in progress.
    w.dialogs->directory = tmp / "work";
    QTimer stopper;
    stopper.setInterval(0);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (!w.Session().Running() || !w.Enabled("Stop")) return;
        // Sent to the form, as any key would be that no other control claims.
        QTest::keyClick(w.form.get(), Qt::Key_Escape);
        stopper.stop();
    });
    stopper.start();
    QTest::keyClick(w.form.get(), Qt::Key_F5);
    QCOMPARE(w.dialogs->directoryAsked, 1);
    QVERIFY(w.Session().Context.Progress.StopRequested);
    // The first item was cut short: it is left out of result.log, which is not written.
    QVERIFY(!std::filesystem::exists(tmp / "work/result.log"));
    QVERIFY(w.Pane().contains("was cut short by Stop"));

    QTest::keyClick(w.form.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!w.form->isVisible());
}

// F1 has to go through ShowAbout, with the version and a link to the homepage; the text printed on
// the command line is built from the same two constants.
void TMainFormTest::f1ShowsTheVersionAndHomepage() {
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QTest::keyClick(w.form.get(), Qt::Key_F1);
    QCOMPARE(w.dialogs->abouts.size(), 1);
    QVERIFY(w.dialogs->abouts[0].contains(QString("Sorvane ") + kVersion));
    QVERIFY(w.dialogs->abouts[0].contains(QString("href=\"") + kHomepage + "\""));
    QCOMPARE(gui::VersionText(), std::string("sorvane ") + kVersion + "\n" + kHomepage + "\n");
}

// The help lists every kind the window takes, a newly registered one too,
// in lines that fit a terminal.
void TMainFormTest::helpNamesEveryKind() {
    const std::string help = gui::UsageText();
    for (const TFormat* format : FormatTable) {
        const std::string ext(format->Extension);
        // The extension has to be followed by a blank, a parenthesis or a comma. Otherwise a
        // longer extension that begins with the same letters would count as a mention of the
        // shorter one.
        QVERIFY2(help.find(ext + " ") != std::string::npos || help.find(ext + ")") != std::string::npos ||
                     help.find(ext + ",") != std::string::npos,
                 (ext + " missing from:\n" + help).c_str());
    }
    // Walks the text line by line. end is set in the body before the loop step uses it, and a last
    // line without a line end fails the check and leaves the test, so the step does not work from
    // npos.
    for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
        end = help.find('\n', at);
        QVERIFY2(end != std::string::npos && end - at <= 72, help.substr(at, end - at).c_str());
    }
}

// Arguments without the program's name, the action expected of them and the files the window
// should open with; for actions other than Window the files are not compared.
void TMainFormTest::commandLine_data() {
    using TAction = gui::TCommandLine::TAction;
    QTest::addColumn<QStringList>("args");
    // Stored as int, so that the enumeration need not be made known to Qt's meta-type system.
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("files");  // for the window; "~/" stands for the current directory
    QTest::newRow("nothing") << QStringList{} << int(TAction::Window) << QStringList{};
    QTest::newRow("files in order") << QStringList{"/g/b.tbb", "a.tbb", "./sub/c.tbb"} << int(TAction::Window)
                                    << QStringList{"/g/b.tbb", "~/a.tbb", "~/sub/c.tbb"};
    // The option wins although a file comes before it: no window is opened.
    QTest::newRow("version") << QStringList{"a.tbb", "--version"} << int(TAction::Version) << QStringList{};
    QTest::newRow("help") << QStringList{"-h"} << int(TAction::Help) << QStringList{};
    QTest::newRow("unknown option") << QStringList{"--open", "a.tbb"} << int(TAction::UsageError) << QStringList{};
    // Everything after the double dash is a file name, even if it looks like an option.
    QTest::newRow("names after --") << QStringList{"--", "-x.tbb", "--version"} << int(TAction::Window)
                                    << QStringList{"~/-x.tbb", "~/--version"};
    QTest::newRow("a lone dash is a name") << QStringList{"-"} << int(TAction::Window) << QStringList{"~/-"};
}

void TMainFormTest::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QStringList, files);
    // The first entry is the program's name, as in main; the parser must not take it for a file.
    std::vector<std::string> argv{"sorvane"};
    for (const QString& a : args) argv.push_back(a.toStdString());
    const gui::TCommandLine line = gui::ParseCommandLine(argv);
    QCOMPARE(int(line.Action), action);
    // The message has to name the option that was not understood.
    if (line.Action == gui::TCommandLine::TAction::UsageError) QVERIFY(line.Problem.find("--open") != std::string::npos);
    if (line.Action != gui::TCommandLine::TAction::Window) return;
    std::vector<std::string> expected;
    // Relative names are expected as absolute ones, "./sub/c.tbb" becoming the current directory
    // plus "/sub/c.tbb". A run changes the current directory, after which a relative name would
    // point somewhere else.
    const std::string here = std::filesystem::current_path().string();
    for (const QString& f : files)
        expected.push_back(f.startsWith("~/") ? here + "/" + f.mid(2).toStdString() : f.toStdString());
    QCOMPARE(line.Files, expected);
}

// Beside the error dialog there has to be a lasting record: errors go into the pane, with the
// item's path when they came from a run, and from there into the saved results.
void TMainFormTest::errorsAreWrittenToTheResultsPane() {
    TempDir tmp;
    const std::string a = MakePackage(tmp, "a.tbv", "AAA", 2);
    const std::string bad = tmp / "bad.tbv";
    WriteFile(bad, Bytes(5, 0));
    Window w;
    w.Add({a, bad}, kRowTbv);
    w.dialogs->directory = tmp / "work";
    w.Click("BProcess");
    QCOMPARE(w.dialogs->errors.size(), 1);
    const QStringList lines = w.Pane().split('\n');
    // Two lines for the members of the first package and one for the error.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[2], "Error in " + QString::fromStdString(bad) + ": " + w.dialogs->errors[0]);
    QVERIFY(w.Enabled("SaveLog"));

    // The saved results record it.
    w.dialogs->savePath = tmp / "results.txt";
    w.Click("SaveLog");
    QCOMPARE(RtfParagraphs(ReadText(tmp / "results.txt")), lines);

    // Errors of commands name no item, also after a failed run.
    w.Add({tmp / "missing.lst"}, kRowLst);
    QCOMPARE(w.dialogs->errors.size(), 2);
    // The item of the failed run must not be carried over: this line begins with plain "Error: ".
    QVERIFY(w.Pane().endsWith("\nError: " + w.dialogs->errors[1]));
    // The save above had switched the button off; a new line in the pane makes the results worth
    // saving again.
    QVERIFY(w.Enabled("SaveLog"));
}

// The hint is painted by the list widget, so it is tested by comparing pictures of the list with
// and without the text.
void TMainFormTest::emptyListShowsAHint() {
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    auto* list = w.Get<gui::TJobListWidget>("LogList");
    const QString hint = list->PlaceholderText();
    for (const char* word : {".tbv", ".tbb", ".tbf", ".log", ".lst", "Process"})
        QVERIFY2(hint.contains(word), word);
    QCOMPARE(list->count(), 0);  // drawn, not an item

    // Draws the viewport into an image, which shows the hint without looking at any item.
    auto shot = [&] { return list->viewport()->grab().toImage(); };
    const QImage withHint = shot();
    // An empty text is the way to have no hint; the picture must then differ from the first one.
    list->SetPlaceholderText("");
    const QImage bare = shot();
    QVERIFY(withHint != bare);
    list->SetPlaceholderText(hint);

    // Once the list has items the hint is gone.
    w.Add({"/g/a.tbv"}, kRowTbv);
    const QImage item = shot();
    list->SetPlaceholderText("");
    // With an item in the list, taking the hint away must not change a single pixel, which means
    // it was not being drawn.
    QCOMPARE(shot(), item);
}

// Tries to enlarge each dialog and expects that to fail exactly for the ones marked as fixed. The
// project list dialog is the counter-example that shows the attempt works at all.
void TMainFormTest::fileDialogsOfFixedSizeCannotBeResized() {
    const struct {
        const char* name;
        std::unique_ptr<QFileDialog> dialog;
        bool fixed;
    } rows[] = {{"SelectLog", gui::MakeSelectLog(nullptr, 1), true},
                {"SaveRes", gui::MakeSaveRes(nullptr), true},
                {"OpenACT", gui::MakeOpenACT(nullptr), true},
                {"OpenTBF", gui::MakeOpenTBF(nullptr), true},
                {"SaveLST", gui::MakeSaveLST(nullptr), false}};
    for (const auto& r : rows) {
        r.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.dialog.get()));
        // Measured after the dialog is on screen, when its size has been settled.
        const QSize shown = r.dialog->size();
        QVERIFY2(!shown.isEmpty(), r.name);
        r.dialog->resize(shown + QSize(120, 80));
        QCoreApplication::processEvents();
        // Comparing with r.fixed tests both directions in one line: a fixed dialog must keep its
        // size, the other must change it.
        QVERIFY2((r.dialog->size() == shown) == r.fixed, r.name);
        QVERIFY2((r.dialog->minimumSize() == r.dialog->maximumSize()) == r.fixed, r.name);
        if (r.fixed) QVERIFY2(!r.dialog->isSizeGripEnabled(), r.name);
        r.dialog->hide();
    }
}

// Extracting again over an edited member: the window asks; "keep them"
// takes another folder, Cancel writes nothing, Replace goes on with REP names.
void TMainFormTest::extractingOverEditsAsksFirst() {
    // Four runs of one package in one window: the first fills the folder, the next three meet the
    // edited member with Cancel, another folder and Replace in turn.
    TempDir tmp;
    const std::string a = MakePackage(tmp, "intro.tbv", "WAV", 2);
    const std::string work = tmp / "work";
    Window w;
    w.Add({a}, kRowTbv);
    w.dialogs->directory = work;
    w.Click("BProcess");
    QVERIFY(w.dialogs->earlierAsked.isEmpty());
    QVERIFY(w.Pane().contains(QString::fromStdString("The log to put them back: " + work + "/result.log")));
    // Taken before the edit and compared after the later runs, so a file added or removed by a
    // cancelled run would be noticed.
    const std::vector<std::string> files = ListFiles(work);
    const std::string edited = work + "/" + files.front();
    WriteText(edited, "edited");
    // The log of the first extraction; it has to stay in place through Cancel and to be found
    // again under its new name after Replace.
    const std::string log = ReadText(work + "/result.log");

    // Cancel: nothing written, the old log as it was.
    w.Click("BProcess");
    // No answer is queued, so the scripted dialogs give Cancel.
    QCOMPARE(w.dialogs->earlierAsked.size(), 1);
    QVERIFY(w.dialogs->earlierAsked[0].contains(QString::fromStdString(edited)));
    QVERIFY(w.dialogs->earlierAsked[0].contains("1 file from an earlier extraction"));
    QCOMPARE(ListFiles(work), files);
    QCOMPARE(ReadText(work + "/result.log"), log);

    // Keep them: the second folder is clean, the run goes there.
    const std::string other = tmp / "other";
    // The first entry leads back to the edited folder and raises the question; the answer
    // OtherFolder makes the form ask for a folder again, and the second entry answers that.
    w.dialogs->nextDirectories = {work, other};
    w.dialogs->earlierAnswers = {TEarlierWorkAnswer::OtherFolder};
    w.Click("BProcess");
    QCOMPARE(w.dialogs->earlierAsked.size(), 2);
    QCOMPARE(ListFiles(work), files);
    QCOMPARE(ListFiles(other).size(), files.size());
    QVERIFY(w.Pane().contains(QString::fromStdString("written to the working folder " + other)));

    // Replace: REP copies, the edit kept, the old log kept as result.log.1.
    w.dialogs->earlierAnswers = {TEarlierWorkAnswer::Replace};
    // nextDirectories is used up, so the folder is the edited one again.
    w.Click("BProcess");
    QCOMPARE(w.dialogs->earlierAsked.size(), 3);
    QCOMPARE(ReadText(edited), std::string("edited"));
    QCOMPARE(ReadText(work + "/result.log.1"), log);
    // Both members get new names, although just one of them had been edited.
    QVERIFY(w.Pane().contains("2 members of intro.tbv went to new names"));
}

namespace {

// Takes Esc before any shortcut sees it and keeps it, as a line edit with an
// open completer does.
class TEscKeeper : public QWidget {
public:
    using QWidget::QWidget;
    // The number of key presses that arrived here as ordinary input.
    int kept = 0;

protected:
    // Before trying its shortcuts Qt sends the focused widget a ShortcutOverride event. Accepting
    // it claims the key as input, so a plain shortcut on Esc would not fire.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }
    // Accepted here as well, so the key does not travel on to the parent window.
    void keyPressEvent(QKeyEvent* e) override {
        ++kept;
        e->accept();
    }
};

}  // namespace

// Under some window managers the keyboard focus stayed on the closed
// working-folder dialog and Esc was lost. A real dialog is shown and
// accepted; then Esc goes to whatever holds the focus.
void TMainFormTest::escStopsTheRunRightAfterTheDirectoryDialog() {
    TempDir tmp;
    // Long enough for the key to arrive while members are still being written.
    const std::string big = MakePackage(tmp, "big.tbv", "BIG", 4000);
    const std::string work = tmp / "work";
    std::filesystem::create_directory(work);
    Window w;
    w.form->show();
    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.Add({big}, kRowTbv);
    bool dialogShown = false;
    // Shows the real folder dialog in place of a ready answer, because the test is about where the
    // keyboard focus goes when that dialog closes.
    w.dialogs->directoryHook = [&](const std::string& start, std::string* chosen) {
        gui::TDirectoryDialog dialog(w.form.get(), gui::PathText(start));
        // Set up before exec(), which does not return until the dialog is closed; the timer then
        // fires inside the dialog's own event loop. Naming the dialog as context drops the call if
        // the dialog is gone.
        QTimer::singleShot(0, &dialog, [&] {
            dialogShown = dialog.isVisible();
            dialog.selectFile(gui::PathText(work));
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
        // A dialog that was not accepted counts as Cancel, and chosen is left as it was.
        if (dialog.exec() != QDialog::Accepted) return false;
        *chosen = gui::PathBytes(dialog.Chosen());
        return true;
    };
    QString receiver;
    QTimer presser;
    presser.setInterval(0);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        // Waits for the sixth member on disk, so the key comes when the extraction is well under
        // way.
        if (!w.Session().Running() || !w.Enabled("Stop") || !std::filesystem::exists(work + "/BIG/big_M5.BIG")) return;
        presser.stop();
        // The key goes to the focused widget, or else to the focused window. receiver notes which
        // of them it was, so a failure can say where the key ended up.
        if (QWidget* focus = QApplication::focusWidget()) {
            receiver = focus->metaObject()->className();
            QTest::keyClick(focus, Qt::Key_Escape);
        } else if (QWindow* window = QGuiApplication::focusWindow()) {
            receiver = "window " + window->objectName();
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            receiver = "nothing";
        }
    });
    presser.start();
    w.Click("BProcess");

    QVERIFY(dialogShown);
    QVERIFY2(receiver != "nothing" && !receiver.isEmpty(), qPrintable(receiver));
    QVERIFY2(w.Pane().contains("big.tbv was cut short by Stop"), qPrintable(receiver + "\n" + w.Pane()));
    QVERIFY(!std::filesystem::exists(work + "/BIG/big_M3999.BIG"));
    QCOMPARE(w.dialogs->information, QStringList{"Process status:|Stopped: 0 of 1 items done."});

    // From a widget that keeps Esc for itself (a line edit with a completer
    // popup, say), the key still stops the run.
    auto* keeper = new TEscKeeper(w.form.get());
    keeper->setFocusPolicy(Qt::StrongFocus);
    keeper->show();
    // From here on the plain directory field answers again.
    w.dialogs->directoryHook = nullptr;
    w.dialogs->directory = tmp / "work2";
    w.dialogs->information.clear();
    // The timer is used a second time; without this the first lambda would stay connected and act
    // during the second run too.
    QObject::disconnect(&presser, nullptr, nullptr, nullptr);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (!w.Session().Running() || !w.Enabled("Stop") || !std::filesystem::exists(tmp / "work2/BIG/big_M5.BIG"))
            return;
        presser.stop();
        keeper->setFocus();
        QTest::keyClick(keeper, Qt::Key_Escape);
    });
    presser.start();
    w.Click("BProcess");
    // The run was stopped although the focused widget had claimed the key, so a shortcut on the
    // form alone cannot be what the form relies on.
    QCOMPARE(w.dialogs->information, QStringList{"Process status:|Stopped: 0 of 1 items done."});
}

namespace {

// A level file of two texts and a log that puts a translation over the first.
struct LevelAndLog {
    // Full paths; the log names the level file by its own path, so the two can be moved apart.
    std::string level, log;
};
// Writes name.lev and name.log into dir, replacing what is there, which lets a test call it again
// to restore the level file.
LevelAndLog WriteLevelAndLog(const TempDir& dir, const std::string& name, const std::string& translation) {
    const std::string level = dir / (name + ".lev");
    // 40 bytes: a zero, 18 characters, a zero, 19 characters and a zero. The length is passed
    // because the text starts with a zero byte.
    WriteText(level, std::string("\0Welcome, stranger!\0The door is locked.\0", 40));
    const std::string log = dir / (name + ".log");
    // 00000001 and 0012 are the offset of the first text and its 18 bytes in hexadecimal. The
    // translation stands on the third line of the log, which is the line the messages are expected
    // to name.
    WriteText(log, "#Format: LEV\r\n#Source: " + level + "\r\ntxh 00000001 0012 " + translation + "\r\n");
    return {level, log};
}

}  // namespace

// A log an editor saved as UTF-8 without the mark: its letters reach the
// level file as the game's Windows-1252 bytes, not as two bytes each.
// Logs that mix both encodings are refused by Process and listed by Check.
void TMainFormTest::utf8TextsGoInAsWindows1252() {
    TempDir tmp;
    // C3 A9 is the accented e in UTF-8. The text has 16 characters but 17 bytes in the log.
    const LevelAndLog utf8 = WriteLevelAndLog(tmp, "town", "Salut, \xC3\xA9tranger!");
    Window w;
    w.Add({utf8.log}, kRowLog);
    w.Click("BProcess");
    QCOMPARE(w.dialogs->errors, QStringList{});
    // One zero byte and 16 characters make the 17 bytes compared. Had the letter gone in as two
    // bytes, the rest would be shifted by one.
    QCOMPARE(ReadText(utf8.level).substr(0, 17), std::string("\0Salut, \xE9tranger!", 17));
    QVERIFY(ReadText(utf8.level).find('\xC3') == std::string::npos);
    // A character the game's code page lacks is named, and nothing changes.
    const LevelAndLog polish = WriteLevelAndLog(tmp, "polish", "Witaj, nieznajomy \xC5\xBC!");
    // Kept to show that the refusal comes before anything is written. C5 BC is U+017C, a letter
    // Windows-1252 does not have.
    const std::string before = ReadText(polish.level);
    Window p;
    p.Add({polish.log}, kRowLog);
    p.Click("BProcess");
    QCOMPARE(p.dialogs->errors.size(), 1);
    QVERIFY2(p.dialogs->errors[0].contains(QString::fromUtf8("\u017C")), qPrintable(p.dialogs->errors[0]));
    QCOMPARE(ReadText(polish.level), before);

    // UTF-8 in one log, Windows-1252 in the other.
    const LevelAndLog ansi = WriteLevelAndLog(tmp, "inn", "Salut, \xE9tranger!");
    const LevelAndLog mixed = WriteLevelAndLog(tmp, "farm", "Salut, \xC3\xA9tranger!");
    const std::string innBefore = ReadText(ansi.level), farmBefore = ReadText(mixed.level);
    Window m;
    // The two logs hold the same sentence in different encodings, each readable by itself; it is
    // the combination that is refused.
    m.Add({ansi.log, mixed.log}, kRowLog);
    m.Click("BProcess");
    QCOMPARE(m.dialogs->errors.size(), 1);
    // The message names a log and a line for each encoding, so the user can find both places.
    QVERIFY2(m.dialogs->errors[0].contains(QString::fromStdString("UTF-8 (" + mixed.log + " line 3) and Windows-1252 (" +
                                                                  ansi.log + " line 3)")),
             qPrintable(m.dialogs->errors[0]));
    QCOMPARE(m.dialogs->directoryAsked, 0);
    QCOMPARE(ReadText(ansi.level), innBefore);
    QCOMPARE(ReadText(mixed.level), farmBefore);
    // The check of a level log asks for a font; giving one lets it go through with measuring.
    m.dialogs->font = SORVANE_SOURCE_DIR "/examples/sample.tbf";
    m.Click("BCheck");
    QVERIFY2(m.Pane().contains("farm.log line 3: the text looks like UTF-8"), qPrintable(m.Pane()));
    // Only the UTF-8 log is pointed out; the line in Windows-1252 is what the game expects.
    QVERIFY2(!m.Pane().contains("inn.log line 3"), qPrintable(m.Pane()));

    // The Windows-1252 log alone goes in byte for byte, as before.
    Window a;
    a.Add({ansi.log}, kRowLog);
    a.Click("BProcess");
    QCOMPARE(a.dialogs->errors, QStringList{});
    // The byte E9 arrives as it was, with no conversion.
    QCOMPARE(ReadText(ansi.level).substr(0, 17), std::string("\0Salut, \xE9tranger!", 17));
}

// Each dialog should open where its file is likely to be: palettes and fonts beside the game's
// files, the working folder away from them.
void TMainFormTest::dialogsOpenBesideTheGameFiles() {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "game");
    const std::string game = tmp / "game";
    const std::string package = MakePackage(tmp, "game/a.tbv", "DAT", 1);
    const std::string font = tmp / "game/menu.tbf";
    WriteText(font, "not read: the palette dialog is cancelled");

    // The palette of a font is looked for beside the font.
    Window f;
    f.Add({font}, kRowTbf);
    f.dialogs->directory = tmp / "fontwork";
    f.dialogs->paletteOk = false;
    f.Click("BProcess");
    // The folder is passed with a slash at its end.
    QCOMPARE(f.dialogs->paletteFolder, game + "/");
    QCOMPARE(f.dialogs->FileFolder, std::string());  // for that run only

    // Started from the game's folder, the working folder is not offered there.
    std::filesystem::current_path(game);
    Window w;
    w.Add({package}, kRowTbv);
    // Cancelling is enough: the start folder is recorded by the question itself.
    w.dialogs->directoryOk = false;
    w.Click("BProcess");
    QCOMPARE(w.dialogs->directoryAsked, 1);
    // The current directory is the package's own folder, so the home directory is offered in its
    // place and extracted files do not end up among the game's.
    QCOMPARE(w.dialogs->directoryStart, gui::PathBytes(QDir::homePath()));
    // Elsewhere the dialog opens where the program is, as it always has.
    std::filesystem::current_path(tmp.Path());
    w.Click("BProcess");
    QCOMPARE(w.dialogs->directoryStart, tmp.Path());

    // The font a check measures level texts in is looked for beside the level file.
    const LevelAndLog texts = WriteLevelAndLog(tmp, "game/town", "Salut!");
    // Moves the log out of the game folder, so that the folder of the log and that of the level
    // file differ. The expected start is then clearly the one named in "#Source: ".
    std::filesystem::rename(texts.log, tmp / "town.log");
    Window c;
    c.Add({tmp / "town.log"}, kRowLog);
    c.dialogs->fontOk = false;
    c.Click("BCheck");
    QCOMPARE(c.dialogs->fontAsked, 1);
    QCOMPARE(c.dialogs->fontFolder, game + "/");
}

// Only a package rebuild writes into the working folder; frame, font and
// level replays rewrite their files in place and ask for no folder.
void TMainFormTest::replaysThatBuildNoPackageAskNoFolder() {
    // Runs level and package logs, apart and together, through Check and Process, and counts the
    // folder questions.
    TempDir tmp;
    const LevelAndLog texts = WriteLevelAndLog(tmp, "town", "Salut!");
    const std::string package = MakePackage(tmp, "a.tbv", "DAT", 2);
    const std::string work = tmp / "work";
    {
        Window e;
        e.Add({package}, kRowTbv);
        e.dialogs->directory = work;
        // Produces the package log used by the rows below.
        e.Click("BProcess");
    }
    std::filesystem::create_directory(tmp / "out");  // a check makes no folder
    const struct {
        const char* name;
        std::vector<std::string> logs;
        int asked;
    } rows[] = {
        {"level log", {texts.log}, 0},
        {"package log", {work + "/result.log"}, 1},
        {"both", {texts.log, work + "/result.log"}, 1},
    };
    for (const auto& r : rows) {
        // Check has to ask in the same cases as Process, so that it goes through the same replay.
        for (const bool check : {true, false}) {
            // The Process pass rewrites the level file in place; each pass has to start from the
            // original text.
            WriteLevelAndLog(tmp, "town", "Salut!");  // the level file as it was
            Window w;
            w.Add(r.logs, kRowLog);
            w.dialogs->directory = tmp / "out";
            w.dialogs->fontOk = false;
            w.Click(check ? "BCheck" : "BProcess");
            const QString what = QString("%1, %2").arg(r.name, check ? "check" : "process");
            // With both logs listed the folder is asked for once, not once per log.
            QVERIFY2(w.dialogs->directoryAsked == r.asked, qPrintable(what));
            QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(what + ": " + w.dialogs->errors.join("; ")));
        }
    }
    QVERIFY(std::filesystem::exists(tmp / "out/a.tbv"));
    // A zero, the six letters and a zero: the shorter translation is closed by a zero byte of its
    // own.
    QCOMPARE(ReadText(texts.level).substr(0, 8), std::string("\0Salut!\0", 8));
}

// The log holds full paths into the folder the files were extracted to. When that folder is gone
// and the files lie beside the log, the form offers to read them from there.
void TMainFormTest::movedWorkingFolderIsOffered() {
    TempDir tmp;
    const std::string package = MakePackage(tmp, "a.tbv", "DAT", 2);
    const std::string work = tmp / "work", moved = tmp / "moved";
    {
        Window e;
        e.Add({package}, kRowTbv);
        e.dialogs->directory = work;
        e.Click("BProcess");
    }
    // From here on the paths in the log lead nowhere, while the log and its files are still
    // together.
    std::filesystem::rename(work, moved);
    // An edit made after the move: finding it in the rebuilt package proves that the files came
    // from the new place.
    WriteText(moved + "/DAT/a_M0.DAT", "edited member");

    // Cancel: no run at all.
    Window w;
    w.Add({moved + "/result.log"}, kRowLog);
    w.dialogs->directory = tmp / "out";
    // No answer is queued, so the question is turned down, and it comes before the one about the
    // working folder.
    w.Click("BProcess");
    const QString question = QString::fromStdString("Working folder moved|The folder " + work +
                                                    " that the log names is missing; its files are in " + moved +
                                                    ", beside the log");
    QCOMPARE(w.dialogs->asked.size(), 1);
    QVERIFY2(w.dialogs->asked[0].startsWith(question), qPrintable(w.dialogs->asked[0]));
    QVERIFY2(w.dialogs->asked[0].endsWith(QString::fromStdString("Replay from " + moved + "? The log stays as it is.")),
             qPrintable(w.dialogs->asked[0]));
    QCOMPARE(w.dialogs->directoryAsked, 0);
    QVERIFY(!std::filesystem::exists(tmp / "out"));

    // Replay from there: the edit goes in, the log is untouched, and the
    // next run of this process is not relocated.
    const std::string log = ReadText(moved + "/result.log");
    w.dialogs->answers = {true};
    w.Click("BProcess");
    QCOMPARE(w.dialogs->errors, QStringList{});
    QVERIFY2(w.Pane().contains("Package built"), qPrintable(w.Pane()));
    QVERIFY(ReadText(tmp / "out/a.tbv").find("edited member") != std::string::npos);
    QCOMPARE(ReadText(moved + "/result.log"), log);
    QVERIFY(w.Session().Context.Options.Relocations.empty());

    // Turned down, the replay is not made; a check asks the same.
    w.dialogs->answers = {false};
    w.Click("BCheck");
    // The count covers the refused run, the accepted run and this check.
    QCOMPARE(w.dialogs->asked.size(), 3);
    QVERIFY(w.dialogs->asked[2].startsWith(question));
}

namespace {

// An 8-bit frame bitmap whose one frame claims width x height pixels from a
// few bytes.
test::Bytes LargeFrameFile(std::uint16_t width, std::uint16_t height) {
    // The size is claimed in the frame's header while the data are four bytes, so the test file
    // stays small whatever size it states.
    TbbFile f;
    f.code = 8;
    f.palette = MakeTbbPalette(256);
    // One factor is widened to 32 bits first. Two 16-bit values would be multiplied as int, which
    // 65535 x 65535 overflows; 4097 x 4096 gives 16781312.
    f.frames = {TbbFrame{width, height, 0, Bytes{1, 2, 3, 4}, false, std::uint32_t{width} * height}};
    return MakeTbb(f);
}

}  // namespace

void TMainFormTest::framesPastTheLimitAreOffered() {
    TempDir tmp;
    const std::string source = tmp / "anim.tbb", work = tmp / "work";
    // Just one column wider than 4096 x 4096.
    WriteFile(source, LargeFrameFile(4097, 4096));
    Window w;
    w.Add({source}, kRowTbb);
    w.dialogs->directory = work;

    // Turned down: the refusal stands, nothing of the frame is written.
    w.Click("BProcess");
    QCOMPARE(w.dialogs->asked.size(), 1);
    const QString& question = w.dialogs->asked[0];
    QVERIFY2(question.startsWith("Frame too large|"), qPrintable(question));
    // The last three digits of the width are left open in the pattern; the height has to be exact.
    QVERIFY2(question.contains(QRegularExpression("claims an image of 4\\d\\d\\d x 4096 pixels")), qPrintable(question));
    // The question in the window must not send the user to the command-line program.
    QVERIFY2(!question.contains("sorvane-cli"), qPrintable(question));
    QCOMPARE(w.dialogs->errors.size(), 1);
    QVERIFY(!std::filesystem::exists(work + "/anim.tbb/Frame_0.bmp"));

    // Allowed: the run is made again in the same folder without asking for it.
    w.dialogs->answers = {true};
    w.Click("BProcess");
    // One question for each click on Process. The second click led to two attempts, and the
    // repeated one did not ask again.
    QCOMPARE(w.dialogs->directoryAsked, 2);
    // Still the error of the first click; the refusal that led to the accepted question is not
    // shown as another.
    QCOMPARE(w.dialogs->errors.size(), 1);
    QCOMPARE(w.dialogs->information, QStringList{"Process status:|Operation complete!"});
    // At one byte a pixel the image needs 16781312 bytes, and the headers of the bitmap come on
    // top, so the file has to be larger than that.
    QVERIFY(std::filesystem::file_size(work + "/anim.tbb/Frame_0.bmp") > std::uintmax_t{4097} * 4096);
    QVERIFY(std::filesystem::exists(work + "/result.log"));
    QVERIFY(!w.Session().Context.Options.AllowLargeFrames);  // for that run only
}

// The body text is a single letter, so without extra care the box would be narrower than its title
// and the title would be cut off.
void TMainFormTest::messageBoxesFitTheirTitles() {
    for (const QString& caption : {QString("Earlier work in the working folder"), QString("Working folder moved"),
                                  QString("Process status:")}) {
        auto box = gui::MakeMessageBox(nullptr, QMessageBox::Information, caption, "x", QMessageBox::Ok);
        box->show();
        QFont bold = box->font();
        bold.setBold(true);
        // The caption is measured in bold, the wider form a title bar may use, and 60 pixels are
        // added as room beside it.
        QVERIFY2(box->width() > QFontMetrics(bold).horizontalAdvance(caption) + 60, qPrintable(caption));
    }
}

// SIGTERM in the middle of an extraction: the item in progress is cut short
// as by Stop, result.log keeps the finished items, no box waits for a
// person, and the window closes.
void TMainFormTest::terminationSignalStopsAndCloses() {
#ifdef _WIN32
    // The rest of the test uses kill and getpid, which is why it is compiled only where unistd.h
    // is included.
    QSKIP("Windows has no SIGTERM to send to a process");
#else
    TempDir tmp;
    const std::string a = MakePackage(tmp, "a.tbv", "AAA", 2);
    const std::string b = MakePackage(tmp, "b.tbv", "BBB", 4000);
    const std::string c = MakePackage(tmp, "c.tbv", "CCC", 2);
    const std::string work = tmp / "work";
    Window w;
    // Without this call SIGTERM keeps its default action and would end the test program itself.
    w.form->StopOnSignals();
    w.form->show();
    w.Add({a, b, c}, kRowTbv);
    w.dialogs->directory = work;
    QTimer killer;
    killer.setInterval(0);
    QObject::connect(&killer, &QTimer::timeout, [&] {
        // Waits until the second package has written some of its members, so that one item is
        // complete and one is in progress.
        if (!w.Session().Running() || !std::filesystem::exists(work + "/BBB/b_M10.BBB")) return;
        // Stopped before the signal is sent, so it goes out once.
        killer.stop();
        ::kill(::getpid(), SIGTERM);
    });
    killer.start();
    w.Click("BProcess");

    QVERIFY(!w.form->isVisible());
    QVERIFY(!std::filesystem::exists(work + "/BBB/b_M3999.BBB"));
    QVERIFY(!std::filesystem::exists(work + "/CCC"));
    TStringList log;
    log.LoadFromFile(work + "/result.log");
    // The first package's block alone: two headers and two targets. The item cut short leaves
    // nothing in the log.
    QCOMPARE(log.Lines().size(), std::size_t{4});
    QCOMPARE(log.Get(1), "#Source: " + a);
    QVERIFY2(w.Pane().contains("b.tbv was cut short by Stop"), qPrintable(w.Pane()));
    // A closing message would wait for someone to dismiss it, and the process is being asked to
    // end.
    QCOMPARE(w.dialogs->information, QStringList{});
    // The number stays readable after the window has closed.
    QCOMPARE(os::StopSignalNumber(), SIGTERM);
#endif
}

// Supplies main with a QApplication and runs the test slots. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TMainFormTest)
#include "mainform_test.moc"

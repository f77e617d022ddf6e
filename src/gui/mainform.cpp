#include "gui/mainform.h"

#include <algorithm>
#include <exception>
#include <map>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/format_table.h"
#include "app/log_survey.h"
#include "app/run_end.h"
#include "app/version.h"
#include "formats/log_reader.h"
#include "gui/display_text.h"
#include "gui/job_list.h"
#include "gui/preview_window.h"
#include "gui/rtf_writer.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/os.h"
#include "platform/stream.h"
#include "platform/textfile.h"

// The icons are compiled into this static library; the linker keeps them
// only when something refers to them.
static void InitIconResources() { Q_INIT_RESOURCE(sorvane); }

namespace sorvane {

QIcon gui::AppIcon() {
    InitIconResources();
    QIcon icon;
    for (int size : {16, 32, 64, 256}) icon.addFile(QString(":/icons/sorvane-%1.png").arg(size), QSize(size, size));
    return icon;
}

using gui::DisplayText;

namespace {

constexpr int kToolBarHeight = 26;
constexpr int kLogListHeight = 189;
constexpr int kResultsHeight = 183;
constexpr int kGroupHeight = 66;
constexpr int kItemHeight = 13;

// Rows of the job list are 13 pixels high whatever the font.
class TFixedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
    }
};

// A picture of ours at 16 and 32 pixels; QIcon greys it for disabled buttons.
QIcon ToolIcon(const QString& name) {
    InitIconResources();
    QIcon icon;
    icon.addFile(":/icons/" + name + "-16.png", QSize(16, 16));
    icon.addFile(":/icons/" + name + "-32.png", QSize(32, 32));
    return icon;
}

QFont WindowFont() {
    if (QFontDatabase::families().contains("MS Sans Serif")) return QFont("MS Sans Serif", 8);
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

// Replaces the file at path as a whole, so a failed write leaves it as it was.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
    TReplacementFile file(path);
    file.Stream().Write(bytes);
    file.Commit();
}

// What the window takes: "Add packages (.tbv), ..., level files (.lev) to
// take them apart, or a result log (.log) or project list (.lst) to put
// edited files back".
std::string EmptyListHint() {
    return "Add " + KindNouns(IsExtracted) + " to take them apart, or a " +
           KindList(IsReplayLog, [](const TFormat& f) { return std::string(f.Singular) + " (" + std::string(f.Extension) + ")"; }) +
           " to put edited files back: Add files (Ctrl+O) or drop them here. Then press Process (F5).";
}

// The folder of a file, as an absolute path with its last separator.
std::string FolderOf(const std::string& path) { return fs::FolderPart(fs::Absolute(path)); }

// Two names of one existing folder (links resolved).
bool SameFolder(const std::string& a, const std::string& b) {
    const QString left = QDir(gui::PathText(a)).canonicalPath();
    return !left.isEmpty() && left == QDir(gui::PathText(b)).canonicalPath();
}

// The refusal of a frame over the pixel limit, without the command line's
// way round it, which the window offers as a question instead.
std::optional<std::string> LargeFrameRefusal(const Error& e) {
    const std::string text = e.what();
    if (text.find("--allow-large-frames") == std::string::npos) return std::nullopt;
    const std::size_t advice = text.find(". To extract it anyway");
    return advice == std::string::npos ? text : text.substr(0, advice);
}

}  // namespace

// The questions a run asks, answered through the window's dialogs.
class TMainForm::TSessionDialogs : public TDialogs {
public:
    explicit TSessionDialogs(TMainForm& form) : form_(form) {}

    bool SelectDirectory(const std::string& start, std::string* chosen) override {
        form_.surface_->Flush();
        // A replay that builds no package, or a run made again, is not asked.
        if (form_.silentWorkDir_) {
            *chosen = *form_.silentWorkDir_;
            form_.silentWorkDir_.reset();
            return true;
        }
        const bool ok = form_.dialogs_->SelectDirectory(StartFolder(start), chosen);
        form_.TakeFocusBack();
        return ok;
    }
    bool SelectPalette(std::string* chosen) override {
        *chosen = form_.previewPalette_;
        const bool ok = form_.dialogs_->OpenACT(chosen);
        form_.TakeFocusBack();
        return ok;
    }
    bool SelectFont(std::string* chosen) override {
        form_.surface_->Flush();
        const bool ok = form_.dialogs_->OpenTBF(chosen);
        form_.TakeFocusBack();
        return ok;
    }
    void ShowInformation(const std::string& text, const std::string& caption) override {
        form_.surface_->Flush();
        // A run that ends because its window was closed reports to no one.
        if (form_.Closing()) return;
        form_.dialogs_->ShowInformation(DisplayText(text), DisplayText(caption));
    }
    TEarlierWorkAnswer AskAboutEarlierWork(const std::string& workDir, const std::vector<std::string>& files,
                                           std::string_view replacing) override {
        form_.surface_->Flush();
        const std::string text = EarlierWorkText(files) + ".\n\nReplace: extract into " + workDir + " anyway; " +
                                 std::string(replacing) +
                                 ".\nKeep them: choose another folder for this extraction.";
        const TEarlierWorkAnswer answer = form_.dialogs_->AskAboutEarlierWork(DisplayText(text));
        form_.TakeFocusBack();
        return answer;
    }

private:
    // Where the working-folder dialog opens: start, unless game files of the
    // run lie there (an extraction would mix its files with the game's);
    // then the home folder.
    std::string StartFolder(const std::string& start) const {
        for (const std::string& folder : form_.gameFolders_)
            if (SameFolder(start, folder)) return gui::PathBytes(QDir::homePath());
        return start;
    }

    TMainForm& form_;
};

TMainForm::TMainForm(std::unique_ptr<gui::TFormDialogs> dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)) {
    if (!dialogs_) dialogs_ = std::make_unique<gui::TQtFormDialogs>(this);
    // A tool window with only a close button; its size is fixed.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Tool windows do not end the application by default; this one is the application.
    setAttribute(Qt::WA_QuitOnClose, true);
    setWindowTitle("Sorvane");
    setWindowIcon(gui::AppIcon());
    setFont(WindowFont());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setFixedSize(kClientWidth, kClientHeight);
    BuildControls();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
    qApp->installEventFilter(this);
}

TMainForm::~TMainForm() {
    if (watchingSignals_) os::StopOnInterrupt(nullptr);
    qApp->removeEventFilter(this);
    FormDestroy();
}

void TMainForm::FormCreate() {
    surface_ = std::make_unique<gui::TWindowSurface>(gui::TSurfaceWidgets{
        currentMessage_, extracted_, progress_, total_, results_, stop_, saveLog_});
    sessionDialogs_ = std::make_unique<TSessionDialogs>(*this);
    // The session holds ResultLog and LogLines and points OnProcessFile at ProcessFile.
    session_ = std::make_unique<TSession>(*surface_, *sessionDialogs_);
    // Remembers the item in progress, so that an error can name it.
    session_->OnProcessFile = [this, process = session_->OnProcessFile](TJobKind kind, const std::string& path) {
        currentItem_ = path;
        process(kind, path);
        currentItem_.reset();
    };
}

void TMainForm::FormDestroy() {
    session_.reset();
    sessionDialogs_.reset();
    surface_.reset();
}

void TMainForm::BuildControls() {
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName("ToolBar1");
    toolBar_->setGeometry(0, 0, kClientWidth, kToolBarHeight);
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->setContentsMargins(0, 0, 0, 0);

    auto toolButton = [this](const char* name, const char* picture, const char* accessible,
                             void (TMainForm::*handler)()) {
        auto* button = new QToolButton(toolBar_);
        button->setObjectName(name);
        // QIcon draws the disabled form (greyed) from the same picture.
        button->setIcon(ToolIcon(picture));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        button->setAccessibleName(accessible);
        button->setFocusPolicy(Qt::NoFocus);
        toolBar_->addWidget(button);
        connect(button, &QToolButton::clicked, this, handler);
        return button;
    };
    bAddLog_ = toolButton("BAddLog", "add", "Add files", &TMainForm::BAddLogClick);
    bSaveList_ = toolButton("BSaveList", "save-list", "Save list", &TMainForm::BSaveListClick);
    bRemLog_ = toolButton("BRemLog", "remove", "Remove", &TMainForm::BRemLogClick);
    bProcess_ = toolButton("BProcess", "process", "Process", &TMainForm::BProcessClick);
    bCheck_ = toolButton("BCheck", "check", "Check", &TMainForm::BCheckClick);
    bExit_ = toolButton("BExit", "exit", "Exit", &TMainForm::BExitClick);
    SetListCommandsEnabled(false);

    int top = kToolBarHeight;
    logList_ = new gui::TJobListWidget(this);
    logList_->setObjectName("LogList");
    logList_->setGeometry(0, top, kClientWidth, kLogListHeight);
    logList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    logList_->setSortingEnabled(false);
    logList_->setUniformItemSizes(true);
    logList_->setItemDelegate(new TFixedRowDelegate(logList_));
    logList_->SetPlaceholderText(DisplayText(EmptyListHint()));
    connect(logList_, &gui::TJobListWidget::FilesDropped, this, &TMainForm::FilesDropped);
    // Double-click and Enter both activate an item.
    connect(logList_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { OpenPreview(index.row()); });
    top += kLogListHeight;

    results_ = new QPlainTextEdit(this);
    results_->setObjectName("Results");
    results_->setGeometry(0, top, kClientWidth, kResultsHeight);
    results_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    results_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    results_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    results_->setReadOnly(false);
    top += kResultsHeight;

    groupBox_ = new QGroupBox(" Process ", this);
    groupBox_->setObjectName("GroupBox1");
    groupBox_->setGeometry(0, top, kClientWidth, kGroupHeight);
    // The caption sits on the frame's top edge, as the controls' places assume.
    groupBox_->setStyleSheet(
        "QGroupBox#GroupBox1 { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox#GroupBox1::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; }");

    currentMessage_ = new QLabel(groupBox_);
    currentMessage_->setObjectName("CurrentMessage");
    currentMessage_->setGeometry(12, 16, 318, 14);

    extracted_ = new QLabel("Extracted: 0", groupBox_);
    extracted_->setObjectName("Extracted");
    extracted_->setGeometry(334, 14, 168, 14);

    saveLog_ = new QPushButton("Save results", groupBox_);
    saveLog_->setObjectName("SaveLog");
    saveLog_->setGeometry(506, 10, 105, 19);
    saveLog_->setEnabled(false);
    connect(saveLog_, &QPushButton::clicked, this, &TMainForm::SaveLogClick);

    stop_ = new QPushButton("Stop", groupBox_);
    stop_->setObjectName("Stop");
    stop_->setGeometry(612, 10, 71, 19);
    stop_->setEnabled(false);
    connect(stop_, &QPushButton::clicked, this, &TMainForm::StopClick);

    auto bar = [this](const char* name, int barTop) {
        auto* b = new QProgressBar(groupBox_);
        b->setObjectName(name);
        b->setGeometry(12, barTop, 671, 13);
        b->setRange(0, 100);
        b->setValue(0);
        b->setTextVisible(false);
        return b;
    };
    progress_ = bar("Progress", 32);
    total_ = bar("Total", 48);
    BuildShortcuts();
}

void TMainForm::BuildShortcuts() {
    // A shortcut clicks its button, and only while the button is enabled.
    auto bind = [this](QAbstractButton* button, const QString& command, const QList<QKeySequence>& keys,
                       QWidget* scope, Qt::ShortcutContext context) {
        QStringList names;
        for (const QKeySequence& key : keys) {
            auto* shortcut = new QShortcut(key, scope);
            shortcut->setContext(context);
            connect(shortcut, &QShortcut::activated, button, [button] {
                if (button->isEnabled()) button->click();
            });
            names.append(key.toString(QKeySequence::NativeText));
        }
        button->setToolTip(command + " (" + names.join(", ") + ")");
    };
    const auto window = Qt::WindowShortcut;
    bind(bAddLog_, "Add files to the job list", {QKeySequence("Ctrl+O"), QKeySequence(Qt::Key_Insert)}, this, window);
    bind(bSaveList_, "Save the job list as a project list", {QKeySequence("Ctrl+S")}, this, window);
    // Delete belongs to the list: in the results pane it deletes text.
    bind(bRemLog_, "Remove the selected files from the job list", {QKeySequence(Qt::Key_Delete)}, logList_,
         Qt::WidgetWithChildrenShortcut);
    bind(bProcess_, "Process the job list", {QKeySequence(Qt::Key_F5)}, this, window);
    bind(bCheck_, "Check what replaying the logs would do, changing nothing", {QKeySequence(Qt::Key_F6)}, this,
         window);
    bind(bExit_, "Exit", {QKeySequence("Ctrl+Q")}, this, window);
    // During a run the event filter takes Esc first, in every window.
    bind(stop_, "Stop the run; a replay then changes no file", {QKeySequence(Qt::Key_Escape)}, this, window);
    bind(saveLog_, "Save the results", {}, this, window);
    saveLog_->setToolTip("Save the results");
    auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    about->setContext(window);
    connect(about, &QShortcut::activated, this, &TMainForm::AboutClick);
}

void TMainForm::AboutClick() {
    const QString home = QString::fromUtf8(kHomepage);
    dialogs_->ShowAbout(QString("<p><b>Sorvane %1</b></p>"
                                "<p>Takes the packages, frame bitmaps, fonts and level files of the game apart "
                                "into ordinary files for editing, and puts them back.</p>"
                                "<p><a href=\"%2\">%2</a></p>"
                                "<p>The same work without the window, for scripts: <nobr>sorvane-cli</nobr>.<br>"
                                "Built with Qt %3.</p>")
                            .arg(QString::fromUtf8(kVersion), home, QString::fromUtf8(QT_VERSION_STR)));
}

template <class Body>
void TMainForm::Guarded(Body&& body) {
    try {
        body();
    } catch (const Error& e) {
        ShowError(e.what());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TMainForm::ShowError(const std::string& message) {
    if (surface_) {
        // The pane keeps a record that a saved results file holds.
        surface_->AddResult(currentItem_ ? "Error in " + *currentItem_ + ": " + message : "Error: " + message);
        surface_->Flush();
        saveLog_->setEnabled(true);
    }
    currentItem_.reset();
    // A window closed by a signal reports in its pane only.
    if (!Closing()) dialogs_->ShowError(DisplayText(message));
}

void TMainForm::AddFiles(const std::vector<std::string>& files, TJobKind fallbackKind) {
    // File names by kind, kinds in the order first met.
    std::vector<TJobKind> kinds;
    std::map<TJobKind, std::vector<std::string>> names;
    std::vector<std::string> unknown;
    for (const auto& f : files) {
        TJobKind kind = KindOfExtension(f);
        if (kind == jkNone && !fs::IsDirectory(f)) kind = fallbackKind;
        if (kind == jkNone) {
            unknown.push_back(fs::FileNamePart(f));
            continue;
        }
        if (names.find(kind) == names.end()) kinds.push_back(kind);
        names[kind].push_back(fs::FileNamePart(f));
    }
    auto join = [](const std::vector<std::string>& list) {
        std::string text;
        for (const auto& s : list) text += (text.empty() ? "" : ", ") + s;
        return text;
    };
    if (!unknown.empty()) {
        ShowError("Not added: " + join(unknown) + ". Add " + KindNouns(AnyKind) + ".");
        return;
    }
    if (kinds.size() > 1) {
        std::string parts;
        for (TJobKind kind : kinds) parts += (parts.empty() ? "" : "; ") + KindNoun(kind) + ": " + join(names[kind]);
        ShowError("Not added: the files are of several kinds (" + parts + "). Add files of one kind at a time.");
        return;
    }
    if (kinds.empty()) return;

    const TJobKind kind = kinds.front();
    if (kind != session_->FileKind) {
        if (!session_->JobList.empty()) {
            surface_->AddResult("Job list replaced: it held " + KindNoun(session_->FileKind) +
                                "; the files added are " + KindNoun(kind) + ".");
            surface_->Flush();
        }
        ReplaceJobList({});
    }
    session_->FileKind = kind;
    if (FormatOf(kind)->ListsLogs) {
        // Only the first file chosen is read; its lines replace the list.
        ReplaceJobList(logs::ReadProjectList(files.front()));
    } else {
        for (const auto& f : files) AppendJob(f);
    }
}

void TMainForm::SetListCommandsEnabled(bool on) {
    bRemLog_->setEnabled(on);
    bProcess_->setEnabled(on);
    bCheck_->setEnabled(on && IsReplayed(session_->FileKind));
    bSaveList_->setEnabled(on);
}

void TMainForm::AppendJob(const std::string& path) {
    session_->JobList.push_back(path);
    logList_->addItem(DisplayText(path));
}

void TMainForm::ReplaceJobList(std::vector<std::string> items) {
    logList_->clear();
    session_->JobList = std::move(items);
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(session_->JobList.size()));
    for (const auto& item : session_->JobList) shown.append(DisplayText(item));
    logList_->addItems(shown);
}

void TMainForm::BAddLogClick() {
    Guarded([this] {
        SetListCommandsEnabled(false);
        std::vector<std::string> files;
        int row = selectLogRow_;
        if (dialogs_->SelectLog(selectLogRow_, &files, &row) && !files.empty() && row >= 0 && row <= kDialogRows) {
            selectLogRow_ = row;
            // The file type chosen counts only for names of no known kind;
            // all supported files names none.
            AddFiles(files, row == 0 ? jkNone : KindRow(row).Kind);
        }
        SetListCommandsEnabled(!session_->JobList.empty());
    });
}

void TMainForm::FilesDropped(const std::vector<std::string>& paths) {
    // Like Add files, which a run disables.
    if (!bAddLog_->isEnabled() || session_->Running()) return;
    Guarded([this, &paths] {
        SetListCommandsEnabled(false);
        AddFiles(paths, jkNone);
        SetListCommandsEnabled(!session_->JobList.empty());
    });
}

void TMainForm::BRemLogClick() {
    Guarded([this] {
        std::vector<int> rows;
        for (int row = 0; row < logList_->count(); ++row)
            if (logList_->item(row)->isSelected()) rows.push_back(row);
        // From the last up, so the rows still to remove keep their numbers.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            delete logList_->takeItem(*it);
            session_->JobList.erase(session_->JobList.begin() + *it);
        }
        if (!session_->JobList.empty()) {
            logList_->setCurrentRow(logList_->count() - 1, QItemSelectionModel::NoUpdate);
        } else {
            SetListCommandsEnabled(false);
            logList_->setCurrentIndex(QModelIndex());
        }
    });
}

gui::TPreviewWindow* TMainForm::OpenPreview(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= session_->JobList.size()) return nullptr;
    const std::string& path = session_->JobList[static_cast<std::size_t>(row)];
    TJobKind kind = KindOfExtension(path);
    if (kind == jkNone) kind = session_->FileKind;
    auto* preview = new gui::TPreviewWindow(
        path, kind, [this](std::string* act) { return dialogs_->OpenACT(act); }, this,
        [this](std::string* font) { return dialogs_->OpenTBF(font); });
    connect(preview, &gui::TPreviewWindow::PalettePicked, this,
            [this](const std::string& palette) { previewPalette_ = palette; });
    previews_.emplace_back(preview);
    preview->show();
    return preview;
}

void TMainForm::BSaveListClick() {
    Guarded([this] {
        std::string path;
        if (!dialogs_->SaveLST(&path)) return;
        TStringList list;
        list.Lines() = session_->JobList;
        WriteWholeFile(path, list.Text());
    });
}

void TMainForm::BExitClick() { close(); }

void TMainForm::StopClick() {
    session_->Context.Progress.StopRequested = true;
    stop_->setEnabled(false);
}

QStringList TMainForm::PaneLines() const {
    QStringList lines;
    const auto count = static_cast<int>(gui::TWindowSurface::PaneLineCount(*results_));
    QTextBlock block = results_->document()->firstBlock();
    for (int i = 0; i < count && block.isValid(); ++i, block = block.next()) lines.append(block.text());
    return lines;
}

void TMainForm::SaveLogClick() {
    Guarded([this] {
        std::string path;
        if (!dialogs_->SaveRes(&path)) return;
        surface_->Flush();
        WriteWholeFile(path, gui::RtfDocument(PaneLines()));
        dialogs_->ShowInformation(DisplayText(fs::FileNamePart(path)), "Operation status");
        saveLog_->setEnabled(false);
    });
}

void TMainForm::BProcessClick() { RunSession(false); }

void TMainForm::BCheckClick() {
    if (!IsReplayed(session_->FileKind)) return;
    RunSession(true);
}

void TMainForm::RunSession(bool check) {
    // A second Process while a run is in progress is ignored.
    if (session_->Running()) return;
    if (IsReplayed(session_->FileKind)) {
        for (auto& preview : previews_)
            if (preview) preview->close();
        previews_.clear();
    }
    Guarded([this, check] {
        // Adding or removing items while the run walks the list could empty it
        // or change its kind under the run, so those two wait for its end.
        struct ListCommandsRestore {
            TMainForm& form;
            bool add, remove;
            ~ListCommandsRestore() {
                form.surface_->Flush();
                form.bAddLog_->setEnabled(add);
                form.bRemLog_->setEnabled(remove);
            }
        } restore{*this, bAddLog_->isEnabled(), bRemLog_->isEnabled()};
        // What a run was told by its questions holds for that run only.
        struct RunAnswersRestore {
            TMainForm& form;
            ~RunAnswersRestore() {
                form.session_->Context.Options.Relocations.clear();
                form.gameFolders_.clear();
                form.silentWorkDir_.reset();
                form.dialogs_->FileFolder.clear();
                form.session_->Context.Options.TextsAreUtf8 = false;
                form.session_->Context.Options.AllowLargeFrames = false;
            }
        } answers{*this};
        bAddLog_->setEnabled(false);
        bRemLog_->setEnabled(false);
        while (RunOnce(check)) {
        }
    });
    // A signal that came during a run that ended before the watch looked:
    // the window closes now rather than at the watch's next turn.
    if (watchingSignals_ && os::StopSignalNumber() != 0) Terminate();
}

bool TMainForm::RunOnce(bool check) {
    currentItem_.reset();
    gameFolders_.clear();
    const TFormat* format = FormatOf(session_->FileKind);
    if (IsReplayed(session_->FileKind)) {
        if (!PrepareReplay(check)) return false;
    } else {
        for (const std::string& item : session_->JobList) gameFolders_.push_back(FolderOf(item));
        // The palette of a font is looked for beside it.
        if (format && format->AsksPalette && !session_->JobList.empty())
            dialogs_->FileFolder = FolderOf(session_->JobList.front());
    }
    try {
        if (check)
            session_->Check();
        else
            session_->Run();
        return false;
    } catch (const Error& e) {
        TRunOptions& options = session_->Context.Options;
        const std::optional<std::string> refusal =
            format && format->FrameTargets && !check && !options.AllowLargeFrames ? LargeFrameRefusal(e) : std::nullopt;
        if (!refusal) throw;
        surface_->Flush();
        const bool allow = dialogs_->Ask(
            "Frame too large",
            DisplayText(*refusal + ".\n\nExtract frames this large anyway? Each is written whole as a BMP of that "
                                   "size; the run starts again in " + options.WorkDir + "."),
            "Extract them");
        if (!allow) {
            ShowError(e.what());
            return false;
        }
        options.AllowLargeFrames = true;
        silentWorkDir_ = options.WorkDir;
        return true;
    }
}

bool TMainForm::PrepareReplay(bool check) {
    const TLogSurvey survey = SurveyLogs(session_->JobList);
    for (const std::string& source : survey.Sources) gameFolders_.push_back(FolderOf(source));
    // The game's fonts lie beside its level files.
    if (!survey.FirstTextSource.empty()) dialogs_->FileFolder = FolderOf(survey.FirstTextSource);
    // Only a package is built in the working folder: other replays rewrite
    // their files in place, and take the folder of the first log.
    if (!survey.BuildsInWorkDir && !session_->JobList.empty()) {
        std::string folder = FolderOf(session_->JobList.front());
        while (folder.size() > 1 && fs::IsSeparator(folder.back())) folder.pop_back();
        silentWorkDir_ = folder;
    }
    for (const TRelocation& moved : survey.Moved) {
        const std::string text = "The folder " + moved.Old + " that the log names is missing; its files are in " +
                                 moved.New + ", beside the log: the working folder was moved or renamed.\n\n" +
                                 "Replay from " + moved.New + "? The log stays as it is.";
        if (!dialogs_->Ask("Working folder moved", DisplayText(text), check ? "Check it there" : "Replay from there")) {
            silentWorkDir_.reset();
            return false;
        }
        session_->Context.Options.Relocations.push_back(moved);
    }
    if (survey.TextsAreUtf8()) {
        // Editors save UTF-8 without the mark; read byte for byte, every
        // letter beyond ASCII would reach the game as two or three wrong ones.
        session_->Context.Options.TextsAreUtf8 = true;
    } else if (!survey.Utf8Texts.empty() && !check) {
        // A check goes on and names each text that looks like UTF-8.
        std::string both;
        for (const std::string& where : survey.Utf8Texts) both += (both.empty() ? "" : ", ") + where;
        ShowError("The texts are saved in two encodings: UTF-8 (" + both + ") and Windows-1252 (" +
                  survey.OtherTexts.front() + "); either way some letters would go into the game wrong. "
                  "Save the logs as UTF-8 throughout, then process them again; Check lists the texts. "
                  "No file was changed.");
        silentWorkDir_.reset();
        return false;
    }
    return true;
}

void TMainForm::StopOnSignals() {
    // The handler only sets the run's stop flag, so a run stops at its next
    // step as with Stop; the window closes when it next looks.
    os::StopOnInterrupt(&session_->Context.Progress.StopRequested);
    watchingSignals_ = true;
    auto* watch = new QTimer(this);
    watch->setInterval(100);
    connect(watch, &QTimer::timeout, this, [this, watch] {
        if (os::StopSignalNumber() == 0) return;
        watch->stop();
        Terminate();
    });
    watch->start();
}

// Closing, or about to: a stop signal came and the window closes once the run
// has ended, so no box waits for a person meanwhile.
bool TMainForm::Closing() const { return closing_ || (watchingSignals_ && os::StopSignalNumber() != 0); }

void TMainForm::Terminate() {
    closing_ = true;
    if (session_->Running()) StopClick();
    // Dialogs of the run close as cancelled; the run then ends as it would.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != this && widget->isVisible()) widget->close();
    close();
}

void TMainForm::TakeFocusBack() {
    if (closing_ || !isVisible()) return;
    activateWindow();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) && session_ && session_->Running() &&
        stop_->isEnabled() && !QApplication::activeModalWidget()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // The override, taken here, keeps every window's own Esc
            // shortcut (a preview's Close) from firing; the press stops.
            event->accept();
            if (type == QEvent::KeyPress) StopClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (session_ && session_->Running()) {
        // The run ends after the item in progress, saving what it completed.
        closing_ = true;
        session_->StopAfterItem = true;
        stop_->setEnabled(false);
    }
    event->accept();
}

}  // namespace sorvane

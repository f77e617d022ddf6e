// The preview windows: each kind of file shown read-only through its reader,
// damaged files shown as the reader's error, and a large frame bitmap that
// decodes only the frames in view.
#include <algorithm>
#include <filesystem>

#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPixmap>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include "app/format_table.h"
#include "formats/tbb.h"
#include "gui/form_dialogs.h"
#include "gui/mainform.h"
#include "gui/preview_font.h"
#include "gui/preview_frames.h"
#include "gui/preview_tables.h"
#include "gui/preview_texts.h"
#include "gui/preview_window.h"
#include "imaging/bmp.h"
#include "support/fixtures.h"
#include "support/handler_calls.h"
#include "support/tbb_gen.h"
#include "support/tbf_gen.h"

using namespace sorvane;
using namespace sorvane::test;

namespace {

// Stands in for the form's dialogs so that no modal window waits for a user. A test sets the
// fields first, and each override answers from them at once. The form takes ownership of the
// object, so a test that changes answers later keeps a raw pointer to it.
class TPickedDialogs : public gui::TFormDialogs {
public:
    // Handed out whole by SelectLog, so it has to be filled before BAddLogClick is called.
    std::vector<std::string> files;
    std::string palette;
    // Reports acceptance even when files is empty, and the row is 1 on each call.
    bool SelectLog(int, std::vector<std::string>* chosen, int* row) override {
        *chosen = files;
        *row = 1;
        return true;
    }
    bool SaveLST(std::string*) override { return false; }
    bool SaveRes(std::string*) override { return false; }
    std::vector<std::string> offered;  // what each OpenACT was opened with
    // The path works in both directions. Its incoming value is recorded before it is overwritten,
    // because that value is what the caller proposed. An empty palette counts as a cancel: the
    // call returns false, with the path already emptied.
    bool OpenACT(std::string* path) override {
        offered.push_back(*path);
        *path = palette;
        return !palette.empty();
    }
    std::string directory;  // empty: cancelled
    bool SelectDirectory(const std::string&, std::string* chosen) override {
        *chosen = directory;
        return !directory.empty();
    }
    void ShowInformation(const QString&, const QString&) override {}
    void ShowError(const QString&) override {}
    // Cancel is the fixed answer, so a run that asks about earlier work gets no permission to go
    // on.
    TEarlierWorkAnswer AskAboutEarlierWork(const QString&) override { return TEarlierWorkAnswer::Cancel; }
};

// An 8-bit INF file of count frames of 8 x 6, frame i filled from value i.
TbbFile Frames(std::size_t count) {
    TbbFile file;
    file.code = 8;
    // A full 256 entries, so every value an 8-bit pixel can take has a colour.
    file.palette = MakeTbbPalette(256);
    for (std::size_t i = 0; i < count; ++i) {
        TbbFrame frame;
        frame.width = 8;
        frame.height = 6;
        // 48 is 8 x 6, stored row by row. The cast wraps at 256, which lets the count go far
        // beyond it: pixel 0 of frame 300 is 44. In frame 2 the pixel at x 1, y 1 is p = 9 and
        // holds 11. Neighbouring frames therefore differ in each pixel.
        for (std::size_t p = 0; p < 48; ++p) frame.unpacked.push_back(static_cast<std::uint8_t>(i + p));
        file.frames.push_back(frame);
    }
    return file;
}

// Palette entries take 4 bytes, of which the first three are used as red, green and blue and the
// fourth is ignored. Value 3 reads bytes 12, 13 and 14.
QRgb TbbColour(const Bytes& palette, std::uint8_t v) {
    return qRgb(palette[4u * v], palette[4u * v + 1], palette[4u * v + 2]);
}

// Without an error label the result is a null string, so a check on its text fails as an ordinary
// test failure instead of dereferencing a null pointer.
QString ErrorShown(const gui::TPreviewWindow& w) {
    auto* label = w.findChild<QLabel*>("PreviewError");
    return label ? label->text() : QString();
}

// One frame of a CPL file (16-bit pixels): the record claims recordW x
// recordH, the span image says its own size.
TbbFile CplFrame(std::uint16_t recordW, std::uint16_t recordH, std::uint32_t spanW, std::uint32_t spanH,
                 const std::vector<TbbSpan>& spans) {
    TbbFile file;
    file.inf = false;
    file.code = 16;
    TbbFrame frame;
    // The record's size and the span image's size are set independently, which lets a test make
    // them disagree and see which one the preview follows.
    frame.width = recordW;
    frame.height = recordH;
    frame.unpacked = MakeSpanImage(spanW, spanH, spans);
    file.frames.push_back(frame);
    return file;
}

// One INF frame of code, `width` as stored, `height` rows of what the
// rounded width takes.
TbbFile InfFrame(std::uint16_t code, std::uint16_t width, std::uint16_t height) {
    TbbFile file;
    file.code = code;
    // The result is dereferenced without a null check, so code has to be one the format table
    // knows. The tests here pass 4, 8, 16 and 24.
    const TFrameFormat* format = tbb::FindFrameFormat(code);
    // The palette gets one entry per possible pixel value: 16 for 4-bit pixels, 256 for 8-bit
    // ones. Formats without a palette leave it empty.
    if (format->HasPalette) file.palette = MakeTbbPalette(std::size_t{1} << BitsPerPixel(format->PixelFormat));
    TbbFrame frame;
    // The width stays as given while the rows below are built for the rounded width. An 8-bit
    // frame 13 wide says 13 in its record but carries rows of 16 pixels.
    frame.width = width;
    frame.height = height;
    frame.unpacked = FrameRows(tbb::RowLength(tbb::RoundedWidth(width, *format), *format), height, code, 7);
    file.frames.push_back(frame);
    return file;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is no test of its own: it fills the table that the slot of the same name is then run on, once
// per row. Every test builds its files in its own TempDir, so none depends on what another left
// behind.
class TPreviewTest : public QObject {
    Q_OBJECT
private slots:
    void enterOnAnItemOpensItsPreview();
    void framesDecodeOnlyWhatIsInView();
    void clickedFrameShowsThroughThePaletteAtEachZoom();
    void frameSizesAreThoseOfTheBmp_data();
    void frameSizesAreThoseOfTheBmp();
    void cplFrameShowsItsSpanShape();
    void closesWithEscAndCtrlWOverItsOwner();
    void zoomPaneGrowsWithTheWindow();
    void damagedFrameBitmaps_data();
    void damagedFrameBitmaps();
    void fontGlyphsInGreysThenInThePaletteColours();
    void glyphsShowTheirCharacterAndHexCode();
    void selectedGlyphIsEnlarged();
    void paletteOfThePreviewIsOfferedToTheRun();
    void damagedFonts();
    void levelTextsWithTheirWidthInAFont();
    void packageMembersSortByEachColumn();
    void damagedPackageShowsTheMembersBeforeTheError();
    void logBlocksSayWhatExists();
    void projectListShowsEachLogsBlocks();
};

// Goes through the real form: a package is added to the list, its row gets the focus, and Return
// has to open a modeless preview that shows a package.
void TPreviewTest::enterOnAnItemOpensItsPreview() {
    TempDir dir;
    WriteFile(dir / "one.tbv", MakeTbv({{"A.WAV", Pattern(10, 1)}}));
    auto dialogs = std::make_unique<TPickedDialogs>();
    // Has to come before the move below, after which the local pointer is empty.
    dialogs->files = {dir / "one.tbv"};
    TMainForm form(std::move(dialogs));
    form.show();
    form.BAddLogClick();
    auto* list = form.findChild<QListWidget*>("LogList");
    QCOMPARE(list->count(), 1);
    list->setCurrentRow(0);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    gui::TPreviewWindow* preview = nullptr;
    // A key press returns nothing to the test, so the preview is looked up among the application's
    // top-level windows. Hidden windows are passed over.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<gui::TPreviewWindow*>(w); p && p->isVisible()) preview = p;
    QVERIFY(preview);
    QVERIFY(preview->windowTitle().contains("one.tbv"));
    QVERIFY(!preview->isModal());
    QVERIFY(qobject_cast<gui::TPackagePreview*>(preview->Content()));
    // Double-click goes the same way; both are the list's activation.
    QVERIFY(form.OpenPreview(0) != nullptr);
    // The list holds one item, so row 1 is past its end and gives null instead of a window.
    QVERIFY(form.OpenPreview(1) == nullptr);
}

// Guards the cost of a large file: the row count, the summary and the description of the last
// frame must all be available while the number of decoded frames stays near what the grid
// displays.
void TPreviewTest::framesDecodeOnlyWhatIsInView() {
    TempDir dir;
    WriteFile(dir / "big.tbb", MakeTbb(Frames(20000)));
    gui::TPreviewWindow window(dir / "big.tbb", jkTBB, {});
    window.show();
    // Cells are decoded as they are painted, so the window must be on screen and its events
    // handled before the count is taken. Taken earlier, it could still be 0.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    auto* frames = qobject_cast<gui::TFramePreview*>(window.Content());
    QVERIFY(frames);
    QCOMPARE(frames->Model().rowCount(), 20000);
    QCOMPARE(window.findChild<QLabel*>("FrameSummary")->text(), QString("20000 frames, pixel code 8 (8-bit), INF"));
    const int shown = frames->Model().Decoded();
    // The lower bound shows that painting does decode. The upper bound is far below 20000 but
    // leaves room for a large viewport.
    QVERIFY2(shown > 0 && shown < 500, qPrintable(QString::number(shown)));
    // The last frame is reached by walking the records, without decoding them.
    QCOMPARE(frames->Model().Describe(19999), QString("Frame 19999: 8 x 6, pixel code 8 (8-bit), INF"));
    // The count is unchanged, so describing frame 19999 decoded neither that frame nor the ones
    // before it.
    QCOMPARE(frames->Model().Decoded(), shown);
    auto* grid = window.findChild<QListView*>("FrameGrid");
    grid->scrollToBottom();
    QCoreApplication::processEvents();
    // Repainting runs at once, so the cells at the bottom have been drawn before the next count.
    grid->viewport()->repaint();
    // The jump to the end may decode about one more viewport of frames, with 10 to spare. With 100
    // shown at first, the total has to stay below 210; decoding the frames jumped over would add
    // thousands.
    QVERIFY(frames->Model().Decoded() < 2 * shown + 10);
    QCOMPARE(frames->Model().data(frames->Model().index(19999), Qt::DisplayRole).toString(), QString("19999: 8x6"));
}

void TPreviewTest::clickedFrameShowsThroughThePaletteAtEachZoom() {
    TempDir dir;
    const TbbFile file = Frames(3);
    WriteFile(dir / "f.tbb", MakeTbb(file));
    gui::TPreviewWindow window(dir / "f.tbb", jkTBB, {});
    auto* frames = qobject_cast<gui::TFramePreview*>(window.Content());
    QVERIFY(frames);
    QString error;
    // A null image means failure and error then says why, which is the reason it goes into the
    // message of the check below.
    const QImage image = frames->Model().Frame(2, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), QSize(8, 6));
    // Unpacked pixels run row by row from the top, so x 3, y 2 is index 19 and in frame 2 holds
    // 21. Comparing each pixel would catch a flipped picture as well as swapped colour channels.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            QCOMPARE(image.pixel(x, y), TbbColour(file.palette, file.frames[2].unpacked[static_cast<std::size_t>(y * 8 + x)]));
    frames->ShowFrame(2);
    auto* zoom = window.findChild<QSpinBox*>("FrameZoom");
    auto* shown = window.findChild<QLabel*>("FrameImage");
    QCOMPARE(zoom->minimum(), 1);
    QCOMPARE(zoom->maximum(), 8);
    // The label's pixmap must be an exact multiple of the frame: at zoom 3 the 8 x 6 frame takes
    // 24 x 18 pixels.
    for (int z : {1, 3, 8}) {
        zoom->setValue(z);
        QCOMPARE(shown->pixmap().size(), QSize(8 * z, 6 * z));
    }
    QVERIFY(window.findChild<QLabel*>("FrameInfo")->text().startsWith("Frame 2: 8 x 6"));
    // Moving the current frame (a click, the arrow keys) shows that frame.
    auto* grid = window.findChild<QListView*>("FrameGrid");
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QVERIFY(window.findChild<QLabel*>("FrameInfo")->text().startsWith("Frame 1: 8 x 6"));
    // The loop left the zoom at 8, so 64 x 48 also shows that changing the frame keeps the zoom.
    QCOMPARE(shown->pixmap().size(), QSize(64, 48));
}

// Each row pairs a file with the size text the preview prints and the size of the bitmap it stands
// for. The text has a BMP part just where the two sizes differ.
void TPreviewTest::frameSizesAreThoseOfTheBmp_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("size");  // as the frame's line gives it
    QTest::addColumn<QSize>("bmp");
    // The length is passed explicitly because the file contains zero bytes, which would otherwise
    // end the array early.
    auto bytes = [](const TbbFile& f) {
        const Bytes b = MakeTbb(f);
        return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    };
    // Rows are kept in steps of 4 bytes' worth of pixels: the BMP is wider.
    QTest::newRow("8-bit, 13 wide") << bytes(InfFrame(8, 13, 9)) << "13 x 9 (BMP 16 x 9)" << QSize(16, 9);
    // Nine pixels become 12 and not 16, so the step for 4-bit pixels is smaller than 8.
    QTest::newRow("4-bit, 9 wide") << bytes(InfFrame(4, 9, 3)) << "9 x 3 (BMP 12 x 3)" << QSize(12, 3);
    // Pixel code 16 is the one labelled 15-bit. At two bytes a pixel, 4 bytes hold two pixels, so
    // a width of 5 goes up to 6.
    QTest::newRow("15-bit, 5 wide") << bytes(InfFrame(16, 5, 4)) << "5 x 4 (BMP 6 x 4)" << QSize(6, 4);
    // A 24-bit width is not rounded: 13 stays 13 and the text has no BMP part.
    QTest::newRow("24-bit, 13 wide") << bytes(InfFrame(24, 13, 2)) << "13 x 2" << QSize(13, 2);
    // 16 is already a whole number of steps, so again nothing is added to the text.
    QTest::newRow("8-bit, 16 wide") << bytes(InfFrame(8, 16, 9)) << "16 x 9" << QSize(16, 9);
    // A CPL frame's BMP has its span image's size, whatever the record says.
    QTest::newRow("CPL") << bytes(CplFrame(20, 10, 18, 9, {{2, 3, 5, {1, 2, 3}}})) << "20 x 10 (BMP 18 x 9)"
                         << QSize(18, 9);
}

// Checks one size in five places: the description, the grid cell, the info line, the decoded image
// and the bitmap that extraction writes. If one of them drifted, a user could prepare a bitmap of
// the wrong size.
void TPreviewTest::frameSizesAreThoseOfTheBmp() {
    QFETCH(QByteArray, file);
    QFETCH(QString, size);
    QFETCH(QSize, bmp);
    TempDir dir;
    WriteFile(dir / "f.tbb", Bytes(file.begin(), file.end()));
    gui::TPreviewWindow window(dir / "f.tbb", jkTBB, {});
    auto* frames = qobject_cast<gui::TFramePreview*>(window.Content());
    QVERIFY(frames);
    QVERIFY2(frames->Model().Describe(0).startsWith("Frame 0: " + size + ", pixel code"),
             qPrintable(frames->Model().Describe(0)));
    const QString cell = frames->Model().data(frames->Model().index(0), Qt::DisplayRole).toString();
    // Derives the cell text from the long one. "13 x 9 (BMP 16 x 9)" loses its spaces, then "(BMP"
    // turns into a line break and "BMP ", then the bracket goes, which leaves "13x9" above "BMP
    // 16x9". The spaces must go first, or the one put in after BMP would be lost too. The edits
    // work on a copy, so size keeps its value.
    QCOMPARE(cell, "0: " + QString(size).remove(' ').replace("(BMP", "\nBMP ").remove(')'));
    frames->ShowFrame(0);
    const QString info = window.findChild<QLabel*>("FrameInfo")->text();
    QVERIFY2(info.contains(QString("Edit it as a BMP of %1 x %2 pixels.").arg(bmp.width()).arg(bmp.height())),
             qPrintable(info));
    QString error;
    // The decoded image has the rounded width: the 13 wide 8-bit frame gives 16 x 9.
    QCOMPARE(frames->Model().Frame(0, &error).size(), bmp);

    // The size given is the one of the BMP extraction writes, which is the
    // size insertion takes back.
    SessionRig rig;
    // Extraction writes below this folder, in a subfolder named after the source file, which is
    // where the bitmap is opened afterwards.
    rig.session.Context.Options.WorkDir = dir / "work";
    std::filesystem::create_directories(dir / "work");
    CallExtract(rig.session, ExtractTBB, dir / "f.tbb");
    TFileStream written(dir / "work/f.tbb/Frame_0.bmp", TFileStream::Mode::Read);
    const TBmpSize saved = ReadBmpSize(written);
    QCOMPARE(QSize(static_cast<int>(saved.Width), static_cast<int>(saved.Height)), bmp);
}

// Follows the spans of one small frame through the shape mask, the info line and the picture at
// zoom 1, then switches the shape off, and last checks that an INF frame offers none.
void TPreviewTest::cplFrameShowsItsSpanShape() {
    TempDir dir;
    // 4 x 3: row 0 keeps columns 1-2 (red, then black), row 2 all four; the
    // other six pixels belong to no span.
    WriteFile(dir / "c.tbb", MakeTbb(CplFrame(4, 3, 4, 3, {{0, 1, 2, {0x7C00, 0}}, {2, 0, 3, {0x1F, 0x1F, 0x1F, 0x1F}}})));
    gui::TPreviewWindow window(dir / "c.tbb", jkTBB, {});
    auto* frames = qobject_cast<gui::TFramePreview*>(window.Content());
    QVERIFY(frames);
    QString error;
    const QImage shape = frames->Model().Shape(0, &error);
    QVERIFY2(!shape.isNull(), qPrintable(error));
    QCOMPARE(shape.size(), QSize(4, 3));
    // The expected mask, with # for a pixel inside a span. A span's last column is included:
    // columns 1 to 2 give two marks and 0 to 3 give four, six in total.
    const char* kept[] = {".##.", "....", "####"};
    // In the mask a kept pixel is anything but black, whatever colour the frame has there. The
    // black pixel at column 2 of row 0 must therefore still count as kept.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) QCOMPARE(qGray(shape.pixel(x, y)) != 0, kept[y][x] == '#');

    frames->ShowFrame(0);
    QVERIFY(window.findChild<QLabel*>("FrameInfo")->text().contains("Its spans keep 6 of 12 pixels"));
    // At zoom 1 a pixel of the label is a pixel of the frame, so the coordinates below need no
    // scaling.
    window.findChild<QSpinBox*>("FrameZoom")->setValue(1);
    auto* shapeBox = window.findChild<QCheckBox*>("FrameShape");
    // The window is never shown, so isVisible would be false in any case. isVisibleTo asks whether
    // the box would appear if the window did.
    QVERIFY(shapeBox->isVisibleTo(&window));
    // Reads the label afresh on each call. An image taken earlier is a copy and would not follow a
    // change of the check box.
    auto shown = [&] { return window.findChild<QLabel*>("FrameImage")->pixmap().toImage(); };
    // Pixels outside the spans are drawn in one of two checker colours. Telling them apart by
    // colour works here because no kept pixel of this frame has either of them.
    const auto isChecker = [](QRgb c) { return c == gui::kOutsideLight || c == gui::kOutsideDark; };
    QImage image = shown();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) QCOMPARE(isChecker(image.pixel(x, y)), kept[y][x] == '.');
    // A kept pixel of value 0 stays black: only the spans decide.
    QCOMPARE(image.pixel(2, 0), qRgb(0, 0, 0));
    // 0x7C00 sets the five red bits to 31, which must widen to the full 255. A plain shift by
    // three would give 248.
    QCOMPARE(qRed(image.pixel(1, 0)), 255);
    // Without the shape the frame is as extraction writes it: black outside.
    shapeBox->setChecked(false);
    image = shown();
    QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(0, 1), qRgb(0, 0, 0));

    // INF frames have no shape to show.
    WriteFile(dir / "i.tbb", MakeTbb(Frames(1)));
    gui::TPreviewWindow inf(dir / "i.tbb", jkTBB, {});
    // The check box exists for INF frames too but is hidden, so looking it up still gives a valid
    // pointer.
    QVERIFY(!inf.findChild<QCheckBox*>("FrameShape")->isVisibleTo(&inf));
    // Asking for the shape of an INF frame is allowed and gives a null image.
    QVERIFY(qobject_cast<gui::TFramePreview*>(inf.Content())->Model().Shape(0, &error).isNull());
}

// Each key gets a form and a preview of its own, because closing destroys the preview.
void TPreviewTest::closesWithEscAndCtrlWOverItsOwner() {
    TempDir dir;
    WriteFile(dir / "f.tbb", MakeTbb(Frames(3)));
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
        auto dialogs = std::make_unique<TPickedDialogs>();
        dialogs->files = {dir / "f.tbb"};
        TMainForm form(std::move(dialogs));
        form.move(200, 150);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.BAddLogClick();
        // QPointer turns null when its object is deleted. That lets the test below tell a preview
        // that was destroyed from one that was merely hidden.
        QPointer<gui::TPreviewWindow> preview = form.OpenPreview(0);
        QVERIFY(preview);
        // The geometry and the native window handles compared next are dependable once the window
        // is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        // Over its owner: centred on it, and the window system keeps it above.
        QVERIFY((preview->frameGeometry().center() - form.frameGeometry().center()).manhattanLength() < 4);
        QCOMPARE(preview->windowHandle()->transientParent(), form.windowHandle());
        preview->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(preview));
        // The keys work wherever the focus is: here the zoom box.
        auto* zoom = preview->findChild<QSpinBox*>("FrameZoom");
        zoom->setFocus();
        // The key goes straight to the spin box, which handles keys itself, so this fails if the
        // box keeps Escape or Ctrl+W from the window.
        QTest::keyClick(zoom, keys.key(), keys.keyboardModifiers());
        // Deletion may wait for the event loop, so the check is repeated until the pointer is null
        // or the time runs out.
        QTRY_VERIFY(preview.isNull());
        // Closing the preview must leave its owner open.
        QVERIFY(form.isVisible());
    }
}

// Measures the viewport and not the pane, so borders and scroll bars do not count as room for the
// picture.
void TPreviewTest::zoomPaneGrowsWithTheWindow() {
    TempDir dir;
    WriteFile(dir / "f.tbb", MakeTbb(Frames(3)));
    gui::TPreviewWindow window(dir / "f.tbb", jkTBB, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* pane = window.findChild<QScrollArea*>("FrameZoomPane");
    QVERIFY(pane);
    const QSize before = pane->viewport()->size();
    window.resize(window.width() + 600, window.height() + 400);
    // At least 350 of the 400 added pixels must reach the viewport. The check is retried because
    // the layout may follow the resize a little later.
    QTRY_VERIFY(pane->viewport()->height() >= before.height() + 350);
    // Most of the new width goes to the zoom pane, not to the thumbnails.
    QVERIFY2(pane->viewport()->width() >= before.width() + 300,
             qPrintable(QString("%1 -> %2").arg(before.width()).arg(pane->viewport()->width())));
}

void TPreviewTest::damagedFrameBitmaps_data() {
    QTest::addColumn<int>("cut");       // bytes kept; 0: the whole file
    QTest::addColumn<int>("patchAt");   // -1: none
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("firstBad");  // the first frame shown as damaged; -1: none
    // The offsets come from the same Frames(10) bytes that the test rebuilds, so both places must
    // keep the same frame count and content.
    const std::vector<TbbRecord> records = ReadTbbRecords(MakeTbb(Frames(10)));
    // With nothing after the first 12 bytes there is no frame to list, so the window has no
    // content at all.
    QTest::newRow("header only") << 12 << -1 << false << -1;
    // Five bytes of record 6 are left: frames 0 to 5 are whole, and damage starts at 6.
    QTest::newRow("cut inside frame 6") << static_cast<int>(records[6].pos) + 5 << -1 << true << 6;
    // Frame 4 claims 65535 x 65535 pixels: described, not allocated.
    QTest::newRow("frame 4 of 65535 x 65535") << 0 << static_cast<int>(records[4].pos) << true << -1;
}

void TPreviewTest::damagedFrameBitmaps() {
    QFETCH(int, cut);
    QFETCH(int, patchAt);
    QFETCH(bool, opens);
    QFETCH(int, firstBad);
    TempDir dir;
    Bytes bytes = MakeTbb(Frames(10));
    // A cut of 0 leaves the file whole, so the row that only patches can use the same code.
    if (cut) bytes.resize(static_cast<std::size_t>(cut));
    if (patchAt >= 0) {
        // Width and height are the first two 16-bit fields of a record. They are overwritten in
        // place, so the file keeps its length and the later records stay where they were.
        PutU16(bytes, static_cast<std::size_t>(patchAt), 0xFFFF);
        PutU16(bytes, static_cast<std::size_t>(patchAt) + 2, 0xFFFF);
    }
    WriteFile(dir / "bad.tbb", bytes);
    gui::TPreviewWindow window(dir / "bad.tbb", jkTBB, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // When the file cannot be opened as a whole, the error takes the place of the content, and
    // there are no rows to look at.
    if (!opens) {
        QVERIFY(window.Content() == nullptr);
        QVERIFY(!window.ErrorMessage().isEmpty());
        QVERIFY(ErrorShown(window).contains(window.ErrorMessage()));
        return;
    }
    auto* frames = qobject_cast<gui::TFramePreview*>(window.Content());
    QVERIFY(frames);
    // All ten rows exist even when the file ends inside frame 6, since a damaged frame is listed
    // as such and not dropped.
    for (int row = 0; row < 10; ++row) {
        const QString text = frames->Model().data(frames->Model().index(row), Qt::DisplayRole).toString();
        // Once one record is cut, the ones after it cannot be reached either, so each row from 6
        // on reads as damaged. With frame 4 patched no row does: frames 5 to 9 must be found
        // without trusting the size frame 4 claims.
        if (firstBad >= 0 && row >= firstBad)
            QCOMPARE(text, QString("%1: damaged").arg(row));
        else
            QVERIFY2(!text.contains("damaged"), qPrintable(text));
        QString error;
        frames->ShowFrame(row);  // decoding a damaged frame shows its error
        if (patchAt >= 0 && row == 4) {
            // 65535 x 65535 is over four thousand million pixels, so the frame is refused with a
            // message before any image is made.
            QVERIFY(frames->Model().Frame(row, &error).isNull());
            QCOMPARE(error, QString("too large to preview"));
        }
    }
    // The match is case-sensitive. A healthy frame's line begins with "Frame" in capitals, so the
    // small letter points to the error text.
    if (firstBad >= 0) QVERIFY(frames->Model().Describe(firstBad).contains("frame"));
}

// Follows one glyph through both ways of drawing: greys before a palette is chosen, palette
// colours after. A refused palette must then leave the colours alone.
void TPreviewTest::fontGlyphsInGreysThenInThePaletteColours() {
    TempDir dir;
    const Bytes font = MakeTbf(UniformFont("Menu", 8, 10));
    WriteFile(dir / "menu.tbf", font);
    const TPalette act = TestActPalette();
    WriteFile(dir / "colours.act", MakeAct(act));
    gui::TPreviewWindow window(dir / "menu.tbf", jkTBF,
                               [&](std::string* path) { *path = dir / "colours.act"; return true; });
    auto* preview = qobject_cast<gui::TFontPreview*>(window.Content());
    QVERIFY(preview);
    QCOMPARE(window.findChild<QListView*>("GlyphGrid")->model()->rowCount(), 256);
    // 65 is 41 in hexadecimal, the code of the letter A.
    QCOMPARE(preview->Model().data(preview->Model().index(65), Qt::DisplayRole).toString(), QString("41 A"));
    preview->SelectGlyph(65);
    QCOMPARE(window.findChild<QLabel*>("GlyphFields")->text(),
             QString("Glyph 65: XOffset 1, YOffset 0, Width 7, Height 9, CellWidth 8, CellHeight 10"));

    // Glyph 65 has 7 x 9 pixels, so its image is 63 bytes, one per pixel, row by row.
    const Bytes image = TbfImage(font, 65);
    QString error;
    QImage cell = preview->Model().Cell(65, &error);
    QCOMPARE(cell.size(), QSize(8, 10));
    // Each step of the pixel value darkens by 64: 0 gives 255, 1 gives 191, 2 gives 127, 3 gives
    // 63, and from 4 on the minimum holds it at black.
    const auto grey = static_cast<int>(255 - std::min(255, image[0] * 64));
    // XOffset is 1, so the glyph's first pixel lands in column 1. Column 0 belongs to the empty
    // part of the cell and is drawn like value 0, which is white.
    QCOMPARE(cell.pixel(1, 0), qRgb(grey, grey, grey));
    QCOMPARE(cell.pixel(0, 0), qRgb(255, 255, 255));

    window.findChild<QPushButton*>("ChoosePalette")->click();
    QVERIFY(window.findChild<QLabel*>("PaletteName")->text().contains("colours.act"));
    // The earlier image does not change with the palette, so the cell has to be asked for again.
    cell = preview->Model().Cell(65, &error);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) {
            // Glyph pixel x, y is drawn at cell column x + 1 because of the offset, while the
            // index into its image uses the glyph's width of 7 and not the cell's 8.
            const TColor c = act[image[static_cast<std::size_t>(y * 7 + x)]];
            QCOMPARE(cell.pixel(1 + x, y), qRgb(c.r, c.g, c.b));
        }
    // With a palette, the part of the cell outside the glyph takes entry 0 and is no longer white.
    QCOMPARE(cell.pixel(0, 0), qRgb(act[0].r, act[0].g, act[0].b));

    // A file that is no palette is refused with its error, the colours kept.
    WriteFile(dir / "big.act", Bytes(100000, 1));
    preview->UsePalette(dir / "big.act");
    QVERIFY(window.findChild<QLabel*>("PaletteName")->text().startsWith("Palette not read"));
    // Compared with the cell drawn after the good palette, so falling back to greys would fail
    // here.
    QCOMPARE(preview->Model().Cell(65, &error).pixel(1, 0), cell.pixel(1, 0));
}

void TPreviewTest::glyphsShowTheirCharacterAndHexCode() {
    TempDir dir;
    WriteFile(dir / "menu.tbf", MakeTbf(UniformFont("Menu", 8, 10)));
    gui::TPreviewWindow window(dir / "menu.tbf", jkTBF, {});
    auto* preview = qobject_cast<gui::TFontPreview*>(window.Content());
    QVERIFY(preview);
    // The label is compared in full, the character line just by its beginning, so an entry may
    // stop before the part about the glyph sheet. Bands count from C0: E9 is 233, and 233 - 192
    // gives band 41. Codes with no character show the bare hexadecimal code.
    struct Case {
        int code;
        const char* label;      // under the glyph
        const char* character;  // the line about the selected glyph
    };
    // Codes as the glyph sheet's messages name them; characters as the game's code page maps them.
    const Case cases[] = {
        {0x41, "41 A", "Glyph 41 (65), character \"A\" (U+0041); not on the glyph sheet, which holds C0 to FF"},
        {0xC0, "C0 \u00C0", "Glyph C0 (192), character \"\u00C0\" (U+00C0); band 0 of the glyph sheet"},
        {0xE9, "E9 \u00E9", "Glyph E9 (233), character \"\u00E9\" (U+00E9); band 41 of the glyph sheet"},
        {0xFF, "FF \u00FF", "Glyph FF (255), character \"\u00FF\" (U+00FF); band 63 of the glyph sheet"},
        {0x80, "80 \u20AC", "Glyph 80 (128), character \"\u20AC\" (U+20AC); not on the glyph sheet"},
        {0x9C, "9C \u0153", "Glyph 9C (156), character \"\u0153\" (U+0153)"},
        {0x81, "81", "Glyph 81 (129), no character in Windows-1252"},
        {0x0A, "0A", "Glyph 0A (10), no character in Windows-1252"},
        {0x20, "20 space", "Glyph 20 (32), character \" \" (U+0020)"},
        {0xA0, "A0 nbsp", "Glyph A0 (160), character \"\u00A0\" (U+00A0)"},
    };
    for (const Case& c : cases) {
        QCOMPARE(preview->Model().data(preview->Model().index(c.code), Qt::DisplayRole).toString(),
                 QString::fromUtf8(c.label));
        preview->SelectGlyph(c.code);
        const QString line = window.findChild<QLabel*>("GlyphCharacter")->text();
        QVERIFY2(line.startsWith(QString::fromUtf8(c.character)), qPrintable(line));
    }
}

void TPreviewTest::selectedGlyphIsEnlarged() {
    TempDir dir;
    WriteFile(dir / "menu.tbf", MakeTbf(UniformFont("Menu", 8, 10)));
    WriteFile(dir / "colours.act", MakeAct(TestActPalette()));
    gui::TPreviewWindow window(dir / "menu.tbf", jkTBF, [&](std::string* path) {
        *path = dir / "colours.act";
        return true;
    });
    std::vector<std::string> picked;
    // Collects each signal, so the checks can tell how often one was sent as well as which path it
    // carried.
    QObject::connect(&window, &gui::TPreviewWindow::PalettePicked, [&](const std::string& path) { picked.push_back(path); });
    auto* preview = qobject_cast<gui::TFontPreview*>(window.Content());
    auto* enlarged = window.findChild<QLabel*>("GlyphEnlarged");
    // Selecting in the grid, as a click does.
    auto* grid = window.findChild<QListView*>("GlyphGrid");
    grid->setCurrentIndex(grid->model()->index(0xC9, 0));
    QString error;
    // Shared by both states of the view, before and after a palette is picked, because the
    // enlarged picture must match the current cell in either.
    auto check = [&] {
        const QImage cell = preview->Model().Cell(0xC9, &error);
        const QImage big = enlarged->pixmap().toImage();
        // An 8 x 10 cell grows by whole steps to fill the view's 160 pixels.
        const int step = gui::TFontPreview::kEnlargedSide / 10;
        // The step is 160 / 10 = 16, so the 8 x 10 cell becomes 128 x 160. The taller side sets
        // the step.
        QCOMPARE(big.size(), cell.size() * step);
        // Each cell pixel becomes a 16 x 16 block, and two opposite corners of it are compared.
        // Cell pixel 1, 0 covers columns 16 to 31, so both ends must have its colour, which a
        // smoothed enlargement would blur.
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x) {
                QCOMPARE(big.pixel(x * step, y * step), cell.pixel(x, y));
                QCOMPARE(big.pixel(x * step + step - 1, y * step + step - 1), cell.pixel(x, y));
            }
    };
    check();
    QVERIFY(window.findChild<QLabel*>("GlyphCharacter")->text().startsWith(QString::fromUtf8("Glyph C9 (201), character \"\u00C9\"")));
    // A palette picked redraws it, and the owner hears which palette it was.
    const QRgb grey = enlarged->pixmap().toImage().pixel(gui::TFontPreview::kEnlargedSide / 10, 0);
    window.findChild<QPushButton*>("ChoosePalette")->click();
    check();
    // The sampled point lies in the block of the glyph's first pixel, so a picture that kept its
    // greys would be caught.
    QVERIFY(enlarged->pixmap().toImage().pixel(gui::TFontPreview::kEnlargedSide / 10, 0) != grey);
    QCOMPARE(picked, std::vector<std::string>{dir / "colours.act"});
    QCOMPARE(preview->Palette(), dir / "colours.act");
    // A file that is not a palette is not offered.
    WriteFile(dir / "big.act", Bytes(100000, 1));
    preview->UsePalette(dir / "big.act");
    // Still one signal: the refused file must not be announced, or the owner would offer a path
    // that cannot be read.
    QCOMPARE(picked.size(), std::size_t{1});
    QCOMPARE(preview->Palette(), dir / "colours.act");
}

// The palette chosen in a preview has to reach the dialog of a later run. The preview's button and
// the run both ask through OpenACT, so the recorded proposals show the whole path.
void TPreviewTest::paletteOfThePreviewIsOfferedToTheRun() {
    TempDir dir;
    WriteFile(dir / "menu.tbf", MakeTbf(UniformFont("Menu", 8, 10)));
    WriteFile(dir / "colours.act", MakeAct(TestActPalette()));
    auto owned = std::make_unique<TPickedDialogs>();
    // Taken before ownership moves to the form. It stays usable because the form lives to the end
    // of the test.
    TPickedDialogs* dialogs = owned.get();
    dialogs->files = {dir / "menu.tbf"};
    dialogs->directory = dir / "work";
    TMainForm form(std::move(owned));
    form.show();
    form.BAddLogClick();
    // Before a palette is picked, the run's palette dialog offers nothing.
    form.BProcessClick();
    // One entry shows that the run did get as far as asking. The palette field is still empty, so
    // that dialog counts as cancelled.
    QCOMPARE(dialogs->offered, std::vector<std::string>{""});
    gui::TPreviewWindow* preview = form.OpenPreview(0);
    QVERIFY(preview);
    dialogs->palette = dir / "colours.act";
    preview->findChild<QPushButton*>("ChoosePalette")->click();
    dialogs->palette.clear();  // the run's dialog is cancelled: nothing is written
    form.BProcessClick();
    // Three calls in order: the first run, the preview's button, which also had nothing to
    // propose, and the second run, which is offered the palette picked in between.
    QCOMPARE(dialogs->offered, (std::vector<std::string>{"", "", dir / "colours.act"}));
}

void TPreviewTest::damagedFonts() {
    TempDir dir;
    Bytes font = MakeTbf(UniformFont("Menu", 8, 10));
    // Cut inside glyph 200's image: the glyphs before it draw, it shows its error.
    const std::size_t start = TbfDataStart(font);
    // Images lie one after another at 7 x 9 = 63 bytes each, so glyph 200 starts 12600 bytes into
    // the data. Ten of its bytes are kept, which is enough to start reading it but not to finish.
    font.resize(start + 63u * 200 + 10);
    WriteFile(dir / "cut.tbf", font);
    gui::TPreviewWindow window(dir / "cut.tbf", jkTBF, {});
    auto* preview = qobject_cast<gui::TFontPreview*>(window.Content());
    QVERIFY(preview);
    QString error;
    // Glyph 10 ends 693 bytes into the data, well before the cut.
    QVERIFY(!preview->Model().Cell(10, &error).isNull());
    QVERIFY(preview->Model().Cell(200, &error).isNull());
    QVERIFY(error.contains("Stream read error"));
    preview->SelectGlyph(200);
    // The error is shown in the line that otherwise lists the glyph's fields.
    QVERIFY(window.findChild<QLabel*>("GlyphFields")->text().contains("Stream read error"));
    // A glyph claiming a 65535 x 65535 cell is clipped, not allocated.
    Bytes huge = MakeTbf(UniformFont("Menu", 8, 10));
    // Table entries are 16 bytes long, so glyph 66 starts 1056 bytes into the table. Its cell
    // width is at 8 and its cell height at 10 within the entry.
    PutU16(huge, TbfTableOffset(huge) + 16 * 66 + 8, 0xFFFF);
    PutU16(huge, TbfTableOffset(huge) + 16 * 66 + 10, 0xFFFF);
    WriteFile(dir / "huge.tbf", huge);
    gui::TPreviewWindow hugeWindow(dir / "huge.tbf", jkTBF, {});
    auto* hugePreview = qobject_cast<gui::TFontPreview*>(hugeWindow.Content());
    QVERIFY(hugePreview);
    QVERIFY(hugePreview->Model().Cell(66, &error).width() <= 256);
    // Cut before its glyph table: the whole preview is the reader's error.
    font.resize(300);
    WriteFile(dir / "short.tbf", font);
    gui::TPreviewWindow shortWindow(dir / "short.tbf", jkTBF, {});
    // Glyph errors leave the preview standing, but without a glyph table there is nothing to
    // select, so no content is made.
    QVERIFY(shortWindow.Content() == nullptr);
    QVERIFY(ErrorShown(shortWindow).contains("Stream read error"));
}

void TPreviewTest::levelTextsWithTheirWidthInAFont() {
    TempDir dir;
    // Two texts among binary bytes; the second holds Windows-1252 bytes
    // (E9, 85) that are no UTF-8.
    std::string level("\x01\x02\x00\x10", 4);
    // The text starts right after the four binary bytes, which gives offset 4 and a length of 11.
    level += "Hello world";
    // The length is given because the first byte is zero and would otherwise end the literal.
    // These three bytes also part the two texts: 4 + 11 + 3 puts the second at 18, shown as 12 in
    // hexadecimal.
    level += std::string("\x00\x07\x03", 3);
    // The escape for E9 ends at the t, which is no hexadecimal digit. The text counts 20 bytes,
    // one for each character.
    level += "Bienvenue, \xE9tranger\x85";
    level += std::string("\x00\x00\x1F", 3);
    WriteFile(dir / "town.lev", Bytes(level.begin(), level.end()));
    // Every glyph 8 wide but \x85 (none) and "H" (12 wide).
    TbfFont font = UniformFont("Game", 8, 10);
    // A default glyph has no cell width, which makes this byte the one in the sample text that the
    // font cannot draw.
    font.glyphs[0x85] = TbfGlyph{};
    font.glyphs[0x48].cellWidth = 12;
    WriteFile(dir / "game.tbf", MakeTbf(font));
    std::vector<std::string> asked;
    gui::TPreviewWindow window(dir / "town.lev", jkLEV, {}, nullptr, [&](std::string* path) {
        asked.push_back("font");
        *path = dir / "game.tbf";
        return true;
    });
    auto* preview = qobject_cast<gui::TLevelPreview*>(window.Content());
    QVERIFY2(preview, qPrintable(window.ErrorMessage()));
    auto* table = window.findChild<QTableView*>("LevelTexts");
    QAbstractItemModel* m = table->model();
    // Reads a row through the table's own model, so it sees the text as the user would. The last
    // column is empty until a font is chosen.
    auto row = [m](int r) {
        QStringList out;
        for (int c = 0; c < m->columnCount(); ++c) out << m->index(r, c).data().toString();
        return out;
    };
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(row(0), (QStringList{"00000004", "11", "Hello world", ""}));
    QCOMPARE(row(1), (QStringList{"00000012", "20", QString::fromUtf8("Bienvenue, \u00E9tranger\u2026"), ""}));
    QVERIFY(window.findChild<QLabel*>("LevelSummary")->text().startsWith("2 texts"));

    window.findChild<QPushButton*>("ChooseFont")->click();
    QCOMPARE(asked.size(), std::size_t{1});
    // The H takes 12 and the other ten characters 8 each, 92 in all.
    QCOMPARE(m->index(0, 3).data().toString(), QString::number(12 + 10 * 8));
    // Nineteen characters of 8 make 152. The one without a glyph adds nothing to the width and is
    // named in brackets.
    QCOMPARE(m->index(1, 3).data().toString(), QString::fromUtf8("152 (no glyph: \u2026)"));
    QVERIFY(window.findChild<QLabel*>("LevelFont")->text().contains("Game"));
    // A file that is no font leaves the widths as they were.
    WriteFile(dir / "not.tbf", Bytes(20, 0));
    // UseFont is called directly, which skips the dialog and tests the refusal itself.
    preview->UseFont(dir / "not.tbf");
    QVERIFY(window.findChild<QLabel*>("LevelFont")->text().startsWith("Font not read"));
    QCOMPARE(m->index(0, 3).data().toString(), QString::number(12 + 10 * 8));

    // No texts, and a file that is not there.
    WriteFile(dir / "empty.lev", Bytes(300, 0));
    gui::TPreviewWindow empty(dir / "empty.lev", jkLEV, {});
    QCOMPARE(empty.findChild<QTableView*>("LevelTexts")->model()->rowCount(), 0);
    QVERIFY(empty.findChild<QLabel*>("LevelSummary")->text().startsWith("0 texts"));
    QVERIFY(!empty.findChild<QPushButton*>("ChooseFont")->isEnabled());
    gui::TPreviewWindow gone(dir / "gone.lev", jkLEV, {});
    QVERIFY(ErrorShown(gone).contains("Cannot open file"));

    // A file with more texts than are listed says how many it holds.
    const std::size_t many = gui::TLevelTextModel::kMaxListed + 5;
    std::string crowded;
    // Each word is followed by a zero byte. Without it the words would run together into one long
    // text.
    for (std::size_t i = 0; i < many; ++i) crowded += std::string("Word", 4) + '\0';
    WriteFile(dir / "crowded.lev", Bytes(crowded.begin(), crowded.end()));
    gui::TPreviewWindow full(dir / "crowded.lev", jkLEV, {});
    // The table stops at the limit, while the summary below still gives the full number, five
    // more.
    QCOMPARE(full.findChild<QTableView*>("LevelTexts")->model()->rowCount(), static_cast<int>(gui::TLevelTextModel::kMaxListed));
    QVERIFY(full.findChild<QLabel*>("LevelSummary")->text().startsWith(QString("%1 texts, the first %2 listed").arg(many).arg(gui::TLevelTextModel::kMaxListed)));
}

void TPreviewTest::packageMembersSortByEachColumn() {
    TempDir dir;
    WriteFile(dir / "p.tbv", MakeTbv({{"B.WAV", Pattern(30, 1)}, {"a.txt", Pattern(5, 2)}, {"C.WAV", Pattern(900, 3)}}));
    gui::TPreviewWindow window(dir / "p.tbv", jkTBV, {});
    auto* table = window.findChild<QTableView*>("MemberTable");
    QVERIFY(table);
    QAbstractItemModel* m = table->model();
    auto column = [m](int c) {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, c).data().toString();
        return out;
    };
    QCOMPARE(column(0), (QStringList{"B.WAV", "a.txt", "C.WAV"}));  // the package's order
    // The type is the file's extension in capitals, so a.txt is listed as TXT.
    QCOMPARE(column(1), (QStringList{"WAV", "TXT", "WAV"}));
    table->sortByColumn(2, Qt::AscendingOrder);
    // Sorted as text, 30 would come before 5.
    QCOMPARE(column(2), (QStringList{"5", "30", "900"}));  // by number, not text
    table->sortByColumn(0, Qt::AscendingOrder);
    // Case is ignored. By plain character codes the small a would come after both capitals.
    QCOMPARE(column(0), (QStringList{"a.txt", "B.WAV", "C.WAV"}));
    table->sortByColumn(3, Qt::DescendingOrder);
    // Descending by column 3 gives the package's own order backwards.
    QCOMPARE(column(0), (QStringList{"C.WAV", "a.txt", "B.WAV"}));
    QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
}

void TPreviewTest::damagedPackageShowsTheMembersBeforeTheError() {
    TempDir dir;
    Bytes bytes = MakeTbv({{"A.WAV", Pattern(30, 1)}, {"B.WAV", Pattern(30, 2)}, {"C.WAV", Pattern(30, 3)}});
    // Counting 8-byte directory entries from byte 41, the third starts at 57, and its second half
    // is at 61. The first two entries stay intact, so their members can still be listed.
    PutU32(bytes, 41 + 8 * 2 + 4, 0x7FFFFFF0u);  // C's record far past the end
    WriteFile(dir / "bad.tbv", bytes);
    gui::TPreviewWindow window(dir / "bad.tbv", jkTBV, {});
    QVERIFY(window.Content());
    QCOMPARE(window.findChild<QTableView*>("MemberTable")->model()->rowCount(), 2);
    // The message counts members from zero, so member 2 is C.WAV. It appears beside the table and
    // does not replace it.
    QVERIFY(ErrorShown(window).startsWith("Member 2 of 3 cannot be read: Stream read error"));
    // A directory longer than the file: nothing to show but the error.
    bytes.resize(50);
    WriteFile(dir / "short.tbv", bytes);
    gui::TPreviewWindow shortWindow(dir / "short.tbv", jkTBV, {});
    QVERIFY(shortWindow.Content() == nullptr);
    QVERIFY(ErrorShown(shortWindow).contains("Stream read error"));
    // A file that is not there.
    gui::TPreviewWindow gone(dir / "gone.tbv", jkTBV, {});
    QVERIFY(ErrorShown(gone).contains("Cannot open file"));
}

void TPreviewTest::logBlocksSayWhatExists() {
    TempDir dir;
    WriteFile(dir / "here.tbv", Bytes(50, 0));
    WriteFile(dir / "a.wav", Bytes(5, 0));
    WriteFile(dir / "f0.bmp", Bytes(5, 0));
    // Two blocks with a blank line between them. b.wav and gone.tbb are named but never written.
    // One path follows its colon directly and the others come after a space, so both spellings
    // have to be read.
    WriteText(dir / "result.log", "#Format: " + FormatNameOf(jkTBV) + "\r\n#Source: " + (dir / "here.tbv") +
                                      "\r\n#Target: " + (dir / "a.wav") + "\r\n#Target: " + (dir / "b.wav") +
                                      "\r\n\r\n#Format: " + FormatNameOf(jkTBB) + "\r\n#Source: " + (dir / "gone.tbb") +
                                      "\r\n#Target BMP:" + (dir / "f0.bmp") + "\r\n#Target BMP: NULL\r\n");
    gui::TPreviewWindow window(dir / "result.log", jkLog, {});
    auto* tree = window.findChild<QTreeWidget*>("LogBlocks");
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 2);
    auto row = [](QTreeWidgetItem* item) {
        QStringList out;
        for (int c = 0; c < 5; ++c) out << item->text(c);
        return out;
    };
    // The columns tested are format, source, number of targets, whether the source exists, and how
    // many targets exist. a.wav is there and b.wav is not, hence 1 of 2.
    QCOMPARE(row(tree->topLevelItem(0)),
             (QStringList{QString::fromStdString(FormatNameOf(jkTBV)), QString::fromStdString(dir / "here.tbv"), "2", "yes", "1 of 2"}));
    // A NULL target counts among the 2 targets but names no file, so it is left out of the last
    // column, which says 1 of 1.
    QCOMPARE(row(tree->topLevelItem(1)),
             (QStringList{QString::fromStdString(FormatNameOf(jkTBB)), QString::fromStdString(dir / "gone.tbb"), "2", "NO", "1 of 1"}));
    QCOMPARE(tree->topLevelItem(0)->child(1)->text(4), QString("NO"));
    QCOMPARE(tree->topLevelItem(1)->child(1)->text(1), QString("(no file)"));
}

void TPreviewTest::projectListShowsEachLogsBlocks() {
    TempDir dir;
    // Lines end in a bare line feed here, where the log test above uses carriage return and line
    // feed.
    WriteText(dir / "one.log", "#Format: " + FormatNameOf(jkTBF) + "\n#Source: " + (dir / "x.tbf") + "\n#Target: " +
                                   (dir / "x.bmp") + "\n");
    WriteText(dir / "project.lst", (dir / "one.log") + "\n" + (dir / "missing.log") + "\n");
    gui::TPreviewWindow window(dir / "project.lst", jkList, {});
    auto* tree = window.findChild<QTreeWidget*>("LogBlocks");
    QVERIFY(tree);
    // The log that cannot be opened keeps its place in the tree, so the list shows what is
    // missing.
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(3), QString("yes"));
    QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
    // The block has one target, and that count is given although neither x.tbf nor x.bmp was
    // written.
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(2), QString("1"));
    QCOMPARE(tree->topLevelItem(1)->text(3), QString("NO"));
    // For a log that cannot be read, the error stands in the column that holds the target count of
    // a block.
    QVERIFY(tree->topLevelItem(1)->text(2).contains("Cannot open file"));
}

// Supplies main with the application object that widgets need before the first one is created. The
// moc output is included after it because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TPreviewTest)
#include "preview_test.moc"

// The preview windows: each kind of file shown read-only through its reader,
// damaged files shown as the reader's error, and a large frame bitmap that
// decodes only the frames in view.
#include <algorithm>

#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include "app/format_table.h"
#include "gui/form_dialogs.h"
#include "gui/mainform.h"
#include "gui/preview_font.h"
#include "gui/preview_frames.h"
#include "gui/preview_tables.h"
#include "gui/preview_window.h"
#include "support/fixtures.h"
#include "support/tbb_gen.h"
#include "support/tbf_gen.h"

using namespace sorvane;
using namespace sorvane::test;

namespace {

class TPickedDialogs : public gui::TFormDialogs {
public:
    std::vector<std::string> files;
    std::string palette;
    bool SelectLog(int, std::vector<std::string>* chosen, int* row) override {
        *chosen = files;
        *row = 1;
        return true;
    }
    bool SaveLST(std::string*) override { return false; }
    bool SaveRes(std::string*) override { return false; }
    bool OpenACT(std::string* path) override {
        *path = palette;
        return !palette.empty();
    }
    bool SelectDirectory(const std::string&, std::string*) override { return false; }
    void ShowInformation(const QString&, const QString&) override {}
    void ShowError(const QString&) override {}
    TEarlierWorkAnswer AskAboutEarlierWork(const QString&) override { return TEarlierWorkAnswer::Cancel; }
};

// An 8-bit INF file of count frames of 8 x 6, frame i filled from value i.
TbbFile Frames(std::size_t count) {
    TbbFile file;
    file.code = 8;
    file.palette = MakeTbbPalette(256);
    for (std::size_t i = 0; i < count; ++i) {
        TbbFrame frame;
        frame.width = 8;
        frame.height = 6;
        for (std::size_t p = 0; p < 48; ++p) frame.unpacked.push_back(static_cast<std::uint8_t>(i + p));
        file.frames.push_back(frame);
    }
    return file;
}

QRgb TbbColour(const Bytes& palette, std::uint8_t v) {
    return qRgb(palette[4u * v], palette[4u * v + 1], palette[4u * v + 2]);
}

QString ErrorShown(const gui::TPreviewWindow& w) {
    auto* label = w.findChild<QLabel*>("PreviewError");
    return label ? label->text() : QString();
}

}  // namespace

class TPreviewTest : public QObject {
    Q_OBJECT
private slots:
    void enterOnAnItemOpensItsPreview();
    void framesDecodeOnlyWhatIsInView();
    void clickedFrameShowsThroughThePaletteAtEachZoom();
    void damagedFrameBitmaps_data();
    void damagedFrameBitmaps();
    void fontGlyphsInGreysThenInThePaletteColours();
    void damagedFonts();
    void packageMembersSortByEachColumn();
    void damagedPackageShowsTheMembersBeforeTheError();
    void logBlocksSayWhatExists();
    void projectListShowsEachLogsBlocks();
};

void TPreviewTest::enterOnAnItemOpensItsPreview() {
    TempDir dir;
    WriteFile(dir / "one.tbv", MakeTbv({{"A.WAV", Pattern(10, 1)}}));
    auto dialogs = std::make_unique<TPickedDialogs>();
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
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<gui::TPreviewWindow*>(w); p && p->isVisible()) preview = p;
    QVERIFY(preview);
    QVERIFY(preview->windowTitle().contains("one.tbv"));
    QVERIFY(!preview->isModal());
    QVERIFY(qobject_cast<gui::TPackagePreview*>(preview->Content()));
    // Double-click goes the same way; both are the list's activation.
    QVERIFY(form.OpenPreview(0) != nullptr);
    QVERIFY(form.OpenPreview(1) == nullptr);
}

void TPreviewTest::framesDecodeOnlyWhatIsInView() {
    TempDir dir;
    WriteFile(dir / "big.tbb", MakeTbb(Frames(20000)));
    gui::TPreviewWindow window(dir / "big.tbb", jkTBB, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    auto* frames = qobject_cast<gui::TFramePreview*>(window.Content());
    QVERIFY(frames);
    QCOMPARE(frames->Model().rowCount(), 20000);
    QCOMPARE(window.findChild<QLabel*>("FrameSummary")->text(), QString("20000 frames, pixel code 8 (8-bit), INF"));
    const int shown = frames->Model().Decoded();
    QVERIFY2(shown > 0 && shown < 500, qPrintable(QString::number(shown)));
    // The last frame is reached by walking the records, without decoding them.
    QCOMPARE(frames->Model().Describe(19999), QString("Frame 19999: 8 x 6, pixel code 8 (8-bit), INF"));
    QCOMPARE(frames->Model().Decoded(), shown);
    auto* grid = window.findChild<QListView*>("FrameGrid");
    grid->scrollToBottom();
    QCoreApplication::processEvents();
    grid->viewport()->repaint();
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
    const QImage image = frames->Model().Frame(2, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), QSize(8, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            QCOMPARE(image.pixel(x, y), TbbColour(file.palette, file.frames[2].unpacked[static_cast<std::size_t>(y * 8 + x)]));
    frames->ShowFrame(2);
    auto* zoom = window.findChild<QSpinBox*>("FrameZoom");
    auto* shown = window.findChild<QLabel*>("FrameImage");
    QCOMPARE(zoom->minimum(), 1);
    QCOMPARE(zoom->maximum(), 8);
    for (int z : {1, 3, 8}) {
        zoom->setValue(z);
        QCOMPARE(shown->pixmap().size(), QSize(8 * z, 6 * z));
    }
    QVERIFY(window.findChild<QLabel*>("FrameInfo")->text().startsWith("Frame 2: 8 x 6"));
    // Moving the current frame (a click, the arrow keys) shows that frame.
    auto* grid = window.findChild<QListView*>("FrameGrid");
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QVERIFY(window.findChild<QLabel*>("FrameInfo")->text().startsWith("Frame 1: 8 x 6"));
    QCOMPARE(shown->pixmap().size(), QSize(64, 48));
}

void TPreviewTest::damagedFrameBitmaps_data() {
    QTest::addColumn<int>("cut");       // bytes kept; 0: the whole file
    QTest::addColumn<int>("patchAt");   // -1: none
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("firstBad");  // the first frame shown as damaged; -1: none
    const std::vector<TbbRecord> records = ReadTbbRecords(MakeTbb(Frames(10)));
    QTest::newRow("header only") << 12 << -1 << false << -1;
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
    if (cut) bytes.resize(static_cast<std::size_t>(cut));
    if (patchAt >= 0) {
        PutU16(bytes, static_cast<std::size_t>(patchAt), 0xFFFF);
        PutU16(bytes, static_cast<std::size_t>(patchAt) + 2, 0xFFFF);
    }
    WriteFile(dir / "bad.tbb", bytes);
    gui::TPreviewWindow window(dir / "bad.tbb", jkTBB, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (!opens) {
        QVERIFY(window.Content() == nullptr);
        QVERIFY(!window.ErrorMessage().isEmpty());
        QVERIFY(ErrorShown(window).contains(window.ErrorMessage()));
        return;
    }
    auto* frames = qobject_cast<gui::TFramePreview*>(window.Content());
    QVERIFY(frames);
    for (int row = 0; row < 10; ++row) {
        const QString text = frames->Model().data(frames->Model().index(row), Qt::DisplayRole).toString();
        if (firstBad >= 0 && row >= firstBad)
            QCOMPARE(text, QString("%1: damaged").arg(row));
        else
            QVERIFY2(!text.contains("damaged"), qPrintable(text));
        QString error;
        frames->ShowFrame(row);  // decoding a damaged frame shows its error
        if (patchAt >= 0 && row == 4) {
            QVERIFY(frames->Model().Frame(row, &error).isNull());
            QCOMPARE(error, QString("too large to preview"));
        }
    }
    if (firstBad >= 0) QVERIFY(frames->Model().Describe(firstBad).contains("frame"));
}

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
    QCOMPARE(preview->Model().data(preview->Model().index(65), Qt::DisplayRole).toString(), QString("65"));
    preview->SelectGlyph(65);
    QCOMPARE(window.findChild<QLabel*>("GlyphFields")->text(),
             QString("Glyph 65: XOffset 1, YOffset 0, Width 7, Height 9, CellWidth 8, CellHeight 10"));

    const Bytes image = TbfImage(font, 65);
    QString error;
    QImage cell = preview->Model().Cell(65, &error);
    QCOMPARE(cell.size(), QSize(8, 10));
    const auto grey = static_cast<int>(255 - std::min(255, image[0] * 64));
    QCOMPARE(cell.pixel(1, 0), qRgb(grey, grey, grey));
    QCOMPARE(cell.pixel(0, 0), qRgb(255, 255, 255));

    window.findChild<QPushButton*>("ChoosePalette")->click();
    QVERIFY(window.findChild<QLabel*>("PaletteName")->text().contains("colours.act"));
    cell = preview->Model().Cell(65, &error);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) {
            const TColor c = act[image[static_cast<std::size_t>(y * 7 + x)]];
            QCOMPARE(cell.pixel(1 + x, y), qRgb(c.r, c.g, c.b));
        }
    QCOMPARE(cell.pixel(0, 0), qRgb(act[0].r, act[0].g, act[0].b));

    // A file that is no palette is refused with its error, the colours kept.
    WriteFile(dir / "big.act", Bytes(100000, 1));
    preview->UsePalette(dir / "big.act");
    QVERIFY(window.findChild<QLabel*>("PaletteName")->text().startsWith("Palette not read"));
    QCOMPARE(preview->Model().Cell(65, &error).pixel(1, 0), cell.pixel(1, 0));
}

void TPreviewTest::damagedFonts() {
    TempDir dir;
    Bytes font = MakeTbf(UniformFont("Menu", 8, 10));
    // Cut inside glyph 200's image: the glyphs before it draw, it shows its error.
    const std::size_t start = TbfDataStart(font);
    font.resize(start + 63u * 200 + 10);
    WriteFile(dir / "cut.tbf", font);
    gui::TPreviewWindow window(dir / "cut.tbf", jkTBF, {});
    auto* preview = qobject_cast<gui::TFontPreview*>(window.Content());
    QVERIFY(preview);
    QString error;
    QVERIFY(!preview->Model().Cell(10, &error).isNull());
    QVERIFY(preview->Model().Cell(200, &error).isNull());
    QVERIFY(error.contains("Stream read error"));
    preview->SelectGlyph(200);
    QVERIFY(window.findChild<QLabel*>("GlyphFields")->text().contains("Stream read error"));
    // A glyph claiming a 65535 x 65535 cell is clipped, not allocated.
    Bytes huge = MakeTbf(UniformFont("Menu", 8, 10));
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
    QVERIFY(shortWindow.Content() == nullptr);
    QVERIFY(ErrorShown(shortWindow).contains("Stream read error"));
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
    QCOMPARE(column(1), (QStringList{"WAV", "TXT", "WAV"}));
    table->sortByColumn(2, Qt::AscendingOrder);
    QCOMPARE(column(2), (QStringList{"5", "30", "900"}));  // by number, not text
    table->sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(column(0), (QStringList{"a.txt", "B.WAV", "C.WAV"}));
    table->sortByColumn(3, Qt::DescendingOrder);
    QCOMPARE(column(0), (QStringList{"C.WAV", "a.txt", "B.WAV"}));
    QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
}

void TPreviewTest::damagedPackageShowsTheMembersBeforeTheError() {
    TempDir dir;
    Bytes bytes = MakeTbv({{"A.WAV", Pattern(30, 1)}, {"B.WAV", Pattern(30, 2)}, {"C.WAV", Pattern(30, 3)}});
    PutU32(bytes, 41 + 8 * 2 + 4, 0x7FFFFFF0u);  // C's record far past the end
    WriteFile(dir / "bad.tbv", bytes);
    gui::TPreviewWindow window(dir / "bad.tbv", jkTBV, {});
    QVERIFY(window.Content());
    QCOMPARE(window.findChild<QTableView*>("MemberTable")->model()->rowCount(), 2);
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
    QCOMPARE(row(tree->topLevelItem(0)),
             (QStringList{QString::fromStdString(FormatNameOf(jkTBV)), QString::fromStdString(dir / "here.tbv"), "2", "yes", "1 of 2"}));
    QCOMPARE(row(tree->topLevelItem(1)),
             (QStringList{QString::fromStdString(FormatNameOf(jkTBB)), QString::fromStdString(dir / "gone.tbb"), "2", "NO", "1 of 1"}));
    QCOMPARE(tree->topLevelItem(0)->child(1)->text(4), QString("NO"));
    QCOMPARE(tree->topLevelItem(1)->child(1)->text(1), QString("(no file)"));
}

void TPreviewTest::projectListShowsEachLogsBlocks() {
    TempDir dir;
    WriteText(dir / "one.log", "#Format: " + FormatNameOf(jkTBF) + "\n#Source: " + (dir / "x.tbf") + "\n#Target: " +
                                   (dir / "x.bmp") + "\n");
    WriteText(dir / "project.lst", (dir / "one.log") + "\n" + (dir / "missing.log") + "\n");
    gui::TPreviewWindow window(dir / "project.lst", jkList, {});
    auto* tree = window.findChild<QTreeWidget*>("LogBlocks");
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(3), QString("yes"));
    QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(2), QString("1"));
    QCOMPARE(tree->topLevelItem(1)->text(3), QString("NO"));
    QVERIFY(tree->topLevelItem(1)->text(2).contains("Cannot open file"));
}

QTEST_MAIN(TPreviewTest)
#include "preview_test.moc"

/*
 * Shows a package's members in a sortable table and a log's blocks in a tree. Both widgets do all
 * their reading in the constructor and keep copies of names and numbers, so no file stays open
 * afterwards. For logs, ReadLines hands the lines to ReadBlocks, which groups them under their
 * format lines, and AddBlocks turns the groups into tree items and checks the disk for each path.
 * An error on a package member or on one log of a list is caught and shown in the widget; other
 * exceptions leave the constructor for the caller.
 */
#include "gui/preview_tables.h"

#include <vector>

#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/format_table.h"
#include "formats/log_reader.h"
#include "formats/safe_name.h"
#include "formats/tbv.h"
#include "formats/tbv_reader.h"
#include "gui/display_text.h"
#include "gui/preview_image.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/text_format.h"
#include "platform/textfile.h"

namespace sorvane::gui {

namespace {

// Sorting uses its own role, so a cell can show one thing and sort by another. Sorted as text, 10
// would come before 9.
constexpr int kSortRole = Qt::UserRole + 1;
// Logs larger than this are not read for a preview.
constexpr std::uint64_t kMaxPreviewLog = 64u << 20;

QStandardItem* TextItem(const QString& text) {
    auto* item = new QStandardItem(text);
    // The lower-case key makes the sort ignore case while the cell keeps the original spelling.
    item->setData(text.toLower(), kSortRole);
    item->setEditable(false);
    return item;
}

QStandardItem* NumberItem(std::uint64_t value) {
    auto* item = new QStandardItem(QString::number(value));
    // Kept as a 64-bit number so that the proxy compares values, not digits.
    item->setData(QVariant::fromValue<qulonglong>(value), kSortRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

QLabel* ErrorLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName("PreviewError");
    label->setWordWrap(true);
    label->setStyleSheet("color: #b00000;");
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// ---- logs ----

struct TBlock {
    std::string Format;
    std::string Source;
    std::vector<std::string> Targets;  // paths; "" for a line that names no file
    int TextLines = 0;                 // level text replacements
};

// The lines of a log as the interpreter reads them; a log too large is refused.
std::vector<std::string> ReadLines(const std::string& path) {
    {
        // The inner braces close this stream before the list loads the same path. The limit
        // itself, 64 MiB, is still accepted.
        TFileStream file(path, TFileStream::Mode::Read);
        if (file.Size() > kMaxPreviewLog)
            throw Error("The log is too large to preview", path + ": " + Num(file.Size()) + " bytes");
    }
    TStringList list;
    list.LoadFromFile(path);
    return std::move(list.Lines());
}

// A format line opens a block, and the lines after it fill that block until the next format line.
// Blank lines, and lines before the first format line, are dropped. The block's format decides how
// a target line is read, so the order of the tests in the loop matters.
std::vector<TBlock> ReadBlocks(const std::string& path) {
    std::vector<TBlock> blocks;
    for (const std::string& line : ReadLines(path)) {
        const logs::TLogLine read = logs::ClassifyLine(line);
        if (read.Keyword == logs::TKeyword::Format) {
            blocks.push_back({std::string(logs::FormatName(read.Value)), {}, {}, 0});
            continue;
        }
        if (blocks.empty() || logs::FirstToken(line).empty()) continue;
        TBlock& block = blocks.back();
        if (read.Keyword == logs::TKeyword::Source) {
            // If a block has several source lines, the last one stays.
            block.Source = std::string(read.Value);
        } else if (logs::IsTxhLine(line)) {
            // Only counted: a text line never becomes an entry in Targets.
            ++block.TextLines;
        } else if (const TFormat* format = FormatOf(KindOfFormatName(block.Format)); format && format->FrameTargets) {
            // In formats with frame targets, lines of neither frame kind are skipped, while other
            // formats take each remaining line as a target.
            if (logs::FrameLineKind(line) == logs::TFrameLine::Neither) continue;
            std::string target(logs::FrameTargetPath(line));
            // The comparison includes the leading space. An empty string keeps the line in the
            // target total, but AddBlocks leaves it out of the file counts.
            block.Targets.push_back(target == " NULL" ? std::string() : target);
        } else {
            block.Targets.push_back(std::string(logs::TargetPath(line)));
        }
    }
    return blocks;
}

QString YesNo(bool yes) { return yes ? "yes" : "NO"; }

// Adds one item per block, with its targets as children, under parent or, when parent is null, at
// the top level of tree. Example: a block with three targets, one naming no file and one missing
// from disk, shows "3" targets and "1 of 2" found.
void AddBlocks(QTreeWidgetItem* parent, QTreeWidget* tree, const std::vector<TBlock>& blocks) {
    for (const TBlock& block : blocks) {
        int found = 0, files = 0;
        for (const std::string& t : block.Targets)
            if (!t.empty()) {
                ++files;
                if (fs::Exists(t)) ++found;
            }
        QString targets = QString::number(block.Targets.size());
        if (block.TextLines) targets += QString(" (+%1 text lines)").arg(block.TextLines);
        // An empty source shows "NO" without asking the file system.
        auto* item = new QTreeWidgetItem(QStringList{DisplayText(block.Format), DisplayText(block.Source), targets,
                                                     YesNo(!block.Source.empty() && fs::Exists(block.Source)),
                                                     QString("%1 of %2").arg(found).arg(files)});
        for (const std::string& t : block.Targets) {
            auto* target = new QTreeWidgetItem(
                QStringList{"target", t.empty() ? QString("(no file)") : DisplayText(t), "", "",
                            t.empty() ? QString() : YesNo(fs::Exists(t))});
            item->addChild(target);
        }
        // Either call passes ownership of the item, and so of its children, to the tree.
        if (parent)
            parent->addChild(item);
        else
            tree->addTopLevelItem(item);
    }
}

}  // namespace

TPackagePreview::TPackagePreview(const std::string& path, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    TFileStream file(path, TFileStream::Mode::Read);
    tbv::TPackageReader reader(file, path);

    members_ = new QStandardItemModel(0, 4, this);
    // Folder: where extraction puts the member, the folder of its extension.
    members_->setHorizontalHeaderLabels({"Name", "Folder", "Size", "Offset"});
    QString error;
    // Reading stops at the first member that fails. The rows before it stay in the table and the
    // error is shown above them.
    for (std::uint32_t i = 0; i < reader.Count(); ++i) {
        try {
            const tbv::TMemberRecord m = reader.Member(i);
            members_->appendRow({TextItem(DisplayText(m.Name)),
                                 TextItem(DisplayText(tbv::MemberExtension(SafeFileName(m.Name)))), NumberItem(m.Size),
                                 NumberItem(reader.Entry(i).RecordOffset)});
        } catch (const std::exception& e) {
            // The member number is the zero-based index. The error text is filled in last, so a
            // percent sign in it is not taken for a placeholder.
            error = QString("Member %1 of %2 cannot be read: %3").arg(i).arg(reader.Count()).arg(ErrorText(e));
            break;
        }
    }
    // This is the reader's count, which is larger than the number of rows when reading stopped
    // early.
    auto* summary = new QLabel(QString("%1 members").arg(reader.Count()), this);
    summary->setObjectName("PackageSummary");
    layout->addWidget(summary);
    if (!error.isEmpty()) layout->addWidget(ErrorLabel(error, this));

    // Sorting happens only in the proxy; members_ keeps the package's order, so that order can be
    // shown again.
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(members_);
    sorted_->setSortRole(kSortRole);
    auto* table = new QTableView(this);
    table->setObjectName("MemberTable");
    table->setModel(sorted_);
    // Enabling sorting sorts at once by the header's current section, so the reset to column -1
    // has to come after it.
    table->setSortingEnabled(true);
    table->sortByColumn(-1, Qt::AscendingOrder);  // the package's order until a header is clicked
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(table, 1);
}

TLogPreview::TLogPreview(const std::string& path, bool projectList, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    blocks_ = new QTreeWidget(this);
    blocks_->setObjectName("LogBlocks");
    blocks_->setHeaderLabels({"Format", "Source", "Targets", "Source exists", "Targets found"});
    blocks_->setUniformRowHeights(true);
    QString summary;
    if (projectList) {
        const std::vector<std::string> logPaths = logs::ReadProjectList(path);
        for (const std::string& logPath : logPaths) {
            if (logPath.empty()) continue;
            auto* log = new QTreeWidgetItem(QStringList{"log", DisplayText(logPath), "", YesNo(fs::Exists(logPath))});
            // The item must be in the tree before setExpanded below, which has no effect on an
            // item outside one.
            blocks_->addTopLevelItem(log);
            try {
                // ReadBlocks finishes before AddBlocks starts, so a log that cannot be read gets
                // no children, just its error in the third column. The loop then goes on with the
                // next log.
                AddBlocks(log, blocks_, ReadBlocks(logPath));
                // Counts blocks only, since targets are children of the blocks.
                log->setText(2, QString("%1 blocks").arg(log->childCount()));
            } catch (const std::exception& e) {
                log->setText(2, ErrorText(e));
            }
            log->setExpanded(true);
        }
        summary = QString("%1 logs").arg(blocks_->topLevelItemCount());
    } else {
        // Without a parent item the blocks are top-level items, which is why the count below is
        // the number of blocks.
        AddBlocks(nullptr, blocks_, ReadBlocks(path));
        const int count = blocks_->topLevelItemCount();
        summary = QString(count == 1 ? "%1 block" : "%1 blocks").arg(count);
    }
    auto* label = new QLabel(summary + "; expand a block to see its targets.", this);
    label->setObjectName("LogSummary");
    layout->addWidget(label);
    layout->addWidget(blocks_, 1);
    blocks_->header()->resizeSection(1, 320);
}

}  // namespace sorvane::gui

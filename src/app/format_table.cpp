#include "app/format_table.h"

#include "formats/lev.h"
#include "formats/tbb.h"
#include "formats/tbf.h"
#include "formats/tbv.h"
#include "platform/fs.h"

namespace sorvane {

const std::array<TFormatRow, kKindRows> FormatTable = {{
    {jkTBV, ".tbv", "TBV", "Sierra packages (*.tbv)", ExtractTBV, InsertTBV, false},
    {jkTBB, ".tbb", "TBB", "Sierra Bitmaps (*.tbb)", ExtractTBB, InsertTBB, false},
    {jkTBF, ".tbf", "TBF", "Sierra Fonts (*.tbf)", ExtractTBF, InsertTBF, false},
    {jkList, ".lst", "", "Project list files (*.lst)", nullptr, nullptr, false},
    {jkLog, ".log", "", "Log files (*.log)", nullptr, nullptr, false},
    {jkLEV, ".lev", "LEV", "Level files (*.lev)", ExtractLEV, InsertLEV, true},
}};

const TFormatRow& KindRow(int row) { return FormatTable.at(static_cast<std::size_t>(row - 1)); }

const TFormatRow* FormatRowOf(TJobKind kind) {
    for (const TFormatRow& row : FormatTable)
        if (row.Kind == kind) return &row;
    return nullptr;
}

std::string FormatNameOf(TJobKind kind) {
    const TFormatRow* row = FormatRowOf(kind);
    return row ? std::string(row->FormatName) : std::string();
}

TJobKind KindOfFormatName(std::string_view name) {
    if (name.empty()) return jkNone;
    for (const TFormatRow& row : FormatTable)
        if (name == row.FormatName) return row.Kind;
    return jkNone;
}

TJobKind KindOfFileName(std::string_view fileName) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const TFormatRow& row : FormatTable) {
        if (row.FilterText.empty() || fileName.size() < row.Extension.size()) continue;
        const std::string_view end = fileName.substr(fileName.size() - row.Extension.size());
        bool same = true;
        for (std::size_t i = 0; i < end.size() && same; ++i) same = lower(end[i]) == row.Extension[i];
        if (same) return row.Kind;
    }
    return 0;
}

TJobKind KindOfExtension(const std::string& path) { return KindOfFileName(fs::FileNamePart(path)); }

int InsertBlock(const TFormatRow& row, TRunContext& run, const std::string& path, int first) {
    const int returned = row.Insert(run, path, first);
    return row.InsertReturnsNextLine ? returned - 1 : returned;
}

}  // namespace sorvane

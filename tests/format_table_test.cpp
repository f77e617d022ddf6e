// The kind table: its seven rows in order, and the lookups every caller uses.
#include <gtest/gtest.h>

#include "app/format_table.h"
#include "formats/lev.h"
#include "formats/tbb.h"
#include "formats/tbf.h"
#include "formats/tbv.h"

namespace sorvane {
namespace {

// Compares each row of the kind table with a literal copy, then checks the lookups built on it.
// KindRow takes a row number, while FormatOf takes a kind and must return the very same row
// object. The name lookups differ in strictness: format names match exactly, file names by their
// extension in any letter case. What is not found gives a null pointer, an empty name, jkNone or
// 0, depending on the lookup.
TEST(FormatTable, SevenRowsInTheAddDialogsOrder) {
    struct Row {
        TJobKind kind;
        const char* extension;
        const char* name;
        const char* filter;
        TExtractFn extract;
        TInsertFn insert;
    };
    const Row rows[kKindRows] = {
        {jkTBV, ".tbv", "TBV", "Sierra packages (*.tbv)", ExtractTBV, InsertTBV},
        {jkTBB, ".tbb", "TBB", "Sierra Bitmaps (*.tbb)", ExtractTBB, InsertTBB},
        {jkTBF, ".tbf", "TBF", "Sierra Fonts (*.tbf)", ExtractTBF, InsertTBF},
        {jkList, ".lst", "", "Project list files (*.lst)", nullptr, nullptr},
        {jkLog, ".log", "", "Log files (*.log)", nullptr, nullptr},
        {jkLEV, ".lev", "LEV", "Level files (*.lev)", ExtractLEV, InsertLEV},
        {jkPO, ".po", "", "Translations (*.po)", nullptr, nullptr},
    };
    // Row numbers start at 1 and the array at 0, hence rows[r - 1].
    for (int r = 1; r <= kKindRows; ++r) {
        SCOPED_TRACE(r);
        const TFormat& row = KindRow(r);
        const Row& want = rows[r - 1];
        EXPECT_EQ(row.Kind, want.kind);
        EXPECT_EQ(row.Extension, want.extension);
        EXPECT_EQ(row.FormatName, want.name);
        EXPECT_EQ(row.FilterText, want.filter);
        EXPECT_EQ(row.Extract, want.extract);
        EXPECT_EQ(row.Insert, want.insert);
        // The line after the block is passed over for all inserters but the level file's.
        EXPECT_EQ(row.PassesOverLineAfterBlock, want.insert != nullptr && want.kind != jkLEV);
        // The addresses are compared, so an equal copy of the row would not pass.
        EXPECT_EQ(&row, FormatOf(want.kind));
        // Every filter text above is non-empty, so this holds only while kDialogRows covers all
        // the rows.
        EXPECT_EQ(r <= kDialogRows, !row.FilterText.empty());
    }
    EXPECT_EQ(FormatOf(jkNone), nullptr);
    EXPECT_EQ(FormatOf(0), nullptr);
}

TEST(FormatTable, NamesAndExtensionsMapToKinds) {
    EXPECT_EQ(FormatNameOf(jkTBB), "TBB");
    EXPECT_EQ(FormatNameOf(jkLog), "");
    EXPECT_EQ(FormatNameOf(jkNone), "");
    EXPECT_EQ(KindOfFormatName("TBV"), jkTBV);
    EXPECT_EQ(KindOfFormatName("LEV"), jkLEV);
    EXPECT_EQ(KindOfFormatName("tbv"), jkNone);  // exact, letter case included
    EXPECT_EQ(KindOfFormatName(""), jkNone);     // the empty rows match nothing
    EXPECT_EQ(KindOfFormatName("LOG"), jkNone);

    EXPECT_EQ(KindOfFileName("intro.tbv"), jkTBV);
    EXPECT_EQ(KindOfFileName("HERO.TBB"), jkTBB);
    EXPECT_EQ(KindOfFileName("menu.TbF"), jkTBF);
    EXPECT_EQ(KindOfFileName("p.lst"), jkList);
    EXPECT_EQ(KindOfFileName("result.log"), jkLog);
    // A name that is nothing but an extension still counts, unlike with std::filesystem, where
    // ".log" has no extension.
    EXPECT_EQ(KindOfFileName(".log"), jkLog);
    EXPECT_EQ(KindOfFileName("level.LEV"), jkLEV);
    EXPECT_EQ(KindOfFileName("fr.po"), jkPO);
    // The whole ending after the last dot has to match: ".pot" is not ".po", "intro.tbv.bak" ends
    // in ".bak", and "tbv" has no dot at all.
    EXPECT_EQ(KindOfFileName("texts.pot"), 0);
    EXPECT_EQ(KindOfFileName("intro.tbv.bak"), 0);
    EXPECT_EQ(KindOfFileName("tbv"), 0);
    EXPECT_EQ(KindOfFileName(""), 0);
}

}  // namespace
}  // namespace sorvane

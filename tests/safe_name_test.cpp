// Game names as file names: one rule on Linux and Windows, so a working
// folder made on one opens on the other, and no name Windows refuses or
// rewrites ever reaches the file system.
#include <gtest/gtest.h>

#include "formats/safe_name.h"
#include "formats/tbv.h"
#include "platform/path.h"
#include "support/fixtures.h"
#include "support/handler_calls.h"

namespace sorvane {
namespace {

struct SafeNameCase {
    const char* label;
    std::string name;
    std::string safe;
    bool changed;
};

void PrintTo(const SafeNameCase& c, std::ostream* os) { *os << c.label; }

class SafeNames : public ::testing::TestWithParam<SafeNameCase> {};

TEST_P(SafeNames, FollowOneRuleOnEverySystem) {
    const TSafeName got = MakeSafeFileName(GetParam().name);
    EXPECT_EQ(got.Name, GetParam().safe);
    EXPECT_EQ(got.Changed, GetParam().changed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeNames,
    ::testing::Values(
        SafeNameCase{"plain", "GREETING.TXT", "GREETING.TXT", false},
        SafeNameCase{"windows_forbidden", "A?B*C\"D<E>F|G.TXT", "A_B_C_D_E_F_G.TXT", true},
        SafeNameCase{"separators_and_drive", "C:\\x/y.ini", "C__x_y.ini", true},
        SafeNameCase{"controls", "a\tb\x7F" "c", "a_b_c", true},
        SafeNameCase{"trailing_dot", "README.", "README_", true},
        SafeNameCase{"trailing_blanks_and_dots", "NOTE . ", "NOTE___", true},
        SafeNameCase{"inner_dots_and_blanks_stay", "a b.c d.txt", "a b.c d.txt", false},
        SafeNameCase{"device", "CON", "_CON", true},
        SafeNameCase{"device_any_case_with_extension", "nul.txt", "_nul.txt", true},
        SafeNameCase{"device_with_blank_before_dot", "AUX .dat", "_AUX .dat", true},
        SafeNameCase{"numbered_devices", "COM1.WAV", "_COM1.WAV", true},
        SafeNameCase{"lpt0", "lpt0", "_lpt0", true},
        SafeNameCase{"superscript_device", "COM\xB9.x", "_COM\xC2\xB9.x", true},
        SafeNameCase{"not_a_device", "CONSOLE.TXT", "CONSOLE.TXT", false},
        SafeNameCase{"com_without_digit", "COM.TXT", "COM.TXT", false},
        SafeNameCase{"com10", "COM10", "COM10", false},
        SafeNameCase{"windows_1252_letters_become_utf8", "CH\xC2TEAU.TXT", "CH\xC3\x82TEAU.TXT", false},
        SafeNameCase{"windows_1252_signs", "\x80\x99.TXT", "\xE2\x82\xAC\xE2\x84\xA2.TXT", false},
        SafeNameCase{"bytes_without_letter", "A\x81\x8D\x8F\x90\x9D.TXT", "A_____.TXT", true},
        SafeNameCase{"empty", "", "", false}),
    [](const auto& info) { return std::string(info.param.label); });

// Names that Windows would refuse, or silently rewrite, go to safe names and
// say so in one result line; the target lines name the files as written.
TEST(SafeNames, ExtractionWritesSafeNamesAndSaysWhich) {
    test::SessionRig rig;
    test::TempDir work, game;
    rig.session.Context.Options.WorkDir = work.Path();
    test::WriteFile(game / "p.tbv", test::MakeTbv({{"A?B.TXT", {1}}, {"x.CON", {2}}, {"CH\xC2TEAU.TXT", {3}},
                                                   {"END.", {4}}}));
    CallExtract(rig.session, ExtractTBV, game / "p.tbv");
    EXPECT_EQ(test::ListFiles(work.Path()),
              (std::vector<std::string>{"TXT/p_A_B.TXT", "TXT/p_CH\xC3\x82TEAU.TXT", "_CON/p_x.CON", "p_END_"}));
    EXPECT_EQ(test::ReadFile(work / "TXT" + fs::kSep + "p_A_B.TXT"), test::Bytes{1});
    ASSERT_EQ(rig.surface.results.size(), 5u);
    EXPECT_EQ(rig.surface.results[4],
              "3 members of p.tbv went to changed file names (A?B.TXT as p_A_B.TXT, x.CON as p_x.CON and END. as "
              "p_END_) because " + std::string(kSafeNameReason) + "; the rebuild takes them from there.");
}

TEST(PathStrings, AbsoluteOnEachSystem) {
    EXPECT_TRUE(path::IsAbsoluteOnPosix("/a/b"));
    EXPECT_FALSE(path::IsAbsoluteOnPosix("a/b"));
    EXPECT_FALSE(path::IsAbsoluteOnPosix("C:\\a"));
    for (const char* p : {"C:\\a", "c:/a", "C:a", "\\a", "/a", "\\\\server\\share\\a", "\\\\?\\C:\\a"})
        EXPECT_TRUE(path::IsAbsoluteOnWindows(p)) << p;
    for (const char* p : {"a\\b", "a", ".\\a", "..\\a", "1:\\a", ""}) EXPECT_FALSE(path::IsAbsoluteOnWindows(p)) << p;
}

TEST(PathStrings, Utf8WhereValidWindows1252Elsewhere) {
    EXPECT_EQ(path::ToUtf16("CH\xC3\x82TEAU"), u"CH\u00C2TEAU");
    // A byte that is not part of valid UTF-8 is read as Windows-1252, also
    // in the middle of a UTF-8 path (a hand-written log's folder + a game name).
    EXPECT_EQ(path::ToUtf16("\xC3\xA9t\xE9\\\x80"), u"\u00E9t\u00E9\\\u20AC");
    // Overlong forms and surrogates are not UTF-8.
    EXPECT_EQ(path::ToUtf16("\xC0\xAF"), u"\u00C0\u00AF");
    EXPECT_EQ(path::ToUtf16("\xED\xA0\x80"), u"\u00ED\u00A0\u20AC");
    EXPECT_EQ(path::ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(path::FromUtf16(u"\u00C2\U0001F600"), "\xC3\x82\xF0\x9F\x98\x80");
    EXPECT_EQ(path::FromUtf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace sorvane

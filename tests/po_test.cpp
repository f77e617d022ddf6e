// Translations as PO files: the template a level extraction writes, PO files
// of every common style taken like a log (same bytes as the txh lines), the
// gettext tools on them, the fit per text box, and texts marked as no text.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "app/format_table.h"
#include "app/text_fit.h"
#include "formats/lev_record.h"
#include "formats/lev_text_check.h"
#include "formats/lev_texts.h"
#include "formats/log_reader.h"
#include "formats/po_file.h"
#include "formats/po_log.h"
#include "formats/po_template.h"
#include "platform/error.h"
#include "platform/textfile.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/skip.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TempDir;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body itself; inside a helper the test would carry on after the helper returned.
#define SKIP_WITHOUT_PO() \
    if (!po::CanReadPo()) GTEST_SKIP() << "this build reads no PO files (no libgettextpo)"

// The tool name must be a string literal, because it is pasted between two other literals. The
// macro expands to several statements, so it cannot be the unbraced body of an if. Checks made
// before it in a test still count.
#define SKIP_WITHOUT_TOOL(tool)                                                               \
    SORVANE_SKIP_ON_WINDOWS("runs gettext tools through a POSIX shell");                      \
    if (std::system("command -v " tool " >/dev/null 2>&1") != 0) GTEST_SKIP() << tool " is not installed"

// Returns what std::system returns, which the callers compare with 0 for success. The command's
// own output is thrown away, so a failing tool shows up just as a nonzero status. File names are
// put in single quotes by the callers.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// One extraction and the replays made on it, all in the same work folder. The member order
// matters: work is built from dir, so dir has to be declared before it.
struct PoRig {
    TempDir dir;
    test::SessionRig rig;
    const std::string work = dir / "work";

    // Font and width limit are set on every call, also when left at their defaults, so a second
    // extraction does not inherit them from the first. Replay leaves both as the last Extract set
    // them.
    void Extract(const std::vector<std::string>& files, const std::string& font = {}, std::uint64_t maxWidth = 0) {
        rig.session.FileKind = jkLEV;
        rig.session.JobList = files;
        rig.session.Context.Options.FontPath = font;
        rig.session.Context.Options.MaxWidth = maxWidth;
        rig.dialogs.directory = work;
        rig.session.Run();
    }
    // A translation or a log, inserted (or checked) as the window's job list holds it.
    void Replay(const std::string& path, bool check = false) {
        // The extension picks the kind of job, so a .po and a .log go through the same call and
        // differ in nothing else here.
        rig.session.FileKind = KindOfExtension(path);
        rig.session.JobList = {path};
        rig.dialogs.directory = work;
        // Emptied first, so that ResultsHave finds what this replay reported and not a line of an
        // earlier one. Extract does no such clearing.
        rig.surface.results.clear();
        if (check)
            rig.session.Check();
        else
            rig.session.Run();
    }
    // True when one result line contains part; the rest of the line is free.
    bool ResultsHave(const std::string& part) const {
        for (const std::string& line : rig.surface.results)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

// The PO text, saved as bad.po in the working folder, is refused by the
// reader with every part of `said` in its message, and by insert (and,
// when asked, by check).
void ExpectRefused(PoRig& t, const std::string& po, const std::vector<std::string>& said, bool check) {
    test::WriteText(t.work + "/bad.po", po);
    const Error e = test::ThrownError([&] {
        TReplayLog log;
        ReadPoAsLog(t.work + "/bad.po", log);
    });
    for (const std::string& part : said) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    if (check) EXPECT_ANY_THROW(t.Replay(t.work + "/bad.po", true));
    EXPECT_ANY_THROW(t.Replay(t.work + "/bad.po"));
}

// A level file whose texts are found exactly: each between zero bytes.
Bytes LevelOf(const std::vector<std::string>& texts) {
    // Four bytes stand before the first text, which is where Offsets starts counting.
    std::string bytes = std::string("\x01\x02\x03\x04", 4);
    // The length is given with the second literal because it begins with a zero byte and would
    // otherwise make an empty string. A text of n bytes takes 1 + n + 3: "Hi there!" with its 9
    // bytes takes 13.
    for (const std::string& text : texts) bytes += std::string(1, '\0') + text + std::string("\0\x07\x08", 3);
    return Bytes(bytes.begin(), bytes.end());
}

// The extra text continues the quoted msgstr of the header, so it must be whole quoted lines, each
// with its own line end. Without it the header is four lines long, counting the blank one that
// closes it; the line numbers expected for bad files rest on that.
std::string Header(const std::string& extra = {}) {
    return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n" + extra + "\n";
}

// The entry of the text at offset in the level file named name.
std::string Entry(const std::string& context, const std::string& id, const std::string& str, const std::string& before = {}) {
    // The id and str go in as they are, so quotes, backslashes and line breaks must be escaped by
    // the caller. Comment lines such as flags or limits go in before, each with its line end,
    // since they have to stand above msgctxt to belong to the entry.
    return before + "msgctxt \"" + context + "\"\nmsgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
}

// The entries of texts.pot ("context|msgid"), read back with gettext's library.
std::map<std::string, std::string> TemplateIds(const std::string& path) {
    std::map<std::string, std::string> ids;
    // The map sorts by key and would merge two entries of equal context and msgid, so it shows
    // which entries exist but not their order in the file.
    for (const po::TEntry& e : po::ReadPoFile(path).Entries) ids[e.Context + "|" + e.Source] = e.Context;
    return ids;
}

// Stored as the level file holds them, in Windows-1252. The last two are there for the
// conversions: quotes and a backslash need escaping in a PO file, and the byte E9 becomes two
// bytes in UTF-8.
const std::vector<std::string> kTexts = {"Welcome to the village.", "The gate is locked.", "You need a key.",
                                         "Good bye, \"friend\"!", "Caf\xE9 \\ bar"};

// Offsets of kTexts in LevelOf(kTexts).
std::vector<std::uint64_t> Offsets(const std::vector<std::string>& texts) {
    // Follows the layout of LevelOf step by step and must change along with it. For kTexts the
    // first text is at 4 + 1 = 5; then pos is 4 + 1 + 23 + 3 = 31, which puts the second at 32,
    // and after its 19 bytes the third is at 55.
    std::vector<std::uint64_t> at;
    std::uint64_t pos = 4;
    for (const std::string& t : texts) {
        at.push_back(pos + 1);
        pos += 1 + t.size() + 3;
    }
    return at;
}

// How check names an entry.
std::string Named(const std::string& po, const std::string& id, const std::string& context = "town.lev") {
    // The id is compared as it appears in the message, and the context includes the "#2" of a
    // repeated text where there is one.
    return po + " entry \"" + id + "\" (" + context + ")";
}

// ---- the template ----

TEST(PoTemplate, OneEntryPerTextWithWidthsAndPassesMsgfmt) {
    SKIP_WITHOUT_PO();
    PoRig t;
    const std::string level = t.dir / "town.lev";
    test::WriteFile(level, LevelOf(kTexts));
    t.Extract({level}, SORVANE_SOURCE_DIR "/examples/sample.tbf");
    const std::string pot = t.work + "/texts.pot";
    const po::TPoFile file = po::ReadPoFile(pot);
    // The header, an entry with an empty msgid, is not among Entries. This is an ASSERT because
    // the loop below indexes Entries by the position in kTexts.
    ASSERT_EQ(file.Entries.size(), kTexts.size());
    const std::vector<std::uint64_t> at = Offsets(kTexts);
    const lev::TFontWidths font = lev::ReadFontWidths(SORVANE_SOURCE_DIR "/examples/sample.tbf");
    for (std::size_t k = 0; k < kTexts.size(); ++k) {
        const po::TEntry& e = file.Entries[k];
        EXPECT_EQ(e.Context, "town.lev");
        EXPECT_EQ(e.Source, po::Utf8Of1252(kTexts[k]));  // quotes and backslashes come back as written
        // With a font and no --max-width, the limit read back is the width of the original text.
        // It is measured on the Windows-1252 bytes, not on the UTF-8 of the msgid.
        EXPECT_EQ(e.MaxWidth, lev::TextWidth(font, kTexts[k]));
        EXPECT_TRUE(e.Translation.empty());
    }
    EXPECT_NE(test::ReadText(pot).find("#. width: " + std::to_string(lev::TextWidth(font, kTexts[0])) + "\n"),
              std::string::npos);
    // The second text is at 4 + 1 + 23 + 3 + 1.
    EXPECT_NE(test::ReadText(pot).find("#. offset: 0x20\n#: town.lev:0x20\nmsgctxt"), std::string::npos);
    EXPECT_EQ(file.Folder, t.work);

    // Placed last so that the checks above also run where msgfmt is not installed.
    SKIP_WITHOUT_TOOL("msgfmt");
    EXPECT_EQ(Shell("msgfmt --check -o /dev/null '" + pot + "'"), 0);
}

TEST(PoTemplate, TwoLevelFilesInOneRunShareTheTemplateAndALaterRunReplacesIt) {
    SKIP_WITHOUT_PO();
    PoRig t;
    const std::string a = t.dir / "a.lev", b = t.dir / "b.lev";
    test::WriteFile(a, LevelOf({"Alpha text"}));
    test::WriteFile(b, LevelOf({"Beta text", "Gamma text", "Beta text"}));
    t.Extract({a, b}, {}, 0);
    std::map<std::string, std::string> ids = TemplateIds(t.work + "/texts.pot");
    // Four listed texts give four entries: the second "Beta text" of b.lev gets the context
    // "b.lev#2", since two entries with the same context and msgid would be duplicates in a PO
    // file.
    EXPECT_EQ(ids, (std::map<std::string, std::string>{{"a.lev|Alpha text", "a.lev"},
                                                       {"b.lev|Beta text", "b.lev"},
                                                       {"b.lev|Gamma text", "b.lev"},
                                                       {"b.lev#2|Beta text", "b.lev#2"}}));
    // A text listed twice is translated once per listing.
    test::WriteText(t.work + "/fr.po", Header() + Entry("b.lev", "Beta text", "") + Entry("b.lev", "Gamma text", "") +
                                           Entry("b.lev#2", "Beta text", "Second beta"));
    // The first "Beta text" has an empty msgstr and keeps its original, so the change can land in
    // the second listing alone.
    t.Replay(t.work + "/fr.po");
    EXPECT_EQ(test::ReadFile(b), LevelOf({"Beta text", "Gamma text", "Second beta"}));
    // Without a font no widths are written; --max-width alone is.
    EXPECT_EQ(test::ReadText(t.work + "/texts.pot").find("#. width"), std::string::npos);
    // Rewritten without the repeated text, and a.lev is not extracted again. Two entries and none
    // of a.lev therefore show that the old template was replaced, not added to.
    test::WriteFile(b, LevelOf({"Beta text", "Gamma text"}));
    t.Extract({b}, {}, 120);
    ids = TemplateIds(t.work + "/texts.pot");
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.count("a.lev|Alpha text"), 0u);
    for (const po::TEntry& e : po::ReadPoFile(t.work + "/texts.pot").Entries) EXPECT_EQ(e.MaxWidth, 120u);
}

// ---- PO files taken like logs ----

// Writes fr.po (UTF-8) and fr.log (txh lines, Windows-1252) with the same
// translations of the extraction in t.work.
void WriteTranslations(const std::map<std::size_t, std::string>& utf8, const std::string& poPath) {
    std::string po = Header();
    // Each text of kTexts gets an entry, and one missing from the map gets an empty msgstr. That
    // keeps the original; leaving the entry out would instead mark it as no text for later
    // extractions.
    for (std::size_t k = 0; k < kTexts.size(); ++k) {
        const auto it = utf8.find(k);
        po += Entry("town.lev", po::Escaped(po::Utf8Of1252(kTexts[k])),
                    it == utf8.end() ? "" : po::Escaped(it->second));
    }
    test::WriteText(poPath, po);
}

TEST(PoInsert, APoFileGivesTheBytesOfTheSameTxhLogAndInsertingAgainChangesNothing) {
    SKIP_WITHOUT_PO();
    // The keys are positions in kTexts. One literal is split before "e." because a hex escape
    // takes in every hex digit that follows it. The accented letter and the long dash are several
    // bytes in UTF-8 but one byte each in Windows-1252.
    const std::map<std::size_t, std::string> fr = {
        {0, "Bienvenue au village, \xC3\xA9tranger !"}, {1, "La porte est verrouill\xC3\xA9" "e."}, {3, "Adieu \xE2\x80\x94 \"ami\""}};
    // The log side: the same texts in Windows-1252 txh lines.
    PoRig logSide;
    // Both sides use the file name town.lev in folders of their own, so the two level files can be
    // compared byte for byte without touching each other.
    const std::string logLevel = logSide.dir / "town.lev";
    test::WriteFile(logLevel, LevelOf(kTexts));
    logSide.Extract({logLevel});
    TStringList log;
    log.LoadFromFile(logSide.work + "/result.log");
    const std::vector<std::uint64_t> at = Offsets(kTexts);
    for (const auto& [k, text] : fr) {
        std::string why;
        // The result is used without a test, which holds because every character of fr has a
        // Windows-1252 byte. A translation added to fr must keep to that code page.
        const std::string bytes = *lev::Utf8ToWindows1252(text, &why);
        // A txh line made with an empty text is the beginning of the line for that offset and
        // length, so it serves to find it. The new line keeps the length of the original: text 0
        // stays at offset 5 with length 23 although its translation has 32 bytes.
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(log.Count()); ++i)
            if (log.Get(i).starts_with(lev::TxhLineOf(at[k], kTexts[k].size(), "")))
                log.Put(i, lev::TxhLineOf(at[k], kTexts[k].size(), bytes));
    }
    log.SaveToFile(logSide.work + "/result.log");
    logSide.Replay(logSide.work + "/result.log");

    PoRig poSide;
    const std::string level = poSide.dir / "town.lev";
    test::WriteFile(level, LevelOf(kTexts));
    poSide.Extract({level});
    WriteTranslations(fr, poSide.work + "/fr.po");
    poSide.Replay(poSide.work + "/fr.po");
    const Bytes once = test::ReadFile(level);
    // Without this the comparison below would also pass if neither side had inserted anything.
    ASSERT_NE(once, LevelOf(kTexts));
    EXPECT_EQ(once, test::ReadFile(logLevel));

    // Again, and after a correction and its undoing: as one insert of the final file.
    poSide.Replay(poSide.work + "/fr.po");
    // The level file now holds longer texts at shifted offsets. The bytes stay equal only if the
    // insert starts from the texts as extracted and not from its own last result.
    EXPECT_EQ(test::ReadFile(level), once);
    std::map<std::size_t, std::string> corrected = fr;
    // A shorter text than the one inserted before, so the texts behind it have to move back as
    // well.
    corrected[0] = "Bienvenue !";
    WriteTranslations(corrected, poSide.work + "/fr.po");
    poSide.Replay(poSide.work + "/fr.po");
    EXPECT_NE(test::ReadFile(level), once);
    WriteTranslations(fr, poSide.work + "/fr.po");
    poSide.Replay(poSide.work + "/fr.po");
    EXPECT_EQ(test::ReadFile(level), once);
    // Empty translations put the original back.
    WriteTranslations({}, poSide.work + "/fr.po");
    poSide.Replay(poSide.work + "/fr.po");
    EXPECT_EQ(test::ReadFile(level), LevelOf(kTexts));
}

TEST(PoInsert, FilesAsPoeditAndWeblateWriteThemAreRead) {
    SKIP_WITHOUT_PO();
    PoRig t;
    const std::string level = t.dir / "town.lev";
    test::WriteFile(level, LevelOf(kTexts));
    t.Extract({level});
    const std::vector<std::uint64_t> at = Offsets(kTexts);
    const std::string id0 = "Welcome to the village.", id1 = "The gate is locked.", id2 = "You need a key.";
    // Poedit: a full header, a translator's comment, a wrapped msgstr, CRLF
    // line ends, an obsolete entry; the working folder is the file's own.
    std::string poedit =
        "# French translation.\r\n# Marie, 2026.\r\n#\r\nmsgid \"\"\r\nmsgstr \"\"\r\n\"Project-Id-Version: \\n\"\r\n"
        "\"POT-Creation-Date: \\n\"\r\n\"PO-Revision-Date: 2026-12-16 23:10+0100\\n\"\r\n\"Last-Translator: Marie\\n\"\r\n"
        "\"Language-Team: \\n\"\r\n\"Language: fr\\n\"\r\n\"MIME-Version: 1.0\\n\"\r\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n\"Content-Transfer-Encoding: 8bit\\n\"\r\n"
        "\"X-Generator: Poedit 3.4\\n\"\r\n\r\n"
        "# checked with the team\r\n#. width: 150\r\nmsgctxt \"town.lev\"\r\nmsgid \"" + id0 +
        "\"\r\nmsgstr \"\"\r\n\"Bienvenue au \"\r\n\"village.\"\r\n\r\n"
        "msgctxt \"town.lev\"\r\nmsgid \"" + id1 + "\"\r\nmsgstr \"\"\r\n\r\n"
        "#~ msgctxt \"town.lev\"\r\n#~ msgid \"Gone\"\r\n#~ msgstr \"Parti\"\r\n";
    // Written with its CRLF line ends. The two quoted pieces of the wrapped msgstr are joined
    // without a separator, so the space comes from the end of the first piece.
    test::WriteText(t.work + "/fr.po", poedit);
    t.Replay(t.work + "/fr.po");
    // Just the first text changes: the second has an empty msgstr and the other three have no
    // entry, and both cases keep the original bytes.
    Bytes want = LevelOf({"Bienvenue au village.", kTexts[1], kTexts[2], kTexts[3], kTexts[4]});
    EXPECT_EQ(test::ReadFile(level), want);

    // Weblate: saved elsewhere, the folder in its header; a fuzzy entry with
    // the previous msgid keeps the original, and the results say so.
    TempDir elsewhere;
    std::string weblate = Header("\"Language: de\\n\"\n\"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n"
                                 "\"X-Generator: Weblate 5.0\\n\"\n\"X-Sorvane-Folder: " + t.work + "\\n\"\n") +
                          Entry("town.lev", id0, "Willkommen im Dorf.") +
                          Entry("town.lev", id2, "Du brauchst einen Schl\xC3\xBCssel.",
                                "#, fuzzy\n#| msgid \"You need the key.\"\n");
    test::WriteText(elsewhere / "de.po", weblate);
    t.Replay(elsewhere / "de.po");
    // The German text takes the place of the French one inserted before, and the third text stays
    // as it was because its entry is fuzzy.
    want = LevelOf({"Willkommen im Dorf.", kTexts[1], kTexts[2], kTexts[3], kTexts[4]});
    EXPECT_EQ(test::ReadFile(level), want);
    EXPECT_TRUE(t.ResultsHave("de.po: 1 fuzzy entry keeps the original text")) << ::testing::PrintToString(t.rig.surface.results);
}

TEST(PoInsert, BadFilesAreRefusedByNameAndChangeNothing) {
    SKIP_WITHOUT_PO();
    PoRig t;
    const std::string level = t.dir / "town.lev";
    test::WriteFile(level, LevelOf(kTexts));
    t.Extract({level});
    const std::vector<std::uint64_t> at = Offsets(kTexts);
    const std::string good = Entry("town.lev", "The gate is locked.", "La porte.");
    struct Case {
        const char* name;
        std::string po;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"syntax error, named by line", Header() + good + "msgctxt \"x\"\nmsgid \"a\nmsgstr \"b\"\n",
         {"bad.po line 11", "nothing was changed"}},
        {"unknown keyword", Header() + good + "msgfoo \"x\"\n", {"bad.po line 9"}},
        {"plural forms", Header() + good + "msgctxt \"" + "town.lev" +
                             "\"\nmsgid \"Welcome to the village.\"\nmsgid_plural \"x\"\nmsgstr[0] \"a\"\nmsgstr[1] \"b\"\n",
         {Named("bad.po", "Welcome to the village."), "plural forms"}},
        {"a text not listed", Header() + good + Entry("town.lev", "Welcome!", "Salut"),
         {Named("bad.po", "Welcome!"), "listed no such text"}},
        {"listed once, named twice", Header() + good + Entry("town.lev#2", "You need a key.", "Salut"),
         {Named("bad.po", "You need a key.", "town.lev#2"), "listed no such text 2 times"}},
        {"another level file", Header() + good + Entry("other.lev", "xx", "yy"),
         {Named("bad.po", "xx", "other.lev"), "names no level file of the extraction"}},
        {"characters outside the code page, all named",
         Header() + good + Entry("town.lev", "Welcome to the village.", "Witaj w wiosce \xC5\xBC\xC5\x82"),
         {"\"\xC5\xBC\" (U+017C) and \"\xC5\x82\" (U+0142) have no Windows-1252 byte"}},
        {"a line break", Header() + good + Entry("town.lev", "Welcome to the village.", "Two\\nlines"),
         {"line break"}},
        {"not UTF-8", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n" + good,
         {"ISO-8859-1", "msgconv"}},
    };
    const Bytes before = test::ReadFile(level);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(t, c.po, c.said, true);
        EXPECT_EQ(test::ReadFile(level), before);
    }
    // A PO file away from its folder and without the header is refused too.
    TempDir away;
    test::WriteText(away / "lost.po", Header() + good);
    const Error e = test::ThrownError([&] { t.Replay(away / "lost.po"); });
    EXPECT_NE(std::string(e.what()).find("no result.log beside it"), std::string::npos) << e.what();
    EXPECT_EQ(test::ReadFile(level), before);
}

// ---- reading a large file in pieces ----

// Texts enough that their PO file is several pieces long.
std::vector<std::string> ManyTexts(std::size_t n) {
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < n; ++k) texts.push_back("Text " + std::to_string(k) + " of the village gate");
    return texts;
}

std::string Translated(std::size_t k) { return "Texte " + std::to_string(k) + " de la porte \xC3\xA9"; }

// Entries for every k-th text (each with a long comment, as translators'
// tools write them), in the order given.
std::string ManyEntries(const std::vector<std::string>& texts, const std::vector<std::size_t>& order) {
    std::string po = Header();
    for (const std::size_t k : order)
        po += Entry("town.lev", texts[k], Translated(k), "# " + std::string(200, 'c') + "\n#. offset: x\n");
    return po;
}

TEST(PoPieces, AFileOfManyPiecesInAnyOrderGivesTheBytesOfTheTxhLog) {
    SKIP_WITHOUT_PO();
    const std::vector<std::string> texts = ManyTexts(6000);
    // The log side: the same translations as txh lines.
    PoRig logSide;
    const std::string logLevel = logSide.dir / "town.lev";
    test::WriteFile(logLevel, LevelOf(texts));
    logSide.Extract({logLevel});
    TStringList log;
    log.LoadFromFile(logSide.work + "/result.log");
    const std::vector<std::uint64_t> at = Offsets(texts);
    std::size_t k = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(log.Count()); ++i) {
        if (!logs::IsTxhLine(log.Get(i))) continue;
        std::string why;
        ASSERT_EQ(log.Get(i), lev::TxhLineOf(at[k], texts[k].size(), texts[k]));
        log.Put(i, lev::TxhLineOf(at[k], texts[k].size(), *lev::Utf8ToWindows1252(Translated(k), &why)));
        ++k;
    }
    ASSERT_EQ(k, texts.size());
    log.SaveToFile(logSide.work + "/result.log");
    logSide.Replay(logSide.work + "/result.log");
    const Bytes want = test::ReadFile(logLevel);

    std::vector<std::size_t> forward(texts.size()), backward, shuffled;
    for (std::size_t i = 0; i < forward.size(); ++i) forward[i] = i;
    backward.assign(forward.rbegin(), forward.rend());
    // Halves swapped, the second reversed: entries out of offset order
    // across and within pieces.
    shuffled.assign(forward.begin() + 3000, forward.end());
    std::reverse(shuffled.begin(), shuffled.end());
    shuffled.insert(shuffled.end(), forward.begin(), forward.begin() + 3000);
    const std::pair<const char*, std::vector<std::size_t>> cases[] = {
        {"in offset order", forward}, {"in reverse order", backward}, {"shuffled", shuffled}};
    for (const auto& [name, order] : cases) {
        SCOPED_TRACE(name);
        PoRig poSide;
        const std::string level = poSide.dir / "town.lev";
        test::WriteFile(level, LevelOf(texts));
        poSide.Extract({level});
        const std::string po = ManyEntries(texts, order);
        ASSERT_GT(po.size(), 3 * po::kPoPieceBytes);
        test::WriteText(poSide.work + "/fr.po", po);
        poSide.Replay(poSide.work + "/fr.po");
        EXPECT_TRUE(test::ReadFile(level) == want);
        // Read with pieces of one entry each, the file gives what it gives whole.
        std::vector<std::string> small, whole;
        std::string folder = "unset";
        po::ReadPoEntries(
            poSide.work + "/fr.po", [&](const std::string& f) { folder = f; },
            [&](po::TEntry& e) { small.push_back(e.Context + "|" + e.Source + "|" + e.Translation); }, 1);
        for (const po::TEntry& e : po::ReadPoFile(poSide.work + "/fr.po").Entries)
            whole.push_back(e.Context + "|" + e.Source + "|" + e.Translation);
        EXPECT_EQ(folder, "");
        EXPECT_EQ(small.size(), texts.size());
        EXPECT_TRUE(small == whole);
    }
}

TEST(PoPieces, ProblemsInLatePiecesNameTheLinesOfTheFile) {
    SKIP_WITHOUT_PO();
    const std::vector<std::string> texts = ManyTexts(6000);
    PoRig t;
    const std::string level = t.dir / "town.lev";
    test::WriteFile(level, LevelOf(texts));
    t.Extract({level});
    std::vector<std::size_t> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::string good = ManyEntries(texts, order);
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    const std::size_t n = static_cast<std::size_t>(lines(good));
    // Between two entries near the end.
    const std::size_t late = good.rfind("\n\n", good.size() - 1000) + 2;
    struct Case {
        const char* name;
        std::string po;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        // gettext names the line after the string's (its msgstr), as in a small file.
        {"an unterminated string after the last entry", good + "msgctxt \"town.lev\"\nmsgid \"a\nmsgstr \"b\"\n",
         {"bad.po is not a PO file Sorvane can read, so nothing was changed: bad.po line " + std::to_string(n + 3) +
          ": end-of-line within string"}},
        {"an unknown keyword in the last piece", good.substr(0, late) + "msgfoo \"x\"\n" + good.substr(late),
         {"bad.po line " + std::to_string(lines(good.substr(0, late)) + 1) + ": "}},
        {"the same entry twice, pieces apart", good + Entry("town.lev", texts[1], "Encore"),
         {Named("bad.po", texts[1]) + ": a second entry for the same text"}},
        {"the second of them untranslated", good + Entry("town.lev", texts[2], ""),
         {Named("bad.po", texts[2]) + ": a second entry for the same text"}},
    };
    const Bytes before = test::ReadFile(level);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(t, c.po, c.said, false);
        EXPECT_EQ(test::ReadFile(level), before);
    }
}

// Cut into pieces of one entry each, files read as gettext reads them
// whole: a cut falls only where an entry starts.
TEST(PoPieces, CutsFallWhereEntriesStart) {
    SKIP_WITHOUT_PO();
    TempDir dir;
    const std::string head = "msgid \"\"\r\nmsgstr \"\"\r\n\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n\r\n";
    struct Case {
        const char* name;
        std::string text;
        std::size_t entries;
    };
    const Case cases[] = {
        // gettext passes over a carriage return before a keyword.
        {"a keyword after a carriage return", head + "\rmsgctxt \"t\"\r\nmsgid \"a\"\r\nmsgstr \"b\"\r\n", 1},
        {"plural forms", head + "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\nmsgstr[1] \"bs\"\n#. c\nmsgid \"x\"\nmsgstr \"y\"\n", 2},
        {"obsolete entries between", head + "msgid \"a\"\nmsgstr \"b\"\n#~ msgid \"o\"\n#~ msgstr \"p\"\n#, fuzzy\n#| msgid \"w\"\nmsgid \"x\"\nmsgstr \"y\"\n", 2},
        {"continued strings and blank lines", head + "msgid \"a\"\nmsgstr \"\"\n\n\"b\"\n\"c\"\n   msgid \"x\"\nmsgstr \"y\"\n", 2},
        {"no line end at the end", head + "msgid \"a\"\nmsgstr \"b\"", 1},
        // The header's piece runs to the first cut: the entry is given once.
        {"an entry begun on the header's last line",
         "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"msgid \"a\"\nmsgstr \"b\"\n#. c\nmsgid \"x\"\nmsgstr \"y\"\n", 2},
        {"an entry begun on the header's last line, ended on the next lines",
         "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\" msgctxt \"t\"\nmsgid \"a\"\nmsgstr \"b\"\n", 1},
        // A backslash at a line's end continues the string on the next line.
        {"a string continued after a backslash", head + "msgid \"a\"\nmsgstr \"b\\\n#c\"\nmsgid \"x\"\nmsgstr \"y\"\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteText(dir / "t.po", c.text);
        std::vector<std::string> small, whole;
        po::ReadPoEntries(
            dir / "t.po", [](const std::string&) {},
            [&](po::TEntry& e) { small.push_back(e.Context + "|" + e.Source + "|" + e.Translation); }, 1);
        po::ReadPoEntries(
            dir / "t.po", [](const std::string&) {},
            [&](po::TEntry& e) { whole.push_back(e.Context + "|" + e.Source + "|" + e.Translation); }, SIZE_MAX);
        EXPECT_EQ(small.size(), c.entries);
        EXPECT_EQ(small, whole);
    }
}

#if !defined(_WIN32)
// The address space the command line gets for the file below (its
// libraries and thread stacks take a good part of it).
constexpr unsigned long kCliAddressSpaceKiB = 64 * 1024;

// A translation much larger than the memory it may take: the command line,
// run under an address-space limit, inserts it. Reading it whole (gettext's
// library keeps a file and its messages in memory) needs several times more.
TEST(PoPieces, ALargeTranslationIsInsertedInBoundedMemory) {
    SKIP_WITHOUT_PO();
    if (test::kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
    const std::vector<std::string> texts = ManyTexts(2000);
    PoRig t;
    const std::string level = t.dir / "town.lev";
    test::WriteFile(level, LevelOf(texts));
    t.Extract({level});
    // 2000 entries with 40 KB of translator's comments each: an 80 MB file.
    std::string po = Header();
    const std::string comment = "# " + std::string(78, 'c') + "\n";
    std::string comments;
    for (int i = 0; i < 500; ++i) comments += comment;
    for (std::size_t k = 0; k < texts.size(); ++k)
        po += Entry("town.lev", texts[k], k % 100 == 0 ? Translated(k) : "", comments);
    ASSERT_GT(po.size(), std::size_t{75} << 20);
    test::WriteText(t.work + "/fr.po", po);
    po.clear();
    po.shrink_to_fit();
    const std::string err = t.dir / "err.txt";
    const std::string command = "ulimit -v " + std::to_string(kCliAddressSpaceKiB) + " && exec '" SORVANE_CLI
                                "' insert --workdir '" + t.work + "' '" + t.work + "/fr.po' >/dev/null 2>'" + err + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << test::ReadText(err);
    std::string want;
    std::vector<std::string> translated = texts;
    for (std::size_t k = 0; k < texts.size(); k += 100) {
        std::string why;
        translated[k] = *lev::Utf8ToWindows1252(Translated(k), &why);
    }
    EXPECT_TRUE(test::ReadFile(level) == LevelOf(translated));
}
#endif

// ---- the gettext tools ----

TEST(PoTools, MsgmergeOntoANewVersionKeepsTheTranslationsOfUnchangedTexts) {
    SKIP_WITHOUT_PO();
    SKIP_WITHOUT_TOOL("msgmerge");
    PoRig t;
    const std::string level = t.dir / "town.lev";
    test::WriteFile(level, LevelOf(kTexts));
    t.Extract({level});
    const std::map<std::size_t, std::string> fr = {{0, "Bienvenue au village."}, {2, "Il faut une cl\xC3\xA9."}};
    WriteTranslations(fr, t.work + "/fr.po");

    // The new game version: a text added in front moves every offset, one
    // text changed.
    PoRig v2;
    // The file name has to stay town.lev: it is the context of the entries, and msgmerge matches
    // on context and msgid together.
    const std::string level2 = v2.dir / "town.lev";
    const std::vector<std::string> texts2 = {"A new first text", kTexts[0], "The gate is open.", kTexts[2]};
    test::WriteFile(level2, LevelOf(texts2));
    v2.Extract({level2});
    // Fuzzy matching is off so that a changed or new text gets an empty msgstr, not a near match
    // of another one. The merged file goes into the work folder of the new extraction, where its
    // result.log lies.
    ASSERT_EQ(Shell("msgmerge --quiet --no-fuzzy-matching -o '" + v2.work + "/fr.po' '" + t.work + "/fr.po' '" +
                    v2.work + "/texts.pot'"),
              0);
    v2.Replay(v2.work + "/fr.po");
    EXPECT_EQ(test::ReadFile(level2),
              LevelOf({texts2[0], "Bienvenue au village.", texts2[2], "Il faut une cl\xE9."}));
}

// (csv2po doubles a backslash of a translation, so none is used here.)
TEST(PoTools, ASpreadsheetRoundTripInsertsTheSameBytes) {
    SKIP_WITHOUT_PO();
    SKIP_WITHOUT_TOOL("msginit");
    SKIP_WITHOUT_TOOL("po2csv");
    SKIP_WITHOUT_TOOL("csv2po");
    PoRig t;
    const std::string level = t.dir / "town.lev";
    test::WriteFile(level, LevelOf(kTexts));
    t.Extract({level});
    // fr.po made from the template as msginit makes it, then translated.
    ASSERT_EQ(Shell("msginit --no-translator -l fr -i '" + t.work + "/texts.pot' -o '" + t.work + "/fr.po'"), 0);
    std::string fr = test::ReadText(t.work + "/fr.po");
    for (const auto& [id, str] : std::vector<std::pair<std::string, std::string>>{
             {"Welcome to the village.", "Bienvenue, \\\"\xC3\xA9tranger\\\" !"},
             {po::Escaped(po::Utf8Of1252(kTexts[4])), "Le caf\xC3\xA9 \xC3\xA0 c\xC3\xB4t\xC3\xA9"}}) {
        const std::string at = "msgid \"" + id + "\"\nmsgstr \"\"";
        // The search string spans two lines and needs the msgid unwrapped and the msgstr empty.
        // Stopping here keeps replace from being called with npos, which would throw.
        ASSERT_NE(fr.find(at), std::string::npos) << at;
        fr.replace(fr.find(at), at.size(), "msgid \"" + id + "\"\nmsgstr \"" + str + "\"");
    }
    test::WriteText(t.work + "/fr.po", fr);
    t.Replay(t.work + "/fr.po");
    const Bytes direct = test::ReadFile(level);
    // Makes sure the translations really went in, since direct is what the round trip is measured
    // against.
    ASSERT_NE(direct, LevelOf(kTexts));
    ASSERT_EQ(Shell("po2csv --progress=none '" + t.work + "/fr.po' '" + t.dir.Path() + "/fr.csv'"), 0);
    ASSERT_EQ(Shell("csv2po --progress=none -t '" + t.work + "/texts.pot' '" + t.dir.Path() + "/fr.csv' '" + t.work +
                    "/back.po'"),
              0);
    // Puts the original texts back first; otherwise the level file would already equal direct and
    // back.po could do nothing unnoticed.
    WriteTranslations({}, t.work + "/fr.po");
    t.Replay(t.work + "/fr.po");
    ASSERT_EQ(test::ReadFile(level), LevelOf(kTexts));
    t.Replay(t.work + "/back.po");
    EXPECT_EQ(test::ReadFile(level), direct);
}

// ---- texts marked as no text ----

TEST(PoNoText, EntriesLeftOutOrMarkedStayOutOfTheNextTemplate) {
    SKIP_WITHOUT_PO();
    PoRig t;
    const std::string level = t.dir / "town.lev";
    test::WriteFile(level, LevelOf(kTexts));
    t.Extract({level});
    const std::vector<std::uint64_t> at = Offsets(kTexts);
    // Text 1 is marked, text 3 left out; text 0 translated, 2 and 4 not yet.
    std::string po = Header() + Entry("town.lev", "Welcome to the village.", "Bienvenue.") +
                     Entry("town.lev", "The gate is locked.", "", "# no-text\n") +
                     Entry("town.lev", "You need a key.", "") +
                     Entry("town.lev", po::Escaped(po::Utf8Of1252(kTexts[4])), "");
    test::WriteText(t.work + "/fr.po", po);
    // The same file is checked and then inserted, so the missing texts.notext below can be put
    // down to the check.
    t.Replay(t.work + "/fr.po", true);  // a check remembers nothing
    EXPECT_FALSE(std::filesystem::exists(t.work + "/texts.notext"));
    t.Replay(t.work + "/fr.po");
    // Counts the marked entry alone; the text left out of the file is not in this number. After
    // the next extraction both are counted, which gives 2.
    EXPECT_TRUE(t.ResultsHave("1 entry is marked no-text"));
    EXPECT_EQ(test::ReadFile(level), LevelOf({"Bienvenue.", kTexts[1], kTexts[2], kTexts[3], kTexts[4]}));

    // Extracted again (the file as it is now has the same texts at other
    // places but the two noise texts): they are left out.
    test::WriteFile(level, LevelOf(kTexts));
    // The answer the dialogs give if the extraction asks about the work already in the folder.
    t.rig.dialogs.earlierAnswers = {TEarlierWorkAnswer::Replace};
    t.Extract({level});
    const std::map<std::string, std::string> ids = TemplateIds(t.work + "/texts.pot");
    std::vector<std::string> sources;
    // The key is "context|msgid" and the context town.lev has no bar in it, so everything after
    // the first bar is the msgid.
    for (const auto& [key, context] : ids) sources.push_back(key.substr(key.find('|') + 1));
    // Sorted by msgid alone, in byte order, to match the list below whatever the contexts are.
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<std::string>{po::Utf8Of1252(kTexts[4]), "Welcome to the village.", "You need a key."}));
    EXPECT_TRUE(t.ResultsHave("2 texts marked no-text"));
}

// ---- the fit per text box ----

TEST(PoFit, EachTextIsMeasuredAgainstItsOwnLimit) {
    SKIP_WITHOUT_PO();
    const std::string fontPath = SORVANE_SOURCE_DIR "/examples/sample.tbf";
    const lev::TFontWidths font = lev::ReadFontWidths(fontPath);
    PoRig t;
    const std::string level = t.dir / "town.lev";
    const std::vector<std::string> texts = {"Hi there!", "Short one", "Third text"};
    test::WriteFile(level, LevelOf(texts));
    t.Extract({level});
    const std::vector<std::uint64_t> at = Offsets(texts);
    // A txh log: the first text made wider, then inserted. A later check
    // measures the text it replaces in the file as extracted (60 pixels),
    // not the bytes now at that offset in the rewritten file.
    TStringList log;
    log.LoadFromFile(t.work + "/result.log");
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(log.Count()); ++i)
        if (log.Get(i).starts_with(lev::TxhLineOf(at[0], 9, ""))) log.Put(i, lev::TxhLineOf(at[0], 9, "Willkommen, Fremder"));
    log.SaveToFile(t.work + "/result.log");
    t.Replay(t.work + "/result.log");
    const std::string name = font.FontName;
    // The widths of the new texts are measured with the same font the check uses, so just the 60
    // of the originals is written out as a number.
    const std::string wide = std::to_string(lev::TextWidth(font, "Willkommen, Fremder"));
    EXPECT_EQ(TextFitLines({t.work + "/result.log"}, fontPath, false, t.work),
              (std::vector<std::string>{"result.log line 3: the new text is " + wide +
                                        " pixels wide, the text it replaces 60 (font " + name + ")"}));
    // --max-width for every text: only those over it warn.
    EXPECT_TRUE(TextFitLines({t.work + "/result.log"}, fontPath, false, t.work, 200).empty());
    // The limit given here replaces the original's 60 pixels. No warning at 200 and one at 100
    // puts the new text between 101 and 200 pixels.
    EXPECT_EQ(TextFitLines({t.work + "/result.log"}, fontPath, false, t.work, 100).size(), 1u);

    // A PO file: an entry's own max-width wins; the others take --max-width,
    // or the original's width.
    test::WriteText(t.work + "/de.po",
                    Header() + Entry("town.lev", "Hi there!", "Willkommen, Fremder", "#. max-width: 200\n") +
                        Entry("town.lev", "Short one", "Ein viel zu langer Text") +
                        Entry("town.lev", "Third text", "Dritter", "# max-width: 10\n"));
    // The limits in de.po stand once in a "#." comment and once in a plain "#" comment, and both
    // are read. "Hi there!" may take 200, which its translation keeps to, so the two other entries
    // are the ones that warn.
    const std::string long2 = std::to_string(lev::TextWidth(font, "Ein viel zu langer Text"));
    const std::string third = std::to_string(lev::TextWidth(font, "Dritter"));
    EXPECT_EQ(TextFitLines({t.work + "/de.po"}, fontPath, false, t.work),
              (std::vector<std::string>{
                  Named("de.po", "Short one") + ": the new text is " + long2 +
                      " pixels wide, the text it replaces 60 (font " + name + ")",
                  Named("de.po", "Third text") + ": the new text is " + third +
                      " pixels wide, it may take 10 (font " + name + ")"}));
    // With 500 for the rest, "Third text" still warns: its own limit of 10 counts even against a
    // larger --max-width.
    EXPECT_EQ(TextFitLines({t.work + "/de.po"}, fontPath, false, t.work, 500).size(), 1u);
}

// ---- the command line ----

TEST(PoCli, ExtractCheckAndInsertATranslation) {
    SKIP_WITHOUT_PO();
    SORVANE_SKIP_ON_WINDOWS("compares paths written with '/'");
    TempDir dir;
    const std::string level = dir / "town.lev";
    test::WriteFile(level, LevelOf(kTexts));
    const std::string font = SORVANE_SOURCE_DIR "/examples/sample.tbf";
    test::CliOutput out = test::RunCliCaptured(
        "extract --font '" + font + "' --max-width 500 --workdir '" + (dir / "w") + "' '" + level + "'", dir.Path());
    ASSERT_EQ(out.status, 0) << out.err;
    // Font and --max-width were both given. Each entry carries the 500, so the option goes before
    // the measured width of the original.
    for (const po::TEntry& e : po::ReadPoFile(dir / "w/texts.pot").Entries) EXPECT_EQ(e.MaxWidth, 500u);
    const std::vector<std::uint64_t> at = Offsets(kTexts);
    test::WriteText(dir / "w/fr.po", Header() + Entry("town.lev", "You need a key.",
                                                      "Il vous faut une cl\xC3\xA9, voyageur.", "# max-width: 100\n"));
    out = test::RunCliCaptured("check --font '" + font + "' --workdir '" + (dir / "w") + "' '" + (dir / "w/fr.po") + "'",
                               dir.Path());
    // A text that is too wide is a warning on the error output and leaves the exit status at 0.
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_NE(out.err.find("warning: " + Named("fr.po", "You need a key.") + ": the new text is"), std::string::npos)
        << out.err;
    EXPECT_EQ(test::ReadFile(level), LevelOf(kTexts));
    out = test::RunCliCaptured("insert --workdir '" + (dir / "w") + "' '" + (dir / "w/fr.po") + "'", dir.Path());
    EXPECT_EQ(out.status, 0) << out.err;
    // The translation goes in although the check warned that it is over its limit of 100: the fit
    // does not hold back an insert. The accented letter arrives as the single byte E9.
    EXPECT_EQ(test::ReadFile(level),
              LevelOf({kTexts[0], kTexts[1], "Il vous faut une cl\xE9, voyageur.", kTexts[3], kTexts[4]}));
    // --font and --max-width are for level files only.
    out = test::RunCliCaptured("extract --max-width 5 --workdir '" + (dir / "x") + "' '" + (dir / "a.tbv") + "'", dir.Path());
    EXPECT_EQ(out.status, 2);
}

}  // namespace
}  // namespace sorvane

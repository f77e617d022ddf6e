// Level texts for translators: the text finder, extraction into txh lines,
// round trips through insertion, UTF-8 texts and the fit in the game's font.
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "formats/lev.h"
#include "formats/lev_record.h"
#include "formats/lev_text_check.h"
#include "formats/lev_texts.h"
#include "platform/error.h"
#include "platform/textfile.h"
#include "support/skip.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using lev::TTextRange;
using test::Bytes;
using test::TempDir;

// Both directions go by length, not by a terminator, so zero bytes inside a level survive the
// conversion.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- the text finder ----

TEST(TextFinder, FindsTextsAndSkipsBinary) {
    using namespace std::string_literals;
    // The expected ranges are pairs of offset and length. minLength falls back to 4, the usual
    // minimum, unless an entry names its own as "shorter minimum" does with 3.
    struct Case {
        const char* name;
        std::string data;
        std::vector<TTextRange> texts;
        std::size_t minLength = 4;
    };
    // Literals carry the s suffix so that embedded zeros count, and they are split wherever the
    // next character is a hex digit: "\x1F" "End" would otherwise read E as part of the escape.
    // Example of the offsets: in "\x05Hello\x08Goodbye!\x02Ok" the text Hello fills 1 to 5, byte 6
    // is the next length, Goodbye! starts at 7, and Ok is dropped because 2 is below the minimum
    // of 4.
    const Case cases[] = {
        {"zero-terminated", "\x01\x02Hello world\0\x03"s, {{2, 11}}},
        {"length-prefixed", "\x05Hello\x08Goodbye!\x02Ok"s, {{1, 5}, {7, 8}}},
        {"adjacent, one zero between", "Open\0Close\0Save"s, {{0, 4}, {5, 5}, {11, 4}}},
        {"at offset 0 and at the end", "Start\0\0\x01\x1F" "End of it"s, {{0, 5}, {9, 9}}},
        {"Windows-1252 letters", "\0Gr\xF6\xDF" "e \xFC" "ber\0\0\xC9t\xE9 ici\0"s, {{1, 10}, {13, 7}}},
        {"typographic signs inside", "\0\x93Quoted\x94 \x85 \x80" "5\0"s, {{1, 13}}},
        {"a rare sign rejects the run", "\0Price \xA4" "5 each\0"s, {}},
        {"trailing blanks stay outside", "\0Hello   \0"s, {{1, 5}}},
        {"leading blanks stay inside", "\0  indented\0"s, {{1, 10}}},
        {"unassigned bytes bound a run", "Text\x81More\x9DLast"s, {{0, 4}, {5, 4}, {10, 4}}},
        {"tab and DEL bound a run", "Left\tRight\x7F" "Done"s, {{0, 4}, {5, 5}, {11, 4}}},
        {"too short", "\0abc\0xy\0"s, {}},
        {"shorter minimum", "\0abc\0xy\0"s, {{1, 3}}, 3},
        {"blanks do not count", "\0ab  \0"s, {}},
        {"no letter", "\0" "1234-5678 (90)\0"s, {}},
        {"mostly signs", "\0a#$%&*+\0"s, {}},
        {"mostly high bytes", "\0\xC0\xC1\xC2\xC3" "ab\0"s, {}},
        {"binary noise", "\x8C\xA7\xB6\xE9\x91\x02\xFF\xFE\xAB\x0B\xDE\xAD\xBE\xEF\x00\xB5\xD7\xF7\xA4"s, {}},
        // Printable bytes of other data right before a text join its run;
        // the text starts after the last break in the run's first word.
        {"a lower-case letter above 0x7F before a capital", "\x06\xE0The gate is locked.\0"s, {{2, 19}}},
        {"a rare sign before a capital", "\x02y\x98Welcome home.\0"s, {{3, 13}}},
        {"several noise bytes, the last a letter", "\x01\xA6\x80N\x86" "D\xA3\\\x83\xB6\x9EGood bye!\0"s, {{11, 9}}},
        {"a rare sign before a digit or quote", "\x01\xB1\x93Quoted\x94\0\xA8" "42 apples\0"s, {{2, 8}, {12, 9}}},
        {"a bracket after noise and letters", "\x10zC]\x8A\xE7?svdV(debug) unused text\0"s, {{11, 19}}},
        {"what follows a break must start like a word", "\x01\xB7H/mF=\0\x01\xA6VRNH\xFC\xFC\0\x01\xE0ThE end\0"s, {}},
        {"what follows the break is judged alone", "\x01\xA6Hi!\0\x01\xA4\xA5\xA6\xA7" "Ab\xE9\xE8\xE0\0"s, {}},
        {"a break only in the first word", "\0Price \xE0The\0"s, {{1, 10}}},
        {"a rare sign before lower case is no break", "\0\xA4hello world\0"s, {}},
        {"a bracket after letters only", "\0Key(s) found\0"s, {{1, 12}}},
        {"capitals inside a word", "\0McDonald's farm\0\xC9TAT CIVIL\0"s, {{1, 15}, {17, 10}}},
        {"empty input", ""s, {}},
        {"blanks only", "      "s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lev::FindTexts(c.data, c.minLength), c.texts);
    }
}

// Cutting the input at any place must not change the result. One byte a piece cuts inside every
// text, 3 leaves a last piece of a single byte (65536 = 3 * 21845 + 1), and 4096 divides the level
// evenly.
TEST(TextFinder, SameTextsWhateverThePieces) {
    std::vector<test::PlacedText> placed;
    const Bytes level = test::MakeTextLevel(1 << 16, 100, 7, &placed);
    const std::vector<TTextRange> whole = lev::FindTexts(Str(level));
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        std::vector<TTextRange> found;
        lev::TTextFinder finder(4, [&](const lev::TFoundText& t) {
            // Offset counts from the start of everything fed so far, not from the current piece,
            // so the bytes must match the whole level at that place.
            EXPECT_EQ(t.Bytes, Str(level).substr(t.Offset, t.Bytes.size()));
            found.push_back({t.Offset, t.Bytes.size()});
        });
        // The step may pass the end of the level, so the last piece is clipped to what remains.
        for (std::size_t at = 0; at < level.size(); at += piece)
            finder.Feed(level.data() + at, std::min(piece, level.size() - at));
        finder.Finish();
        EXPECT_EQ(found, whole);
    }
    // Every text placed is found whole.
    for (const auto& p : placed)
        EXPECT_NE(std::find(whole.begin(), whole.end(), TTextRange{p.offset, p.text.size()}), whole.end()) << p.text;
}

TEST(TextFinder, ARunFullOfBreakCandidatesIsReadOnce) {
    // Past the first word every "\xFF" "A" and "a(" looks like a break; each
    // must not send the finder back over the run (a megabyte run would take
    // minutes).
    std::string brackets = "Word";
    std::string capitals = "Word";
    // Each pass adds three bytes, so either run is 4 + 3 * 1048576 = 3145732 bytes long. Expecting
    // a single range over all of it also means that kMaxTextRun must not be smaller than this; a
    // lower limit would make both results empty.
    for (int i = 0; i < (1 << 20); ++i) {
        brackets += " a(";
        // The literal is split because "\xFFA" would be read as one escape too large for a byte.
        capitals += " \xFF" "A";
    }
    EXPECT_EQ(lev::FindTexts(brackets), (std::vector<TTextRange>{{0, brackets.size()}}));
    EXPECT_EQ(lev::FindTexts(capitals), (std::vector<TTextRange>{{0, capitals.size()}}));
}

// A run up to kMaxTextRun bytes is a text however it is fed; one byte more
// is none, and the texts around it are still found.
TEST(TextFinder, ARunLongerThanTheLongestTextIsNoText) {
    // The limit is taken from the header, so the test follows it when it changes.
    const std::size_t max = lev::kMaxTextRun;
    // The pieces cover three situations: a run spread over many small feeds, one spread over large
    // feeds, and one that lies whole in the first feed. In the last, max + 10 bytes hold the 7
    // bytes before the run, the run of max or max + 1 and its closing byte, and the cut then falls
    // inside "World".
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{1} << 20, max + 10}) {
        for (const std::size_t length : {max, max + 1}) {
            SCOPED_TRACE(std::to_string(piece) + " bytes a piece, a run of " + std::to_string(length));
            const std::string data = std::string("\1Hello\1") + std::string(length, 'A') + "\1World";
            std::vector<TTextRange> found;
            lev::TTextFinder finder(4, [&](const lev::TFoundText& t) { found.push_back({t.Offset, t.Bytes.size()}); });
            for (std::size_t at = 0; at < data.size(); at += piece)
                finder.Feed(reinterpret_cast<const std::uint8_t*>(data.data()) + at, std::min(piece, data.size() - at));
            // "World" reaches the end of the data with no byte after it to close its run. Finish
            // is what tells the finder that the run is over; without it this text would be
            // missing.
            finder.Finish();
            // "\1Hello\1" takes 7 bytes, so the long run starts at 7, its closing byte stands at 7
            // + length, and "World" starts at 8 + length whether or not the run itself is listed.
            std::vector<TTextRange> want = {{1, 5}};
            if (length == max) want.push_back({7, max});
            want.push_back({8 + length, 5});
            EXPECT_EQ(found, want);
            // A run of exactly max bytes is not counted as overlong, and the one above it is
            // counted once, however many pieces it arrived in.
            EXPECT_EQ(finder.OverlongRuns(), length == max ? 0u : 1u);
        }
    }
}

// 1 GiB of one printable byte fed in 1 MiB pieces: no text, and the finder
// holds no more than the longest text while it follows the run.
TEST(TextFinder, AGibibyteRunIsFollowedInBoundedMemory) {
    // The same piece is fed 1024 times, so the test itself holds just 1 MiB of the gibibyte.
    const std::string piece(std::size_t{1} << 20, 'A');
    std::size_t texts = 0;
    lev::TTextFinder finder(4, [&](const lev::TFoundText&) { ++texts; });
    for (int k = 0; k < 1024; ++k) finder.Feed(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    finder.Finish();
    EXPECT_EQ(texts, 0u);
    // One run that goes over the limit early and continues for hundreds of pieces is still one
    // overlong run, not one for each piece.
    EXPECT_EQ(finder.OverlongRuns(), 1u);
}

TEST(TextFinder, DropsMostRunsOfRandomBytes) {
    // Runs that pass the printable, length and letter rules, against those
    // that also read like text.
    const Bytes noise = test::Pattern(1 << 20, 11);
    const std::string data = Str(noise);
    std::size_t candidates = 0;
    // This loop is a plain finder without the rules on how a text reads. A run ends at the first
    // byte that is not printable, and that byte is skipped by going on at end + 1. On an
    // unprintable byte the run is empty, letter stays false and nothing is counted.
    for (std::size_t at = 0; at < data.size();) {
        std::size_t end = at;
        bool letter = false;
        for (; end < data.size() && lev::IsPrintable1252(static_cast<std::uint8_t>(data[end])); ++end)
            letter = letter || lev::IsLetter1252(static_cast<std::uint8_t>(data[end]));
        // Trailing blanks do not count towards the length, as in the finder, so that the two
        // numbers can be compared.
        std::size_t trimmed = end;
        while (trimmed > at && data[trimmed - 1] == ' ') --trimmed;
        candidates += letter && trimmed - at >= 4;
        at = end + 1;
    }
    const std::size_t found = lev::FindTexts(data).size();
    // The noise must hold enough candidates for the ratio below to mean something; with few or
    // none, the second check would say little about the rules.
    EXPECT_GT(candidates, 50000u);
    // Fewer than one candidate in eight may be listed: with 80000 candidates, 9999 found texts
    // pass and 10000 fail. Written as a product so that no remainder is lost to integer division.
    EXPECT_LT(found * 8, candidates) << found << " of " << candidates;
}

TEST(TextFinder, LongTextsAreSplitForTxhLines) {
    const std::size_t max = lev::kMaxTxhLength;
    std::string text(max + 10, 'a');
    // The second argument is the offset of the text in the level. It is added to each piece, so
    // the second one starts at 100 + max.
    EXPECT_EQ(lev::SplitForTxh(text, 100), (std::vector<TTextRange>{{100, max}, {100 + max, 10}}));
    // A piece never ends in a blank: the cut moves before the blanks.
    text[max - 1] = ' ';
    // With blanks at max - 2 and max - 1 the first piece ends at max - 2. The blanks are not lost:
    // they open the second piece, which is 2 + 10 = 12 bytes long.
    text[max - 2] = ' ';
    EXPECT_EQ(lev::SplitForTxh(text, 0), (std::vector<TTextRange>{{0, max - 2}, {max - 2, 12}}));
    // A window of blanks only is left out.
    std::string gap = "x" + std::string(2 * max, ' ') + "y";
    // The first piece shrinks to "x". The 2 * max blanks after it fill two windows, at 1 and at
    // max + 1, which give no piece, and "y" follows at 2 * max + 1.
    EXPECT_EQ(lev::SplitForTxh(gap, 0), (std::vector<TTextRange>{{0, 1}, {2 * max + 1, 1}}));
    EXPECT_EQ(lev::SplitForTxh("short", 7), (std::vector<TTextRange>{{7, 5}}));
    // The offset is padded to eight hex digits and the length to four, which puts the text at the
    // same column in each line.
    EXPECT_EQ(lev::TxhLineOf(0x1A, 5, "Hello"), "txh 0000001A 0005 Hello");
}

// ---- extraction and insertion through runs ----

struct TextRig {
    // Members are initialised in the order they are declared, so dir has to stand before work,
    // whose path is built from it.
    TempDir dir;
    test::SessionRig rig;
    const std::string work = dir / "work";

    // Runs a whole extraction through the session, with the rig's dialogs answering with the work
    // directory. The returned path is where result.log belongs; it is returned even when the
    // session left an earlier log in place, as after a Cancel.
    std::string Extract(const std::vector<std::string>& files, std::size_t minLength = 4) {
        rig.session.FileKind = jkLEV;
        rig.session.JobList = files;
        rig.session.Context.Options.MinTextLength = minLength;
        rig.dialogs.directory = work;
        rig.session.Run();
        return work + "/result.log";
    }
    void Insert(const std::string& log, bool utf8 = false) {
        rig.session.FileKind = jkLog;
        rig.session.JobList = {log};
        // Set on each call, so a UTF-8 insert does not carry over to the next insert with the same
        // rig.
        rig.session.Context.Options.TextsAreUtf8 = utf8;
        rig.dialogs.directory = work;
        rig.session.Run();
    }
    std::vector<std::string> LogLines(const std::string& log) {
        TStringList lines;
        lines.LoadFromFile(log);
        return lines.Lines();
    }
};

TEST(LevelTexts, ExtractionWritesReadyTxhLinesAndRoundTripsExactly) {
    TextRig t;
    // The test works on a copy because the insert at its end writes to the level named in the log,
    // and the example in the source tree has to stay as it is.
    const std::string level = t.dir / "sample.lev";
    std::filesystem::copy_file(SORVANE_SOURCE_DIR "/examples/sample.lev", level);
    const Bytes before = test::ReadFile(level);
    const std::string log = t.Extract({level});
    const std::vector<std::string> lines = t.LogLines(log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "#Format: LEV");
    EXPECT_EQ(lines[1], "#Source: " + level);
    // The sample puts random bytes right before its texts; its five English
    // texts are listed exactly, without the noise.
    for (const char* text : {"txh 00000040 0017 Welcome to the village.", "txh 00000070 0013 The gate is locked.",
                             "txh 000000A4 000F You need a key.", "txh 000000DC 0013 (debug) unused text",
                             "txh 00000120 0009 Good bye!"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text;
    // Every line gives the file's own bytes at its offset.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        // Whatever the finder made of the random bytes, each listed range must read back as its
        // own text. This is what makes an insert of the unedited log change nothing.
        std::string why;
        const auto range = lev::ParseTxhRange(lines[i], &why);
        ASSERT_TRUE(range) << why;
        EXPECT_EQ(Str(before).substr(range->Offset, range->Length), lev::TxhText(lines[i]));
    }
    // The first four bytes of the level are letters and a digit and just reach the minimum length,
    // so they are listed like any other text.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "txh 00000000 0004 LEV1"), lines.end());
    EXPECT_TRUE(std::is_sorted(lines.begin() + 2, lines.end()));  // 8 hex digits sort as numbers
    const auto& results = t.rig.surface.results;
    // The count in the message leaves out the two heading lines, #Format and #Source.
    EXPECT_NE(std::find(results.begin(), results.end(),
                        "sample.lev: " + std::to_string(lines.size() - 2) + " texts listed."),
              results.end());

    t.Insert(log);
    EXPECT_EQ(test::ReadFile(level), before);
}

TEST(LevelTexts, BlocksKeepTheirOrderAndStopLeavesTheCutLevelOut) {
    TextRig t;
    std::vector<test::PlacedText> placed;
    const std::string a = t.dir / "a.lev", b = t.dir / "b.lev", c = t.dir / "c.lev";
    // The length is given because a string built from the pointer alone would end at the leading
    // zero. It is 1 + 10 + 1 = 12 here and 1 + 11 + 1 = 13 for the second text.
    test::WriteText(a, std::string("\0First text\0", 12));
    test::WriteText(b, std::string("\0Second text\0", 13));
    test::WriteFile(c, test::MakeTextLevel(3 << 20, 3000, 5, &placed));
    auto& surface = t.rig.surface;
    surface.onPump = [&] {
        // Stop is requested from inside the run, at the first pump that shows c.lev under way with
        // progress above zero. By then a.lev and b.lev are done, and c.lev is begun but not
        // finished.
        if (surface.CurrentMessage() == "Processing c.lev..." && surface.Progress() > 0) t.rig.session.Context.Progress.StopRequested = true;
    };
    const std::string log = t.Extract({a, b, c});
    // The blocks follow the order of the job list, and the level cut short has no heading either.
    // 0x0A and 0x0B are the lengths 10 and 11 of the two texts.
    EXPECT_EQ(t.LogLines(log), (std::vector<std::string>{"#Format: LEV", "#Source: " + a, "txh 00000001 000A First text",
                                                         "#Format: LEV", "#Source: " + b, "txh 00000001 000B Second text"}));
    EXPECT_NE(std::find(surface.results.begin(), surface.results.end(),
                        "c.lev was cut short by Stop: its files written so far are kept, it is left out of result.log."),
              surface.results.end());
    // The spooled lines leave nothing behind; beside result.log lie the copy
    // and record of each level file read whole, none of the one cut short,
    // and the template of their texts.
    EXPECT_EQ(test::ListFiles(t.work), (std::vector<std::string>{"a.lev.original", "a.lev.sorvane", "b.lev.original",
                                                                 "b.lev.sorvane", "result.log", "texts.pot"}));
}

TEST(LevelTexts, GeneratedLevelWithManyTextsRoundTripsExactly) {
    TextRig t;
    std::vector<test::PlacedText> placed;
    const Bytes before = test::MakeTextLevel(4 << 20, 6000, 3, &placed);
    const std::string level = t.dir / "big.lev";
    test::WriteFile(level, before);
    const std::string log = t.Extract({level});
    const std::vector<std::string> lines = t.LogLines(log);
    // At least as many lines as texts placed, plus the two headings: bytes between the texts may
    // happen to read like a text and add lines.
    EXPECT_GE(lines.size(), placed.size() + 2);
    // Each lookup walks the whole log, so one text in 97 is checked, which is 62 lookups for 6000
    // texts. The round trip below covers the rest of the file.
    for (std::size_t i = 0; i < placed.size(); i += 97)
        EXPECT_NE(std::find(lines.begin(), lines.end(), lev::TxhLineOf(placed[i].offset, placed[i].text.size(), placed[i].text)),
                  lines.end());
    t.Insert(log);
    EXPECT_EQ(test::ReadFile(level), before);
}

TEST(LevelTexts, EditedTextsGoInAndAreListedAtTheirNewOffsets) {
    using namespace std::string_literals;
    TextRig t;
    const std::string level = t.dir / "edit.lev";
    // Offsets for the log below: the first text fills 2 to 14, a zero and three bytes follow,
    // "Close it" starts at 19 (0x13), "Goodbye friend" at 30 (0x1E) and "Last one" at 46 (0x2E).
    // The last text has no zero after it, so the end of the file bounds it.
    const std::string original = "\x01\x02Open the door\0\x10\x11\x12" "Close it\0\xFF\x00Goodbye friend\0\x05Last one"s;
    test::WriteFile(level, BytesOf(original));
    const std::string log = t.Extract({level});
    std::vector<std::string> lines = t.LogLines(log);
    ASSERT_EQ(lines, (std::vector<std::string>{"#Format: LEV", "#Source: " + level, "txh 00000002 000D Open the door",
                                               "txh 00000013 0008 Close it", "txh 0000001E 000E Goodbye friend",
                                               "txh 0000002E 0008 Last one"}));
    // The user edits only the text part: longer, shorter, emptied.
    lines[2].replace(lev::kTextColumn, std::string::npos, "Open the big wooden door");
    // Replacing from kTextColumn on leaves the offset and length in front untouched. They describe
    // the bytes to take out of the level, not the new text, so "Shut" still stands behind the
    // length 0008.
    lines[3].replace(lev::kTextColumn, std::string::npos, "Shut");
    lines[4].replace(lev::kTextColumn, std::string::npos, "");
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    test::WriteText(log, text);
    t.Insert(log);
    t.rig.dialogs.earlierAnswers = {TEarlierWorkAnswer::Replace};  // the edited log is put aside when asked
    // The bytes between the texts move along unchanged. The emptied text leaves its terminating
    // zero behind, which now follows the \xFF\x00 directly.
    const std::string after = "\x01\x02Open the big wooden door\0\x10\x11\x12Shut\0\xFF\x00\0\x05Last one"s;
    ASSERT_EQ(Str(test::ReadFile(level)), after);

    const std::string again = t.Extract({level});
    // The first text grew by 11 bytes, so "Shut" is at 0x13 + 11 = 0x1E. "Last one" moves by 11 -
    // 4 - 14 = -7, from 0x2E to 0x27. The emptied text is no longer listed.
    EXPECT_EQ(t.LogLines(again), (std::vector<std::string>{"#Format: LEV", "#Source: " + level,
                                                           "txh 00000002 0018 Open the big wooden door",
                                                           "txh 0000001E 0004 Shut", "txh 00000027 0008 Last one"}));
}

// ---- UTF-8 texts ----

TEST(LevelTexts, Utf8DetectionAndConversion) {
    // looksUtf8 and converted are separate answers. Plain ASCII converts without trouble but does
    // not look like UTF-8, and a text with a character outside the code page looks like UTF-8 but
    // does not convert; problem then says why.
    struct Case {
        const char* name;
        std::string text;
        bool looksUtf8;
        std::optional<std::string> converted;
        const char* problem;
    };
    // Text positions count from 1 and name the first byte of the faulty sequence: in "ab\xE2\x82"
    // that is 3, although the sequence breaks off later. In the text with several characters
    // outside, \xC3\xB3 is not named because Windows-1252 has it, and the repeated \xC5\xBC is
    // named once.
    const Case cases[] = {
        {"ASCII only", "Hello, world!", false, "Hello, world!", ""},
        {"Latin-1 letters already single bytes", "Gr\xF6\xDF" "e", false, std::nullopt,
         "byte 0xF6 at text position 3 is not UTF-8"},
        {"UTF-8 \xC3\xB6", "Gr\xC3\xB6\xC3\x9F" "e", true, "Gr\xF6\xDF" "e", ""},
        {"UTF-8 signs of 0x80-0x9F", "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x82\xAC" "5", true, "\x93Hi\x94 \x80" "5", ""},
        {"outside Windows-1252", "Key \xE4\xB8\xAD!", true, std::nullopt,
         "\"\xE4\xB8\xAD\" (U+4E2D) has no Windows-1252 byte"},
        {"every character outside named, each once",
         "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xC5\xBC \xF0\x9F\x98\x80", true, std::nullopt,
         "\"\xC5\xBC\" (U+017C), \"\xC5\x82\" (U+0142), \"\xC4\x87\" (U+0107) and \"\xF0\x9F\x98\x80\" (U+1F600) have "
         "no Windows-1252 byte"},
        {"overlong form", "a\xC0\xAF", false, std::nullopt, "byte 0xC0 at text position 2 is not UTF-8"},
        {"cut short", "ab\xE2\x82", false, std::nullopt, "byte 0xE2 at text position 3 is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lev::IsMultiByteUtf8(c.text), c.looksUtf8);
        // A new string for each case, so that an empty problem after a conversion shows that none
        // was reported.
        std::string problem;
        EXPECT_EQ(lev::Utf8ToWindows1252(c.text, &problem), c.converted);
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(LevelTexts, Utf8TextsAreNamedAndConvertedOnInsert) {
    TextRig t;
    const std::string level = t.dir / "u.lev";
    test::WriteText(level, "0123456789");
    const std::string log = t.dir / "u.log";
    auto write = [&](const std::string& text) {
        test::WriteText(log, "#Format: LEV\r\n#Source: " + level + "\r\ntxh 00000000 0002 ok\r\ntxh 00000004 0003 " +
                                 text + "\r\n");
    };
    write("Gr\xC3\xB6\xC3\x9F" "e");
    TStringList lines;
    lines.LoadFromFile(log);
    // With the default options the text is taken as single bytes. That is allowed, so the check
    // gives a warning and not an error.
    const lev::TTextCheckReport plain = lev::CheckLogTexts(lines, "u.log", {});
    EXPECT_EQ(plain.Warnings, (std::vector<std::string>{
                                  "u.log line 4: the text looks like UTF-8 (\"Gr\xC3\xB6\xC3\x9F" "e\"); it would go "
                                  "into the game as these bytes. Insert it with the text encoding UTF-8, or save the "
                                  "log as Windows-1252."}));
    lev::TTextCheckOptions utf8;
    utf8.TextsAreUtf8 = true;
    EXPECT_TRUE(lev::CheckLogTexts(lines, "u.log", utf8).Warnings.empty());

    t.Insert(log, true);
    // "ok" replaces "01", "23" stays, the five converted bytes replace "456", and "789" moves back
    // by two.
    EXPECT_EQ(test::ReadText(level), "ok23Gr\xF6\xDF" "e789");

    // A character Windows-1252 cannot hold: refused, named, nothing written.
    test::WriteText(level, "0123456789");
    write("\xE4\xB8\xAD");
    // The check works on the lines in memory, so they have to be loaded again after the log was
    // rewritten.
    lines.LoadFromFile(log);
    EXPECT_EQ(lev::CheckLogTexts(lines, "u.log", utf8).Errors,
              (std::vector<std::string>{"u.log line 4: \"\xE4\xB8\xAD\" (U+4E2D) has no Windows-1252 byte"}));
    // The inner catch looks at the message and throws the error on, so that EXPECT_THROW can still
    // see it. An insert that throws nothing fails the test as well.
    EXPECT_THROW(
        {
            try {
                t.Insert(log, true);
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find("u.lev: log line 4: \"\xE4\xB8\xAD\" (U+4E2D)"), std::string::npos)
                    << e.what();
                throw;
            }
        },
        Error);
    EXPECT_EQ(test::ReadText(level), "0123456789");
}

TEST(LevelTexts, CliWarnsBeforeWritingAndRefusesUnconvertibleTexts) {
    TempDir dir;
    const std::string level = dir / "c.lev";
    test::WriteText(level, "0123456789");
    // The source is a bare file name here, which is found through --workdir.
    test::WriteText(dir / "c.log", "#Format: LEV\r\n#Source: c.lev\r\ntxh 00000004 0003 \xC3\xB6l\r\n");
    test::CliOutput out = test::RunCliCaptured("insert --workdir '" + dir.Path() + "' '" + (dir / "c.log") + "'", dir.Path());
    // A warning does not stop the insert or change the exit status. The UTF-8 bytes go in as they
    // are: three bytes replace three, so the level keeps its length.
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_NE(out.err.find("warning: c.log line 3: the text looks like UTF-8"), std::string::npos) << out.err;
    EXPECT_EQ(test::ReadText(level), "0123\xC3\xB6l789");

    test::WriteText(level, "0123456789");
    test::WriteText(dir / "c.log", "#Format: LEV\r\n#Source: c.lev\r\ntxh 00000004 0003 \xE2\x88\x9E\r\n");
    // With the encoding named, the same kind of text has to be converted, and a character without
    // a Windows-1252 byte becomes an error with status 1.
    out = test::RunCliCaptured("insert --text-encoding utf-8 --workdir '" + dir.Path() + "' '" + (dir / "c.log") + "'",
                               dir.Path());
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.err.find("c.log line 3: \"\xE2\x88\x9E\" (U+221E) has no Windows-1252 byte"), std::string::npos) << out.err;
    EXPECT_EQ(test::ReadText(level), "0123456789");
}

TEST(LevelTexts, ALogSavedWithTheUtf8MarkIsReadAsUtf8) {
    // Notepad's UTF-8: the mark, then CRLF lines; no encoding was chosen.
    TextRig t;
    const std::string level = t.dir / "m.lev";
    test::WriteText(level, "0123456789");
    const std::string log = t.dir / "m.log";
    const std::string text = "\xEF\xBB\xBF#Format: LEV\r\n#Source: " + level +
                             "\r\ntxh 00000001 0002 \xC3\xA9t\xC3\xA9\r\ntxh 00000006 0001 \xE2\x82\xAC\r\n";
    test::WriteText(log, text);
    TStringList lines;
    lines.LoadFromFile(log);
    EXPECT_TRUE(lines.StartsWithUtf8Mark());
    // The mark is removed from the first line; left in place, it would stand before #Format and
    // the heading would not match.
    EXPECT_EQ(lines.Get(0), "#Format: LEV");
    // The options do not ask for UTF-8. The mark alone settles the encoding, so the accented
    // letters bring neither the warning of an unmarked log nor an error.
    const lev::TTextCheckReport report = lev::CheckLogTexts(lines, "m.log", {});
    EXPECT_TRUE(report.Warnings.empty() && report.Errors.empty());
    t.Insert(log);
    // The three single bytes of the first text replace "12", "345" stays, the euro sign becomes
    // the one byte 0x80 in place of "6", and "789" follows.
    EXPECT_EQ(test::ReadText(level), "0\xE9t\xE9" "345\x80" "789");

    // The command line, check and insert, with and without the encoding.
    test::WriteText(level, "0123456789");
    // Naming the encoding for a log that has the mark must change nothing: the texts are converted
    // once either way.
    for (const char* encoding : {"", "--text-encoding utf-8 "}) {
        SCOPED_TRACE(encoding);
        test::CliOutput out = test::RunCliCaptured(
            std::string("check ") + encoding + "--workdir '" + t.dir.Path() + "' '" + log + "'", t.dir.Path());
        EXPECT_EQ(out.status, 0) << out.err;
        EXPECT_EQ(out.err.find("warning"), std::string::npos) << out.err;
        EXPECT_NE(out.out.find("2 ranges"), std::string::npos) << out.out;
        out = test::RunCliCaptured(std::string("insert ") + encoding + "--workdir '" + t.dir.Path() + "' '" + log + "'",
                                   t.dir.Path());
        EXPECT_EQ(out.status, 0) << out.err;
        EXPECT_EQ(test::ReadText(level), "0\xE9t\xE9" "345\x80" "789");
        // The offsets in the log count in the ten original digits, so the level is put back before
        // the second pass inserts again.
        test::WriteText(level, "0123456789");
    }
}

TEST(LevelTexts, EveryLineWithCharactersOutsideTheCodePageIsNamed) {
    TempDir dir;
    const std::string level = dir / "p.lev";
    test::WriteText(level, "0123456789");
    test::WriteText(dir / "p.log", "#Format: LEV\r\n#Source: p.lev\r\ntxh 00000000 0001 \xC4\x99 \xC5\xBC\r\n"
                                   "txh 00000002 0001 ok\r\ntxh 00000004 0001 \xC5\x82\r\n");
    const test::CliOutput out = test::RunCliCaptured(
        "insert --text-encoding utf-8 --workdir '" + dir.Path() + "' '" + (dir / "p.log") + "'", dir.Path());
    EXPECT_EQ(out.status, 1);
    for (const char* named : {"p.log line 3: \"\xC4\x99\" (U+0119) and \"\xC5\xBC\" (U+017C) have no Windows-1252 byte",
                              "p.log line 5: \"\xC5\x82\" (U+0142) has no Windows-1252 byte"})
        EXPECT_NE(out.err.find(named), std::string::npos) << out.err;
    EXPECT_EQ(test::ReadText(level), "0123456789");
}

// ---- inserting again ----

// The log's lines with the texts of the given lines replaced, saved with CRLF.
void SaveEdited(const std::string& log, std::vector<std::string> lines, const std::map<std::size_t, std::string>& texts) {
    // The lines are taken by value, so a caller can build each edit from the same extracted lines.
    // Indexes count the two headings, which makes 2 the first text, and at() throws for an index
    // past the end of the log.
    for (const auto& [index, text] : texts) lines.at(index).replace(lev::kTextColumn, std::string::npos, text);
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    test::WriteText(log, out);
}

TEST(LevelTexts, InsertingAgainGivesWhatOneInsertOfTheFinalLogGives) {
    TextRig t;
    std::vector<test::PlacedText> placed;
    const Bytes original = test::MakeTextLevel(1 << 16, 40, 11, &placed);
    const std::string level = t.dir / "town.lev";
    test::WriteFile(level, original);
    const std::string log = t.Extract({level});
    const std::vector<std::string> extracted = t.LogLines(log);
    // The edits below reach up to index 11.
    ASSERT_GE(extracted.size(), 12u);
    EXPECT_EQ(test::ReadFile(t.work + "/town.lev.original"), original);

    // Round one: longer and shorter texts, inserted twice.
    SaveEdited(log, extracted, {{2, "A much longer translation of the first text"}, {5, "Short"}, {9, ""}});
    t.Insert(log);
    const Bytes once = test::ReadFile(level);
    const std::string recordOnce = test::ReadText(t.work + "/town.lev.sorvane");
    t.Insert(log);
    // The texts changed length, so the offsets in the log no longer fit the file on disk. Applying
    // them to it a second time would damage it; they have to be taken as offsets in the level as
    // extracted.
    EXPECT_EQ(test::ReadFile(level), once);
    // The second insert knows the file as the one the first wrote: it is
    // left as it is, and the record gains no second mark of it.
    EXPECT_EQ(t.rig.surface.results, std::vector<std::string>{"No file was written."});
    EXPECT_EQ(test::ReadText(t.work + "/town.lev.sorvane"), recordOnce);
    // Round two and three: corrections, each inserted over the file the
    // round before wrote.
    SaveEdited(log, extracted, {{2, "The first text, corrected"}, {5, "Shorter still"}, {9, ""}});
    t.Insert(log);
    const std::map<std::size_t, std::string> final = {{2, "The first text, corrected"}, {7, "Another one"}, {11, "x"}};
    SaveEdited(log, extracted, final);
    t.Insert(log);
    t.Insert(log);

    // The same final log, written by hand beside a fresh copy of the
    // original with no record, goes in by the offsets as they stand.
    TempDir other;
    const std::string copy = other / "town.lev";
    test::WriteFile(copy, original);
    std::vector<std::string> byHand = extracted;
    // The heading has to name the copy, or the insert would go to the level of the first rig
    // directory again.
    byHand[1] = "#Source: " + copy;
    SaveEdited(other / "hand.log", byHand, final);
    t.Insert(other / "hand.log");
    // Guards the comparison below: two levels that were both left unpatched would be equal as
    // well.
    ASSERT_NE(test::ReadFile(copy), original);
    EXPECT_EQ(test::ReadFile(level), test::ReadFile(copy));
}

TEST(LevelTexts, ALevelFileChangedBySomethingElseIsRefusedAndLeftAsItIs) {
    TextRig t;
    const std::string level = t.dir / "gate.lev";
    // 1 + 13 + 1 bytes for the first text with its lead byte and zero, and 1 + 14 + 1 for the
    // second, make 31. The French text is two bytes longer than the one it replaces, hence 33
    // further down.
    test::WriteText(level, std::string("\x01Open the door\0\x02" "Close the gate\0", 31));
    const std::string log = t.Extract({level});
    const std::vector<std::string> extracted = t.LogLines(log);
    ASSERT_EQ(extracted.size(), 4u);
    SaveEdited(log, extracted, {{2, "Ouvrez la porte"}});
    t.Insert(log);
    // Kept from here because one of the cases below overwrites the record; each case ends by
    // writing this text back.
    const std::string record = test::ReadText(t.work + "/gate.lev.sorvane");

    // change damages one file of the set, and says is the part of the message that tells this
    // refusal from the others.
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* says;
    };
    const Case cases[] = {
        {"the level file edited by another tool",
         [&] { test::WriteText(level, test::ReadText(level) + "patched"); },
         "has been changed since it was extracted to"},
        {"the copy as extracted edited",
         [&] {
             std::string copy = test::ReadText(t.work + "/gate.lev.original");
             // One byte changes and the size stays the same, so a comparison of sizes would not
             // notice it.
             copy[0] = 'X';
             test::WriteText(t.work + "/gate.lev.original", copy);
         },
         "is not the level file as extracted"},
        {"the record cut short",
         [&] { test::WriteText(t.work + "/gate.lev.sorvane", record.substr(0, record.size() / 2)); },
         "is damaged"},
        {"a txh head of another extraction",
         [&] {
             std::vector<std::string> lines = extracted;
             // The second text was listed at 0x10 with length 0x0E, so this offset and length
             // match no range in the record.
             lines[3] = "txh 00000011 0004 Shut";
             SaveEdited(log, lines, {});
         },
         "was not listed by the extraction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the copy are saved before the change, to be put back afterwards.
        const Bytes logBefore = test::ReadFile(log);
        const Bytes originalBefore = test::ReadFile(t.work + "/gate.lev.original");
        c.change();
        // The level and the record are read after the change: a refused insert must leave them as
        // it found them, even when it was the case itself that altered them.
        const Bytes before = test::ReadFile(level);
        const Bytes recordBefore = test::ReadFile(t.work + "/gate.lev.sorvane");
        const Error e = test::ThrownError([&] { t.Insert(log); });
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("gate.lev"), std::string::npos) << e.what();
        EXPECT_EQ(test::ReadFile(level), before);
        EXPECT_EQ(test::ReadFile(t.work + "/gate.lev.sorvane"), recordBefore);
        // Put back for the next case: the file as the last insert left it.
        test::WriteFile(log, logBefore);
        test::WriteFile(t.work + "/gate.lev.original", originalBefore);
        test::WriteText(t.work + "/gate.lev.sorvane", record);
        test::WriteText(level, std::string("\x01Ouvrez la porte\0\x02" "Close the gate\0", 33));
        // Must go through without an error, which shows that everything was restored and that the
        // next case fails for its own reason alone.
        t.Insert(log);
    }
    EXPECT_EQ(test::ReadText(level), std::string("\x01Ouvrez la porte\0\x02" "Close the gate\0", 33));
}

// A level file still as extracted is patched from its own bytes: the copy
// beside the log is read only once the file differs from it, and only then
// is a changed copy refused.
TEST(LevelTexts, TheCopyAsExtractedIsReadOnlyWhenTheLevelFileIsNoLongerIt) {
    TextRig t;
    const std::string level = t.dir / "gate.lev";
    const std::string original("\x01Open the door\0\x02" "Close the gate\0", 31);
    test::WriteText(level, original);
    const std::string log = t.Extract({level});
    const std::vector<std::string> extracted = t.LogLines(log);
    ASSERT_EQ(extracted.size(), 4u);
    // The copy keeps its size but none of its content. The insert below still works, because the
    // level on disk is the extracted one and serves as the source itself.
    test::WriteText(t.work + "/gate.lev.original", std::string(original.size(), 'X'));
    SaveEdited(log, extracted, {{2, "Ouvrez la porte"}});
    t.Insert(log);
    EXPECT_EQ(test::ReadText(level), std::string("\x01Ouvrez la porte\0\x02" "Close the gate\0", 33));

    // The level now holds the first translation, so the extracted bytes can come only from the
    // copy, and its changed content is noticed. The level keeps the text of the insert before.
    SaveEdited(log, extracted, {{2, "Ouvre la porte"}});
    const Error e = test::ThrownError([&] { t.Insert(log); });
    EXPECT_NE(std::string(e.what()).find("is not the level file as extracted"), std::string::npos) << e.what();
    EXPECT_EQ(test::ReadText(level), std::string("\x01Ouvrez la porte\0\x02" "Close the gate\0", 33));
}

TEST(LevelTexts, LevelRecordReadsBackWhatWasWrittenAndRefusesTheRest) {
    lev::TLevelRecord record;
    // The ranges include the edges: an empty one, and the largest offset and length that eight and
    // four hex digits can hold.
    record.Ranges = {{0x10, 4}, {0x1F, 0}, {0xFFFFFFFF, 0xFFFF}};
    // The hashes are 64 characters long, the length of a SHA-256 in hex.
    record.File = {123, std::string(64, 'a')};
    record.LinesSha256 = std::string(64, '0');
    record.Made = {{0, std::string(64, 'f')}};
    const std::string text = lev::EncodeLevelRecord(record);
    std::string why;
    const auto back = lev::DecodeLevelRecord(text, &why);
    ASSERT_TRUE(back) << why;
    // Encoding the decoded record again compares all written fields at once.
    EXPECT_EQ(lev::EncodeLevelRecord(*back), text);
    // Read from its file through a fixed buffer: the same trailer, the
    // ranges one by one, and written back as the same text.
    TempDir dir;
    test::WriteText(dir / "r.sorvane", text);
    const std::unique_ptr<lev::TRecordFile> file = lev::TRecordFile::Open(dir / "r.sorvane", &why);
    ASSERT_TRUE(file) << why;
    // The count and the trailer are known before the first range has been read.
    EXPECT_EQ(file->RangeCount(), 3u);
    EXPECT_EQ(file->Trailer().File, record.File);
    EXPECT_EQ(file->Trailer().Made, record.Made);
    for (const logs::TTxhRange& r : record.Ranges) {
        const auto got = file->NextRange();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Offset, r.Offset);
        EXPECT_EQ(got->Length, r.Length);
    }
    // After the last range NextRange gives an empty result, which is how a caller knows where to
    // stop.
    EXPECT_FALSE(file->NextRange());
    TMemoryStream written;
    // All ranges have been read by now, yet Write puts out the complete record again; how far
    // NextRange has come does not matter to it.
    file->Write(file->Trailer(), written);
    EXPECT_EQ(std::string(written.Bytes().begin(), written.Bytes().end()), text);

    // In turn: nothing at all, another format number, no file line, an offset with a leading zero
    // before an unfinished file line, an offset above 32 bits, a hash that is too short, and a
    // line of 100000 digits. In the last one text.substr(22) skips the heading with its line end,
    // so what follows the long line is a valid record.
    for (const std::string& bad : std::vector<std::string>{"", "SORVANE LEVEL TEXTS 2\n", "SORVANE LEVEL TEXTS 1\nr 10 4\n",
                                  "SORVANE LEVEL TEXTS 1\nr 010 4\nfile 1 ", "SORVANE LEVEL TEXTS 1\nr 100000000 4\n",
                                  "SORVANE LEVEL TEXTS 1\nfile 1 abc\n",
                                  "SORVANE LEVEL TEXTS 1\nr " + std::string(100000, '1') + " 4\n" + text.substr(22)}) {
        SCOPED_TRACE(bad.substr(0, 40));
        EXPECT_FALSE(lev::DecodeLevelRecord(bad, &why));
        EXPECT_FALSE(why.empty());
        test::WriteText(dir / "bad.sorvane", bad);
        std::string whyFile;
        EXPECT_FALSE(lev::TRecordFile::Open(dir / "bad.sorvane", &whyFile));
        // The reader in memory and the one on the file must refuse for the same reason, so that a
        // message does not depend on which of them met the damage.
        EXPECT_EQ(whyFile, why);
    }
}

TEST(LevelTexts, ReExtractionOverEditedTextsAsksFirst) {
    SORVANE_SKIP_ON_WINDOWS("compares a path written with '/'");
    TextRig t;
    const std::string level = t.dir / "r.lev";
    test::WriteText(level, std::string("\x01Open the door\0\x02" "Close the gate\0", 31));
    const std::string log = t.Extract({level});
    const std::vector<std::string> extracted = t.LogLines(log);
    // Unedited: extracted again without a question.
    t.Extract({level});
    // The log still held what the extraction wrote, so replacing it loses no work.
    EXPECT_TRUE(t.rig.dialogs.earlierAsked.empty());

    SaveEdited(log, extracted, {{3, "Fermez la grille"}});
    const Bytes edited = test::ReadFile(log);
    t.Extract({level});  // the window asks; Cancel keeps everything
    ASSERT_EQ(t.rig.dialogs.earlierAsked.size(), 1u);
    EXPECT_EQ(t.rig.dialogs.earlierAsked[0], std::vector<std::string>{log});
    EXPECT_EQ(test::ReadFile(log), edited);

    // The command line refuses without --overwrite, also after the log
    // went in, and goes on with it.
    t.Insert(log);
    const std::string cli = "extract --workdir '" + t.work + "' '" + level + "'";
    test::CliOutput out = test::RunCliCaptured(cli, t.dir.Path());
    EXPECT_NE(out.status, 0);
    EXPECT_NE(out.err.find("result.log"), std::string::npos) << out.err;
    EXPECT_EQ(test::ReadFile(log), edited);
    out = test::RunCliCaptured("extract --overwrite --workdir '" + t.work + "' '" + level + "'", t.dir.Path());
    EXPECT_EQ(out.status, 0) << out.err;
    const std::vector<std::string> again = t.LogLines(log);
    // The second text keeps its offset 0x10 because the first was not edited, and its new length
    // is 16, also 0x10. Finding it shows that the level was read again and the log really
    // replaced.
    EXPECT_NE(std::find(again.begin(), again.end(), "txh 00000010 0010 Fermez la grille"), again.end());
}

// ---- the fit in the game's font ----

TEST(LevelTexts, FitCheckAgainstTheSampleFont) {
    // The sample font: blank 4 pixels, codes 33 to 191 7 pixels, 192 to 255
    // 9 pixels, control codes no glyph.
    const lev::TFontWidths font = lev::ReadFontWidths(SORVANE_SOURCE_DIR "/examples/sample.tbf");
    // Ten letters of 7 pixels and one blank of 4 make 74. In the next line the last letter is code
    // 0xE9, or 233, in the 9-pixel range, which gives 23.
    EXPECT_EQ(lev::TextWidth(font, "Hello world"), 10 * 7 + 4u);
    EXPECT_EQ(lev::TextWidth(font, "cl\xE9"), 7 + 7 + 9u);

    TempDir dir;
    // Bytes 1 to 11 hold the first text and 13 to 21 the second, which gives the offsets 00000001
    // and 0000000D in the log.
    test::WriteText(dir / "f.lev", std::string("\0Hello world\0Good bye!\0", 23));
    const Bytes fontBefore = test::ReadFile(SORVANE_SOURCE_DIR "/examples/sample.tbf");
    TStringList log;
    log.SetText("#Format: LEV\r\n#Source: f.lev\r\n"
                "txh 00000001 000B Bonjour\r\n"           // 7 x 7 = 49 <= 74: fits
                "txh 0000000D 0009 Au revoir \xE0 bient\xF4t\r\n"  // wider than 8 x 7 + 4 = 60
                "#Source: f.lev\r\ntxh 00000001 0002 Hi\tyou\r\n");
    lev::TTextCheckOptions options;
    options.Font = &font;
    // The source is a bare name, and the check has to open f.lev to measure the texts being
    // replaced.
    options.WorkDir = dir.Path();
    const lev::TTextCheckReport report = lev::CheckLogTexts(log, "t.log", options);
    const std::string name = font.FontName;
    EXPECT_EQ(report.Warnings,
              (std::vector<std::string>{
                  "t.log line 4: the new text is " + std::to_string(lev::TextWidth(font, "Au revoir \xE0 bient\xF4t")) +
                      " pixels wide, the text it replaces 60 (font " + name + ")",
                  "t.log line 6: the new text is 35 pixels wide, the text it replaces 14 (font " + name + ")",
                  "t.log line 6: the font " + name + " has no glyph for \"\t\" (0x09)"}));
    EXPECT_TRUE(report.Errors.empty());
    // The check reads the font and the level and must leave both files as they were.
    EXPECT_EQ(test::ReadFile(SORVANE_SOURCE_DIR "/examples/sample.tbf"), fontBefore);
    EXPECT_EQ(test::ReadText(dir / "f.lev"), std::string("\0Hello world\0Good bye!\0", 23));
}

}  // namespace
}  // namespace sorvane

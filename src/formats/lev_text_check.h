// Checks of the txh texts of a log before they go into level files: texts an
// editor saved as UTF-8, their conversion to the game's Windows-1252 bytes,
// and whether a translation is wider than the text it replaces in the game's
// font. Library functions that return report lines; the level files and the
// font are only read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class TStringList;
class TLogText;
class TLineMarks;

namespace lev {

// ---- encoding ----

// True when `text` is valid UTF-8 and holds at least one character of two or
// more bytes: an editor most likely saved it as UTF-8. Pure ASCII is not.
bool IsMultiByteUtf8(std::string_view text);

// The UTF-8 `text` as Windows-1252 bytes. Nothing is returned when a
// character has no Windows-1252 byte or the text is not UTF-8; *problem then
// names the character ("\"中\" (U+4E2D) has no Windows-1252 byte") or the
// byte and its place.
std::optional<std::string> Utf8ToWindows1252(std::string_view text, std::string* problem);

// One Windows-1252 byte as UTF-8, for messages.
std::string DisplayOf1252(std::uint8_t byte);

// ---- fit in the font ----

struct TFontWidths {
    std::string FontName;
    std::array<std::uint16_t, 256> CellWidth{};  // 0: the font has no glyph
};
// The cell widths of the font file at path (read only).
TFontWidths ReadFontWidths(const std::string& path);
// The width in pixels of `text` (Windows-1252 bytes): the sum of its cells.
std::uint64_t TextWidth(const TFontWidths& font, std::string_view text);

// ---- a whole log ----

struct TTextCheckOptions {
    bool TextsAreUtf8 = false;        // convert texts before measuring; refuse what cannot be converted
    bool TextsAreWindows1252 = false;  // texts converted already (a translation): no UTF-8 guess
    const TFontWidths* Font = nullptr;  // nullptr: no fit check
    std::string WorkDir;              // relative "#Source:" paths are taken from here
    // The log's path: when the record of an extraction lies beside it, old
    // texts are measured in the copy of the level file as extracted.
    std::string RecordLogPath;
    // The width a text may take: per line (0: none given), else for every
    // text, else (0) the width of the text it replaces.
    std::uint64_t MaxWidth = 0;
    // Per log line: its name ("" for the default "<log> line N") and width.
    const TLineMarks* LineMarks = nullptr;
};

struct TTextCheckReport {
    std::vector<std::string> Warnings;  // texts that look UTF-8, texts too wide, glyphs missing
    std::vector<std::string> Errors;    // texts that cannot be converted (with TextsAreUtf8)
};

// Goes through the txh lines of the "LEV" blocks of `log` (named `logName`
// in the lines) as an insertion would meet them. Each line names the log
// line. A level file that cannot be read, or a txh line that insertion would
// refuse, is left to insertion to report. Of each kind the first 100 lines
// are given, then one that counts the rest.
// The log is read forward, once.
TTextCheckReport CheckLogTexts(TLogText& log, const std::string& logName, const TTextCheckOptions& options);
// The same for lines held in memory.
TTextCheckReport CheckLogTexts(const TStringList& log, const std::string& logName, const TTextCheckOptions& options);

}  // namespace lev
}  // namespace sorvane

/*
 * Walks a log forward once and, for the run of txh lines after a source line in a LEV block,
 * gathers warnings and errors without changing anything. Each text goes through the encoding step
 * first, as conversion or as a guess at UTF-8, because the measuring after it counts one font cell
 * per Windows-1252 byte. The fit check then compares the new text with a given limit or with the
 * old bytes read from the level file. That file is opened per source line, and ranges have to
 * ascend within it to be measured. Report lists are trimmed while the log is read, so memory stays
 * bounded for very long logs.
 */
#include "formats/lev_text_check.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "formats/lev.h"
#include "formats/lev_record.h"
#include "formats/log_reader.h"
#include "formats/tbf_reader.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/log_text.h"
#include "platform/path.h"
#include "platform/stream.h"
#include "platform/text_format.h"
#include "platform/textfile.h"

namespace sorvane::lev {
namespace {

// Only 0x80 to 0x9F differ between Windows-1252 and Latin-1, so other code points up to U+00FF are
// their own byte and the rest are looked up by trying those 32 bytes. U+20AC, for example, comes
// back as 0x80.
std::optional<std::uint8_t> ByteOf(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<std::uint8_t>(cp);
    for (unsigned b = 0x80; b <= 0x9F; ++b)
        if (path::CodePointOf1252(static_cast<unsigned char>(b)) == cp) return static_cast<std::uint8_t>(b);
    return std::nullopt;
}

// Decodes the character at text[at] (strict: no overlong forms, no
// surrogates, nothing above U+10FFFF). Sets *size to its byte count; nothing
// when the bytes there are no UTF-8 character.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t at, std::size_t* size) {
    // The caller must pass a position inside the text, since this byte is read unchecked. On
    // failure *size is left as it was, so it may be used only after a result.
    const auto b0 = static_cast<std::uint8_t>(text[at]);
    std::size_t n;
    char32_t cp, min;
    if (b0 < 0x80) { *size = 1; return b0; }
    if ((b0 & 0xE0) == 0xC0) { n = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { n = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { n = 4; cp = b0 & 0x07; min = 0x10000; }
    else return std::nullopt;
    // Checked before the following bytes are read: a character cut off by the end of the text is
    // refused, not read past.
    if (text.size() - at < n) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<std::uint8_t>(text[at + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        // Each following byte adds six bits. E4 B8 AD starts as 0x4, becomes 0x138 and ends as
        // 0x4E2D.
        cp = (cp << 6) | (b & 0x3F);
    }
    // min is the smallest value that needs n bytes, which is how overlong forms are caught: C0 80
    // gives 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    *size = n;
    return cp;
}

std::string CodePointName(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

std::string ByteName(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

// index counts from 0, the printed line number from 1.
std::string Where(const std::string& logName, std::int64_t index) {
    return logName + " line " + Num(static_cast<std::uint64_t>(index + 1)) + ": ";
}

// The level file a "#Source:" value names, open for reading; nullptr when it
// cannot be read (insertion reports that).
std::unique_ptr<TFileStream> OpenLevel(const std::string& source, const std::string& workDir) {
    // An empty workDir leaves a relative path as it stands; the caller uses this for the extracted
    // copy, whose folder it has already put in front.
    const std::string path = path::IsAbsolute(source) || workDir.empty() ? source : fs::Join(workDir, source);
    try {
        return std::make_unique<TFileStream>(path, TFileStream::Mode::Read);
    } catch (const Error&) {
        return nullptr;
    }
}

// The width of `length` bytes of the level file at `offset`, read through a
// fixed buffer.
std::uint64_t OldTextWidth(TFileStream& level, std::uint64_t offset, std::uint64_t length, const TFontWidths& font) {
    // Widths are summed byte by byte, so cutting the old text into 4096-byte pieces gives the same
    // total as measuring it whole. The caller has already checked that the range ends within the
    // file.
    char buffer[4096];
    std::uint64_t width = 0;
    level.Seek(offset);
    while (length > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof buffer));
        level.Read(buffer, n);
        width += TextWidth(font, std::string_view(buffer, n));
        length -= n;
    }
    return width;
}

void CheckFit(const std::string& where, std::string_view text, TFileStream& level, const logs::TTxhRange& range,
              const TFontWidths& font, std::uint64_t maxWidth, TTextCheckReport& report) {
    const std::uint64_t newWidth = TextWidth(font, text);
    // With a limit given, the old text plays no part and the level file is not read. Equal width
    // passes in both cases.
    if (maxWidth != 0) {
        if (newWidth > maxWidth)
            report.Warnings.push_back(where + "the new text is " + Num(newWidth) + " pixels wide, it may take " +
                                      Num(maxWidth) + " (font " + font.FontName + ")");
    } else {
        const std::uint64_t oldWidth = OldTextWidth(level, range.Offset, range.Length, font);
        if (newWidth > oldWidth)
            report.Warnings.push_back(where + "the new text is " + Num(newWidth) + " pixels wide, the text it replaces " +
                                      Num(oldWidth) + " (font " + font.FontName + ")");
    }
    // A byte without a glyph adds 0 to the width, so it could never show up as too wide and is
    // reported separately. Each such byte is named once per text, however often it occurs.
    std::array<bool, 256> named{};
    for (const char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        if (font.CellWidth[b] != 0 || named[b]) continue;
        named[b] = true;
        report.Warnings.push_back(where + "the font " + font.FontName + " has no glyph for \"" + DisplayOf1252(b) +
                                  "\" (" + ByteName(b) + ")");
    }
}

// A log of millions of lines could give millions of report lines: the first
// kNamed of each kind are kept, the rest counted.
constexpr std::size_t kNamed = 100;

// May be called repeatedly: every call adds just what it cuts off. With 103 lines held, 3 go to
// the count and 100 stay.
void Bound(std::vector<std::string>& lines, std::uint64_t& more) {
    if (lines.size() <= kNamed) return;
    more += lines.size() - kNamed;
    lines.resize(kNamed);
}

}  // namespace

bool IsMultiByteUtf8(std::string_view text) {
    // Most texts are plain ASCII: no character there takes two bytes.
    if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return false;
    // The scan can't stop at the first long character, as one bad byte later makes the whole text
    // not UTF-8. "caf" plus C3 A9 gives true; "caf" plus E9, the Windows-1252 form, gives false
    // because two following bytes are missing.
    bool multi = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t size = 0;
        if (!DecodeUtf8(text, at, &size)) return false;
        multi = multi || size > 1;
        at += size;
    }
    return multi;
}

std::optional<std::string> Utf8ToWindows1252(std::string_view text, std::string* problem) {
    std::string out;
    out.reserve(text.size());
    // Every character the code page lacks is named, each once, so that one
    // round of fixing is enough.
    std::vector<char32_t> missing;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t size = 0;
        const std::optional<char32_t> cp = DecodeUtf8(text, at, &size);
        // A malformed byte ends the conversion at once, even when characters without a byte were
        // already collected; its position is counted in bytes from 1.
        if (!cp) {
            if (problem)
                *problem = "byte " + ByteName(static_cast<std::uint8_t>(text[at])) + " at text position " +
                           Num(at + 1) + " is not UTF-8";
            return std::nullopt;
        }
        at += size;
        const std::optional<std::uint8_t> byte = ByteOf(*cp);
        if (byte) {
            out += static_cast<char>(*byte);
        } else if (std::find(missing.begin(), missing.end(), *cp) == missing.end()) {
            missing.push_back(*cp);
        }
    }
    if (missing.empty()) return out;
    if (problem) {
        std::string named;
        for (std::size_t k = 0; k < missing.size(); ++k) {
            std::string shown;
            path::AppendUtf8(shown, missing[k]);
            // Three names are joined as "a, b and c", two as "a and b".
            named += (k == 0 ? "" : k + 1 == missing.size() ? " and " : ", ");
            named += "\"" + shown + "\" (" + CodePointName(missing[k]) + ")";
        }
        *problem = named + (missing.size() == 1 ? " has" : " have") + " no Windows-1252 byte";
    }
    return std::nullopt;
}

std::string DisplayOf1252(std::uint8_t byte) {
    std::string out;
    path::AppendUtf8(out, path::CodePointOf1252(byte));
    return out;
}

TFontWidths ReadFontWidths(const std::string& path) {
    TFileStream file(path, TFileStream::Mode::Read);
    const tbf::TFontLayout layout = tbf::ReadFontLayout(file, fs::FileNamePart(path));
    TFontWidths font;
    font.FontName = layout.FontName;
    // CellWidth has 256 entries, so kGlyphCount must not exceed that; entries not filled here stay
    // 0, which means no glyph.
    for (std::size_t c = 0; c < tbf::kGlyphCount; ++c) font.CellWidth[c] = layout.Glyphs[c].CellWidth;
    return font;
}

std::uint64_t TextWidth(const TFontWidths& font, std::string_view text) {
    std::uint64_t width = 0;
    // The cast matters where char is signed: 0xE9 would otherwise become a negative index.
    for (const char c : text) width += font.CellWidth[static_cast<std::uint8_t>(c)];
    return width;
}

TTextCheckReport CheckLogTexts(TLogText& log, const std::string& logName, const TTextCheckOptions& options) {
    TTextCheckReport report;
    // A log saved with the UTF-8 mark holds UTF-8, whatever the run was told.
    const bool utf8 = !options.TextsAreWindows1252 && (options.TextsAreUtf8 || log.StartsWithUtf8Mark());
    bool level = false;  // the format in force is "LEV"
    // Read forward: the line after a run of txh lines is looked at again as
    // a line of its own.
    std::string held, txh;
    bool holding = log.Next(held);
    std::uint64_t moreWarnings = 0, moreErrors = 0;
    for (std::int64_t i = 0; holding; ++i) {
        const std::string current = std::move(held);
        holding = log.Next(held);
        const logs::TLogLine line = logs::ClassifyLine(current);
        // Stays in force until the next format line, so one LEV line covers several source lines.
        if (line.Keyword == logs::TKeyword::Format) level = logs::FormatName(line.Value) == kLevFormat.FormatName;
        if (line.Keyword != logs::TKeyword::Source || !level) continue;

        std::unique_ptr<TFileStream> file;
        // Without a font no level file is opened, and the encoding checks still run.
        if (options.Font) {
            // Offsets of a log with a record are those of the level file as
            // extracted, kept beside it; the file in place may hold a translation.
            const std::string name = fs::FileNamePart(std::string(line.Value));
            const std::string folder = fs::FolderPart(options.RecordLogPath);
            if (!options.RecordLogPath.empty() && fs::Exists(folder + RecordName(name)))
                file = OpenLevel(folder + PristineName(name), {});
            else
                file = OpenLevel(std::string(line.Value), options.WorkDir);
        }
        std::uint64_t previousEnd = 0;
        // held is always line i + 1. With the source line at i = 4 and txh lines at 5 and 6, the
        // loop leaves i at 6 and the outer step makes it 7, the index of the line now in held.
        for (; holding && logs::IsTxhLine(held); ++i, holding = log.Next(held)) {
            Bound(report.Warnings, moreWarnings);
            Bound(report.Errors, moreErrors);
            // held's content is spent from here on; the loop step refills it, also after a
            // continue.
            txh.swap(held);
            const auto at = static_cast<std::size_t>(i + 1);
            const std::string name = options.LineMarks ? options.LineMarks->Name(at) : std::string();
            const std::string where = !name.empty() ? name + ": " : Where(logName, i + 1);
            std::uint64_t maxWidth = options.MaxWidth;
            // A width of 0 for the line means none was given and keeps the general limit.
            if (options.LineMarks && options.LineMarks->MaxWidth(at) != 0) maxWidth = options.LineMarks->MaxWidth(at);
            std::string text(logs::TxhText(txh));
            if (utf8) {
                std::string problem;
                std::optional<std::string> converted = Utf8ToWindows1252(text, &problem);
                if (!converted) {
                    report.Errors.push_back(where + problem);
                    continue;
                }
                // From here text holds the bytes that would go into the game, so the width is not
                // counted per UTF-8 byte.
                text = std::move(*converted);
            } else if (!options.TextsAreWindows1252 && IsMultiByteUtf8(text)) {
                // Only a warning: the text is still measured below, as the bytes it has now.
                report.Warnings.push_back(where + "the text looks like UTF-8 (\"" + text +
                                          "\"); it would go into the game as these bytes. Insert it with the text "
                                          "encoding UTF-8, or save the log as Windows-1252.");
            }
            const std::optional<logs::TTxhRange> range = logs::ParseTxhRange(txh, nullptr);
            if (!file || !range) continue;
            // Added in 64 bits, so that an offset near the 32-bit limit does not wrap round.
            const std::uint64_t end = std::uint64_t{range->Offset} + range->Length;
            // Lines insertion refuses are left to it.
            if (range->Offset < previousEnd || end > file->Size()) continue;
            previousEnd = end;
            CheckFit(where, text, *file, *range, *options.Font, maxWidth, report);
        }
    }
    // The last txh line added its messages after the trim in the loop, so the lists are cut once
    // more before the counting lines are appended.
    Bound(report.Warnings, moreWarnings);
    Bound(report.Errors, moreErrors);
    if (moreWarnings > 0) report.Warnings.push_back("... and " + Num(moreWarnings) + " more warnings of " + logName);
    if (moreErrors > 0)
        report.Errors.push_back("... and " + Num(moreErrors) + " more line" + (moreErrors == 1 ? "" : "s") + " of " +
                                logName + " whose texts cannot be converted");
    return report;
}

TTextCheckReport CheckLogTexts(const TStringList& log, const std::string& logName, const TTextCheckOptions& options) {
    // The other overload detects UTF-8 by the mark at the start of its text, so a list that had
    // one gets it put in front here.
    const std::unique_ptr<TLogText> text =
        TLogText::OfText((log.StartsWithUtf8Mark() ? "\xEF\xBB\xBF" : "") + log.Text(), logName);
    return CheckLogTexts(*text, logName, options);
}

}  // namespace sorvane::lev

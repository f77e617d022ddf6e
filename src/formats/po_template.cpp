/*
 * Writes the template entry by entry and holds the rules that name an entry's context. The
 * constructor starts a replacement file with the header and copies the entries of the run's
 * earlier level files out of the template already in the folder. Add then appends an entry for a
 * listed text unless the no-text list holds it, and Commit puts the finished file in place. The
 * counter seen_ numbers repeats of a text, which ContextOf turns into the context.
 */
#include "formats/po_template.h"

#include <algorithm>
#include <cstdio>

#include "formats/lev_text_check.h"
#include "formats/po_file.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane::po {
namespace {

// Plain ASCII counts as UTF-8 too, an empty text included.
bool IsUtf8(std::string_view text) {
    return lev::IsMultiByteUtf8(text) ||
           std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Calls onLine for each line of the file at path (without its "\n"),
// reading through a fixed buffer; nothing when there is no file.
template <typename TOnLine>
void ForEachLine(const std::string& path, TOnLine onLine) {
    if (!fs::Exists(path)) return;
    TFileStream file(path, TFileStream::Mode::Read);
    std::vector<char> buffer(std::size_t{1} << 20);
    std::string line;
    while (file.Position() < file.Size()) {
        const std::size_t got = file.ReadSome(buffer.data(), buffer.size());
        if (got == 0) break;
        // The line is kept across reads, so one split between two buffers is put together again.
        for (std::size_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                // A line longer than any entry's is no line of ours; it is cut.
                if (line.size() < (std::size_t{1} << 20)) line += buffer[i];
                continue;
            }
            // A CRLF file gives the same lines as one with "\n" alone; its blank lines come out
            // empty, which TakeOver needs to find the end of an entry.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            onLine(line);
            line.clear();
        }
    }
    if (!line.empty()) onLine(line);
}

}  // namespace

std::string Escaped(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 8);
    for (const char c : utf8) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

std::string Utf8Of1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
        else
            out += lev::DisplayOf1252(static_cast<std::uint8_t>(c));
    }
    return out;
}

std::string ContextName(const std::string& levelName) { return IsUtf8(levelName) ? levelName : Utf8Of1252(levelName); }

std::string ContextOf(const std::string& contextName, std::uint32_t occurrence) {
    return occurrence <= 1 ? contextName : contextName + "#" + Num(occurrence);
}

// Undoes ContextOf: for "Town.lev", the context "Town.lev#12" gives 12, while "Town.lev#",
// "Town.lev#02" and "Town.lev#x" give 0.
std::uint32_t OccurrenceIn(const std::string& context, const std::string& contextName) {
    if (context == contextName) return 1;
    // The size test leaves at least one character after the "#", so digits[0] below exists.
    if (context.size() <= contextName.size() + 1 || !context.starts_with(contextName) ||
        context[contextName.size()] != '#')
        return 0;
    const std::string digits = context.substr(contextName.size() + 1);
    // Nine digits make 999999999 at most, which fits 32 bits, and with digits alone stoul has
    // nothing to throw about.
    if (digits.size() > 9 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<std::uint32_t>(std::stoul(digits));
}

std::string NoTextKey(const std::string& contextName, const std::string& textUtf8) {
    return contextName + "\t" + textUtf8;
}

// Lines are kept whole, not split at the tab, so that a key from NoTextKey can be looked up as it
// is. A missing file gives an empty list.
TNoTextList ReadNoTextList(const std::string& path) {
    TNoTextList list;
    ForEachLine(path, [&](const std::string& line) {
        if (line.find('\t') != std::string::npos) list.insert(line);
    });
    return list;
}

TTemplateWriter::TTemplateWriter(const std::string& workDir, const std::vector<std::string>& earlierLevels,
                                 const std::string& levelName, const lev::TFontWidths* font, std::uint64_t maxWidth,
                                 const TOpenFolder* workFolder)
    : contextName_(ContextName(levelName)), font_(font), maxWidth_(maxWidth) {
    const std::string path = fs::Join(workDir, kTemplateName);
    noText_ = ReadNoTextList(fs::Join(workDir, kNoTextName));
    // Made in the held working folder when there is one, never by walking its path again.
    file_ = workFolder ? std::make_unique<TReplacementFile>(*workFolder, std::string(kTemplateName), path)
                       : std::make_unique<TReplacementFile>(path, TReplacementFile::Kind::Output);
    std::string header =
        "# The texts of level files, for translation: make a PO file of it (Poedit: File > New from POT/PO File),\n"
        "# translate, and give the PO file to sorvane-cli check and insert, or to the window's job list.\n"
        "# An entry marked with the comment \"no-text\" is left out of later templates.\n"
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Project-Id-Version: game texts\\n\"\n"
        "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
        "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
        "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
        "\"Language: \\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n"
        "\"MIME-Version: 1.0\\n\"\n";
    // The header declares UTF-8, so a folder name in other bytes is left out rather than written
    // against it.
    if (IsUtf8(workDir)) header += "\"" + std::string(kFolderField) + ": " + Escaped(workDir) + "\\n\"\n";
    header += "\n";
    file_->Stream().Write(header);
    // The template at path is still the old one here, as nothing is put in place before Commit, so
    // it can be read while the new file is being written.
    TakeOver(path, earlierLevels);
}

// Defaulted here and not in the header, where TReplacementFile is only declared and unique_ptr
// could not delete it.
TTemplateWriter::~TTemplateWriter() = default;

// The entries of the level files listed earlier in this run, from the
// template they wrote; entries of any other file belong to an earlier run.
void TTemplateWriter::TakeOver(const std::string& oldPath, const std::vector<std::string>& earlierLevels) {
    if (earlierLevels.empty()) return;
    std::vector<std::string> starts;
    for (const std::string& level : earlierLevels) {
        // Two starts for a level file: the closing quote fits its first listings, the "#" its
        // later ones. Without the quote, "Town.lev" would also take the entries of "Town.lev2".
        starts.push_back("msgctxt \"" + Escaped(ContextName(level)) + "\"");
        starts.push_back("msgctxt \"" + Escaped(ContextName(level)) + "#");
    }
    std::string paragraph;
    bool keep = false;
    ForEachLine(oldPath, [&](const std::string& line) {
        // A blank line ends an entry, and only now is it written or dropped. The old header has no
        // msgctxt line, so it is not copied behind the new one.
        if (line.empty()) {
            if (keep) file_->Stream().Write(paragraph + "\n");
            paragraph.clear();
            keep = false;
            return;
        }
        // An entry's comments stand before its msgctxt line, so its lines are held until that line
        // tells whether they stay.
        paragraph += line + "\n";
        if (line.starts_with("msgctxt "))
            keep = std::any_of(starts.begin(), starts.end(), [&](const std::string& s) { return line.starts_with(s); });
    });
    // The last entry may end with the file, without a blank line after it.
    if (keep) file_->Stream().Write(paragraph + "\n");
}

void TTemplateWriter::Add(std::uint64_t offset, std::string_view bytes) {
    const std::string text = Utf8Of1252(bytes);
    // Counted before the noise list is asked, so that contexts do not
    // depend on it.
    const std::uint32_t occurrence = seen_.Add(text);
    // The key has the plain context name, without "#2", so a marked text is left out at each of
    // its listings in this level file.
    if (!noText_.empty() && noText_.count(NoTextKey(contextName_, text))) {
        ++leftOut_;
        return;
    }
    // Made by appending: hundreds of thousands of entries are written.
    entry_.clear();
    if (font_) {
        // Measured on the bytes as listed, not on their UTF-8 form. With no maximum given the
        // text's own width is the limit: a text 74 wide gets max-width 74, or 90 when the maximum
        // is 90.
        const std::uint64_t width = lev::TextWidth(*font_, bytes);
        entry_ += "#. width: ";
        AppendNum(entry_, width);
        entry_ += "\n#. max-width: ";
        AppendNum(entry_, maxWidth_ != 0 ? maxWidth_ : width);
        entry_ += '\n';
    } else if (maxWidth_ != 0) {
        entry_ += "#. max-width: ";
        AppendNum(entry_, maxWidth_);
        entry_ += '\n';
    }
    // "0x", at most 16 digits and the closing zero take 19 bytes, so the number is not cut.
    char hex[24];
    const int hexLength = std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(offset));
    const std::string_view at(hex, static_cast<std::size_t>(hexLength));
    entry_ += "#. offset: ";
    entry_ += at;
    entry_ += '\n';
    // The same place as a reference: spreadsheet round trips (po2csv, then
    // csv2po with the template) find the entry by it. A name with a blank
    // would read as two references.
    if (contextName_.find_first_of(" \t") == std::string::npos) {
        entry_ += "#: ";
        entry_ += contextName_;
        entry_ += ':';
        entry_ += at;
        entry_ += '\n';
    }
    entry_ += "msgctxt \"";
    if (occurrence <= 1) {
        if (context_.empty()) context_ = Escaped(contextName_);
        entry_ += context_;
    } else {
        entry_ += Escaped(ContextOf(contextName_, occurrence));
    }
    entry_ += "\"\nmsgid \"";
    // The same escaping as Escaped, done in place to spare a string for each text; a change to one
    // must be made in the other.
    for (const char c : text) {
        if (c == '\\' || c == '"') entry_ += '\\';
        entry_ += c;
    }
    // The blank line at the end is where TakeOver parts the entries when the run's next level file
    // is extracted.
    entry_ += "\"\nmsgstr \"\"\n\n";
    file_->Stream().Write(entry_);
}

void TTemplateWriter::Commit() { file_->Commit(); }

}  // namespace sorvane::po

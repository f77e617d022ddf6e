// The gettext template a level extraction writes beside result.log,
// "texts.pot": one entry per listed text, for Poedit, Weblate, Lokalize or a
// spreadsheet (po2csv), translated into a PO file that check and insert take
// like a log (po_log.h).
//
//   #. width: 74                   the text's width in the game's font (with a font)
//   #. max-width: 74               the width its translation may take (with a
//                                  font: that width, or the extraction's --max-width)
//   #. offset: 0x40                where it is in the level file as extracted
//   #: Town.lev:0x40               the same, as a reference (spreadsheet tools
//                                  match entries by it)
//   msgctxt "Town.lev"             the level file's name; "Town.lev#2" for the
//                                  second time the same text is listed in it, ...
//   msgid "Welcome to the village."
//   msgstr ""
//
// An entry is known by its context and msgid, not by its offset: so the
// contexts stay the same across inserts, and msgmerge carries a translation
// over to the template of a new game version wherever the text is unchanged,
// though it moved.
//
// Texts that a translation marked as no text (po_file.h) are listed in
// "texts.notext" beside it, "<level file name> TAB <text in UTF-8>" a line,
// and stay out of the templates written later in that folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/text_counter.h"

namespace sorvane {

class TOpenFolder;

class TReplacementFile;

namespace lev {
struct TFontWidths;
}

namespace po {

inline constexpr const char* kTemplateName = "texts.pot";
inline constexpr const char* kNoTextName = "texts.notext";

// A PO string's body: backslashes and double quotes escaped.
std::string Escaped(std::string_view utf8);
// Windows-1252 bytes as UTF-8.
std::string Utf8Of1252(std::string_view bytes);
// A level file's name as the contexts show it: as it is when it is UTF-8,
// else read as Windows-1252.
std::string ContextName(const std::string& levelName);
// "Town.lev" for a text's first listing in the file, "Town.lev#2" for its
// second, ...
std::string ContextOf(const std::string& contextName, std::uint32_t occurrence);
// The occurrence a context names when it is the context name's (0 when not).
std::uint32_t OccurrenceIn(const std::string& context, const std::string& contextName);

// The texts marked as no text: "<context name>\t<text>" each.
using TNoTextList = std::unordered_set<std::string>;
TNoTextList ReadNoTextList(const std::string& path);
std::string NoTextKey(const std::string& contextName, const std::string& textUtf8);

// texts.pot as one level extraction writes it: the entries of the level
// files listed earlier in the same run are taken over from the template in
// the folder, then this file's entries are added as they are listed. Put
// in place by Commit only.
class TTemplateWriter {
public:
    TTemplateWriter(const std::string& workDir, const std::vector<std::string>& earlierLevels,
                    const std::string& levelName, const lev::TFontWidths* font, std::uint64_t maxWidth,
                    const TOpenFolder* workFolder = nullptr);
    ~TTemplateWriter();
    // A text (Windows-1252 bytes) listed at offset.
    void Add(std::uint64_t offset, std::string_view bytes);
    void Commit();
    std::uint64_t LeftOut() const { return leftOut_; }

private:
    void TakeOver(const std::string& oldPath, const std::vector<std::string>& earlierLevels);

    std::unique_ptr<TReplacementFile> file_;
    std::string contextName_;
    const lev::TFontWidths* font_;
    std::uint64_t maxWidth_;
    TNoTextList noText_;
    std::uint64_t leftOut_ = 0;
    std::string entry_;
    std::string context_;  // contextName_ escaped, for its first listings
    TTextCounter seen_;    // listings of each text so far
};

}  // namespace po
}  // namespace sorvane

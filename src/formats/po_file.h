// Reading a gettext PO file (a translation of texts.pot) with gettext's own
// library, so that whatever Poedit, Weblate or Lokalize write is read as
// gettext reads it. Only reads; what the entries mean is po_log.h's.
//
// Per entry, besides msgctxt, msgid and msgstr:
//   - "#, fuzzy": the translation is not used;
//   - a comment line "no-text" (translator "# no-text" or extracted
//     "#. no-text"): the entry is no text of the game; it is not used and
//     stays out of later templates;
//   - a comment line "max-width: N": the width in pixels the text may take
//     (a translator's comment wins over an extracted one);
//   - "#~" obsolete entries are passed over; plural entries are kept so that
//     they can be refused by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane::po {

struct TEntry {
    std::string Context, Source, Translation;  // UTF-8
    bool Fuzzy = false;
    bool Plural = false;
    bool NoText = false;
    std::uint64_t MaxWidth = 0;  // 0: none given
};

struct TPoFile {
    std::vector<TEntry> Entries;  // in the file's order, header and obsolete entries left out
    std::string Folder;           // the header's X-Sorvane-Folder ("" when none)
};

// The header field naming the working folder a template was written for.
inline constexpr const char* kFolderField = "X-Sorvane-Folder";

// Whether this build can read PO files (gettext's library was found).
bool CanReadPo();

// Reads the PO file at path. A file that is not well-formed PO, or not
// UTF-8, raises an error naming the file and the line of each problem;
// without gettext's library every file is refused with a plain message.
TPoFile ReadPoFile(const std::string& path);

// The "max-width: N" and "no-text" lines of a comment (translator or
// extracted), as ReadPoFile reads them.
void ReadCommentMarks(const std::string& comments, std::uint64_t* maxWidth, bool* noText);

}  // namespace sorvane::po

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

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The bytes of PO text gettext's library is given at a time (po_chunks.h).
inline constexpr std::size_t kPoPieceBytes = 512 * 1024;

// ReadPoFile in bounded memory: the file is read forward in pieces of whole
// entries, each given to gettext's library with the file's header entry in
// front, so the library holds one piece at a time. header(folder) is called
// once, before the first entry; entry(e) for each entry in the file's order.
// Problems name the lines of the file itself; the error is raised once the
// whole file was read, after entries before the first problem were given.
// A message defined twice in different pieces is not a problem here (the
// reader of the entries sees it).
void ReadPoEntries(const std::string& path, const std::function<void(const std::string& folder)>& header,
                   const std::function<void(TEntry& e)>& entry, std::size_t pieceBytes = kPoPieceBytes);

// The "max-width: N" and "no-text" lines of a comment (translator or
// extracted), as ReadPoFile reads them.
void ReadCommentMarks(const std::string& comments, std::uint64_t* maxWidth, bool* noText);

}  // namespace sorvane::po

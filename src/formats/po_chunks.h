// A PO file cut, as it is read forward through a fixed buffer, into pieces of
// whole entries, so that gettext's library (which reads a whole file into
// memory) can be given one piece at a time.
//
// A piece ends only where an entry starts: at a line whose first token is
// a comment, "msgctxt" or "msgid", after the "msgstr" of the previous entry
// with no such token between. Lines are read as gettext's lexer reads them:
// a backslash before a line end joins the next line on, strings and
// comments are passed over, so a keyword inside a string or a message begun
// in the middle of a line is not taken for a start. Obsolete "#~" lines count
// as comments, so obsolete entries stay with the entry that follows them.
// Everything else stays in the piece it is in, so the library sees every
// line where it would see it in the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace sorvane {

class TStream;

namespace po {

// Calls piece(text, firstLine) for consecutive pieces of the stream's bytes
// from its position to its end, firstLine being the 1-based line number of
// the piece's first line. The first piece is the first entry alone (the
// header, when the file has one); later pieces hold whole entries up to about
// pieceBytes (more when one entry is longer). Joined, the pieces are the
// bytes read.
void SplitPoEntries(TStream& in, std::size_t pieceBytes,
                    const std::function<void(std::string_view text, std::uint64_t firstLine)>& piece);

}  // namespace po
}  // namespace sorvane

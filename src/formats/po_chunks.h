// A PO file cut, as it is read forward through a fixed buffer, into pieces of
// whole entries, so that gettext's library (which reads a whole file into
// memory) can be given one piece at a time.
//
// A piece ends only where an entry starts: at the first comment or keyword
// line ("#...", "msgctxt", "msgid") after the msgstr lines of the previous
// entry. Obsolete "#~" lines count as comments, so obsolete entries stay with
// the entry that follows them. A line after one ending in a backslash (a
// string continued there) never starts an entry. Anything else
// (continuation strings, blank lines, lines gettext will refuse) stays in the
// piece it is in, so the library sees every line where it would see it in
// the whole file.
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

// A translated PO file (of texts.pot, po_template.h) replayed like the
// result.log of its extraction: its translations become the txh lines of
// the level files it names, put into the files as extracted (lev.h), so that
// a PO file and a log with the same texts give the same bytes.
//
// The working folder is the PO file's own when it holds the extraction's
// result.log, else the one its X-Sorvane-Folder header names. Every entry
// must name a text listed by that extraction, with that text as msgid. An
// empty, fuzzy or "no-text" translation keeps the original text; plural
// entries are refused. Once inserted, the texts the file leaves out or
// marks "no-text" are kept in texts.notext, out of later templates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/format.h"

namespace sorvane {

// Receives the lines of the log a PO file stands for, one by one, in order.
class TLogLineSink {
public:
    virtual ~TLogLineSink() = default;
    // How many lines follow, told once before the first (a list can make
    // room), and the result.log of the extraction they are for (a file can
    // be made beside it).
    virtual void Expect(std::size_t lines, const std::string& logPath) {
        static_cast<void>(lines);
        static_cast<void>(logPath);
    }
    virtual void Line(std::string_view line) = 0;
};

// Reads the PO file and gives the lines of its log to sink ("#Format: LEV",
// per level file "#Source: ..." and its txh lines in ascending offset order,
// then ""); the rest of log (notes, per-line marks, what follows an insert)
// is filled in. The file is read in bounded memory: its entries are matched
// by a compact index of the listed texts and their lines wait in a nameless
// temporary file until all are known. A refused file gives no line.
void ConvertPo(const std::string& path, TLogLineSink& sink, TReplayLog& log);

// ConvertPo into log.Text: the lines go to a nameless temporary file beside
// result.log, read forward by the replay like a log.
void ReadPoAsLog(const std::string& path, TReplayLog& log);

// The PO file's registration.
extern const TFormat kPoFormat;

}  // namespace sorvane

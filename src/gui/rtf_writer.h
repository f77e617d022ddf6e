// The results pane saved as a Rich Text Format document.
#pragma once

#include <string>

#include <QStringList>

namespace sorvane::gui {

// A complete RTF document with one paragraph per line, in order. Backslashes
// and braces are escaped; characters of the Windows-1252 code page above 127
// are written as \'hh, all others as \uN with '?' for readers without
// Unicode. The document itself is plain 7-bit ASCII.
std::string RtfDocument(const QStringList& lines);

}  // namespace sorvane::gui

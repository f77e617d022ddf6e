// A small Rich Text Format reader for the tests: the text of a document's
// paragraphs, written apart from the window's writer so that it checks it.
#pragma once

#include <string>

#include <QStringList>

namespace sorvane::test {

// The paragraphs of the document, as its body text read in the
// Windows-1252 code page. Raises std::runtime_error on malformed input.
QStringList RtfParagraphs(const std::string& rtf);

}  // namespace sorvane::test

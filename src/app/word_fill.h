// Words filled into lines of a usage text, shared by the window's and the
// command-line tool's help.
#pragma once

#include <cstddef>
#include <string>

namespace sorvane {

// The words of text (split at spaces) in lines of at most `width`
// characters (a longer word stands alone): the first line starts with
// `first`, the others with `indent`. Ends with a newline.
std::string FillWords(const std::string& text, std::size_t width, const std::string& first, const std::string& indent);

}  // namespace sorvane

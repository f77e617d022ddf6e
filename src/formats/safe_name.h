// Names read from game files become file names in the working directory; this
// keeps each of them one plain name inside its folder.
#pragma once

#include <string>
#include <string_view>

namespace sorvane {

// The name with separators ('/', '\\'), drive colons and control characters
// turned into '_', so it can neither name a folder nor reach outside one. The
// caller puts text in front of it or maps leading dots itself where a bare
// "." or ".." could result.
std::string SafeFileName(std::string_view name);

}  // namespace sorvane

// Packages (.tbv): extraction of every member into the working directory and
// the rebuild of a package from the extracted (and edited) member files. The
// format itself is read by tbv_reader.h and written by tbv_writer.h.
#pragma once

#include <string>
#include <vector>

namespace sorvane {

class TRunContext;

namespace tbv {
// The extension folder of a member name: the text after its last dot,
// upper-cased in the game's code page; "" when the name has none.
std::string MemberExtension(const std::string& name);
// The package name up to its first dot; "" when it has none.
std::string BaseName(const std::string& packageName);
}  // namespace tbv

// Writes every member of the package at path into the working directory and
// appends one "#Target: " line per member to the result log.
void ExtractTBV(TRunContext& run, const std::string& path);
// The member files at the members' own names in the working directory whose
// content differs from the member's: earlier work an extraction would leave
// out of its log.
std::vector<std::string> FindEarlierTBV(TRunContext& run, const std::string& path);

// Writes a new package at path from the open source package, each member taken
// from the file its target line names when that exists. Returns first + the
// member count.
int InsertTBV(TRunContext& run, const std::string& path, int first);

}  // namespace sorvane

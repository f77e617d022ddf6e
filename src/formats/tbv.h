// Packages (.tbv): extraction of every member into the working directory and
// the rebuild of a package from the extracted (and edited) member files. The
// format itself is read by tbv_reader.h and written by tbv_writer.h.
#pragma once

#include <string>
#include <vector>

#include "formats/format.h"

namespace sorvane {

namespace tbv {
// The extension folder of a member name: the text after its last dot,
// upper-cased in the game's code page; "" when the name has none.
std::string MemberExtension(const std::string& name);
// The package name up to its first dot; "" when it has none.
std::string BaseName(const std::string& packageName);
}  // namespace tbv

// Writes every member of the package at path into the working directory and
// appends one "#Target: " line per member to the result log.
void ExtractTBV(const TExtractJob& job);
// The member files at the members' own names in the working directory whose
// content differs from the member's: earlier work an extraction would leave
// out of its log.
std::vector<std::string> FindEarlierTBV(const TRunOptions& options, const std::string& path);

// Writes a new package at the job's target from the open source package, each
// member taken from the file its target line names when that exists. Uses
// one target line per member.
TInsertResult InsertTBV(const TInsertJob& job);

// The package's registration.
extern const TFormat kTbvFormat;

}  // namespace sorvane

// Earlier work in the working directory: files an extraction would write over
// (or write beside under another name) whose content differs from what it
// would write, so that they may hold a person's edits. Found before anything
// of the run is written.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace sorvane {

// The names in the folders looked at, each folder read once; a folder that is
// missing (or a link) holds nothing.
class TFolderNames {
public:
    bool Has(const std::string& folder, const std::string& name);
    // True when the folder holds no names at all.
    bool Empty(const std::string& folder);

private:
    const std::set<std::string>& Names(const std::string& folder);
    std::map<std::string, std::set<std::string>> folders_;
};

// True when a regular file lies at path (no link is followed) and its bytes
// differ from `size` bytes of `source` at `offset`.
bool DiffersFromStream(const std::string& path, TStream& source, std::uint64_t offset, std::uint64_t size);
// The same against bytes in memory.
bool DiffersFromBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// "a, b, c and 4 more": the first `shown` paths and the count of the rest.
std::string FirstFew(const std::vector<std::string>& paths, std::size_t shown = 3);

}  // namespace sorvane

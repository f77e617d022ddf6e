/*
 * Maps job kinds to format names and back through two parallel arrays, and file extensions to
 * kinds through a chain of comparisons.
 */
#include "app/jobs.h"

#include "platform/fs.h"

namespace sorvane {

// Row 0 is a filler so that rows count from 1; both arrays are read with the same index.
const TJobKind FilterKinds[kKindRows + 1] = {0, jkTBV, jkTBB, jkTBF, jkList, jkLog, jkLEV};
const char* const FormatNames[kKindRows + 1] = {"", "TBV", "TBB", "TBF", "", "", "LEV"};

std::string FormatNameOf(TJobKind kind) {
    for (int row = 1; row <= kKindRows; ++row)
        if (FilterKinds[row] == kind) return FormatNames[row];
    return {};
}

TJobKind KindOfFormatName(const std::string& name) {
    // Rows 4 and 5 have empty names, so an empty name would otherwise come out as jkList.
    if (name.empty()) return jkNone;
    for (int row = 1; row <= kKindRows; ++row)
        if (name == FormatNames[row]) return FilterKinds[row];
    return jkNone;
}

TJobKind KindOfExtension(const std::string& path) {
    const std::string name = fs::FileNamePart(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return 0;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == "tbv") return jkTBV;
    if (ext == "tbb") return jkTBB;
    if (ext == "tbf") return jkTBF;
    if (ext == "lst") return jkList;
    if (ext == "log") return jkLog;
    return 0;
}

}  // namespace sorvane

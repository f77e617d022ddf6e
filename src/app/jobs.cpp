#include "app/jobs.h"

namespace sorvane {

const TJobKind FilterKinds[kKindRows + 1] = {0, jkTBV, jkTBB, jkTBF, jkList, jkLog, jkLEV};
const char* const FormatNames[kKindRows + 1] = {"", "TBV", "TBB", "TBF", "", "", "LEV"};

std::string FormatNameOf(TJobKind kind) {
    for (int row = 1; row <= kKindRows; ++row)
        if (FilterKinds[row] == kind) return FormatNames[row];
    return {};
}

TJobKind KindOfFormatName(const std::string& name) {
    if (name.empty()) return jkNone;
    for (int row = 1; row <= kKindRows; ++row)
        if (name == FormatNames[row]) return FilterKinds[row];
    return jkNone;
}

}  // namespace sorvane

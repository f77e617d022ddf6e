// Job kinds and the kind table that links the add dialog's file types, the
// job kinds and the format names written on "#Format:" lines.
#pragma once

#include <cstdint>
#include <string>

namespace sorvane {

using TJobKind = std::uint8_t;

inline constexpr TJobKind jkLog = 1;
inline constexpr TJobKind jkTBV = 2;
inline constexpr TJobKind jkTBB = 3;
inline constexpr TJobKind jkTBF = 4;
inline constexpr TJobKind jkLEV = 5;
inline constexpr TJobKind jkList = 6;
inline constexpr TJobKind jkNone = 7;

// Rows 1 to 6; index 0 is unused so that row numbers read as in the table.
// Rows 1 to 5 are the add dialog's file types in order; row 6 serves the
// interpreter only.
inline constexpr int kKindRows = 6;
extern const TJobKind FilterKinds[kKindRows + 1];
extern const char* const FormatNames[kKindRows + 1];

// The FormatNames entry of the row whose FilterKinds entry is kind ("" when none).
std::string FormatNameOf(TJobKind kind);
// The job kind of a format name, compared exactly; jkNone for any other name.
TJobKind KindOfFormatName(const std::string& name);
// The job kind a file's extension stands for (.tbv, .tbb, .tbf, .lst, .log,
// in any case); 0 for any other name.
TJobKind KindOfExtension(const std::string& path);

}  // namespace sorvane

// Job kinds: what the items of a job list are, and the format in force while a
// log is replayed. The table linking them to file types, format names and
// handlers is in app/format_table.h.
#pragma once

#include <cstdint>

namespace sorvane {

using TJobKind = std::uint8_t;

inline constexpr TJobKind jkLog = 1;
inline constexpr TJobKind jkTBV = 2;
inline constexpr TJobKind jkTBB = 3;
inline constexpr TJobKind jkTBF = 4;
inline constexpr TJobKind jkLEV = 5;
inline constexpr TJobKind jkList = 6;
inline constexpr TJobKind jkPO = 7;
// No kind: an empty job list, or no known format in force during a replay.
inline constexpr TJobKind jkNone = 0;

}  // namespace sorvane

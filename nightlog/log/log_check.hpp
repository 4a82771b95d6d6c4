// The log checker: every line of each log one of the six record kinds in its exact layout.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace Nightlog {

inline constexpr int Check_Valid = 0;
inline constexpr int Check_Bad_Lines = 1;
inline constexpr int Check_Unreadable = 2;

// Checks each file; writes "FILE:LINE: reason" on Out for every bad line and "FILE: what is
// wrong" on Err for a file that cannot be read. Gives Check_Valid when every line of every
// file is valid, Check_Unreadable when a file could not be read, else Check_Bad_Lines.
[[nodiscard]] int Check_Logs(std::span<const std::string> Files, std::ostream& Out,
                             std::ostream& Err);

}  // namespace Nightlog

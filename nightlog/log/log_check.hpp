// The log checker: every line of each log one of the six record kinds in its exact layout.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "base/exit_codes.hpp"

namespace Nightlog {

// Checks each file; writes "FILE:LINE: reason" on Out for every bad line and
// "somnilumina-logcheck: FILE: what is wrong" on Err for a file that cannot be read (it goes on
// with the next), each name escaped for the terminal. Gives the exit code: Base::Exit_Ok when
// every line of every file is valid, Base::Exit_Bad_Input when a file could not be read, else
// Base::Exit_Failed.
[[nodiscard]] int Check_Logs(std::span<const std::string> Files, std::ostream& Out,
                             std::ostream& Err);

}  // namespace Nightlog

// The exit codes of every program of the project, and the codes of the failures that end one.
#pragma once

#include <string>
#include <utility>

#include "base/result.hpp"

namespace Base {

// Done: the work was done and what it says was written.
inline constexpr int Exit_Ok = 0;
// The work failed on the way (a device, a write, a replay), or, for the log checker, a line of a
// log is bad.
inline constexpr int Exit_Failed = 1;
// The command line or an input it names is wrong (an unknown option, a missing or foreign file,
// a bad value): said at once, before anything is written.
inline constexpr int Exit_Bad_Input = 2;

// A failure of bad input; the same from a command line's option is a usage error (the program's
// usage lines are shown after it).
inline Failure Bad_Input(std::string Message) {
  return Failure{std::move(Message), Exit_Bad_Input};
}
inline Failure Usage_Error(std::string Message) {
  return Failure{std::move(Message), Exit_Bad_Input};
}

}  // namespace Base

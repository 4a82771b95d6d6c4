// The command-line rows that say how an EDF or BDF recording becomes counts, the same in every
// program that reads recordings (the sim, the report, tune).
#pragma once

#include <vector>

#include "base/command_line.hpp"
#include "nightlog/log/recording_reader.hpp"

namespace Nightlog {

// --channel LABEL, --uv-per-count UV, --count-at-zero COUNT, kept in Rules.
std::vector<Base::Option> Recording_Rule_Options(Recording_Rules& Rules);

}  // namespace Nightlog

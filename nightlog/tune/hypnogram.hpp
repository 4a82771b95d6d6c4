// REM periods from a sleep lab's hypnogram: the stage annotations of an EDF+ (or BDF+) file.
//
// An annotation whose text is "Sleep stage R" (the R&K and the AASM scoring both name it so),
// "Sleep stage REM", "REM" or "R" is REM, whatever its case; every other stage is what it is
// and ends a run. A REM period is one such annotation, or a run of them each beginning where the
// one before it ends. An annotation without a duration stands for one 30-s epoch. Onsets count
// from the file's start: its header's time of day, placed on the night's line of time nearest
// to Origin (within 12 hours either way).
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "nightlog/log/edf_recording.hpp"
#include "nightlog/tune/rem_periods.hpp"

namespace Nightlog {

// The periods in time order, or what is wrong: "PATH: no REM in the hypnogram ..." when no
// annotation is REM, or the file's own fault.
Base::Result<std::vector<Rem_Period>> Rem_Periods_Of_Hypnogram(const std::string& Path,
                                                               double Origin);

// The periods of annotations already read, the file starting at Start on the line of time.
Base::Result<std::vector<Rem_Period>> Rem_Periods_Of_Annotations(
    const std::vector<Edf_Annotation>& Annotations, const std::string& Path, double Start);

}  // namespace Nightlog

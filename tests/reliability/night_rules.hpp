// What must hold after every simulated night, whatever its script and its faults, each check
// with the rule of the monitor (or of the sim) that promises it. The checks read only what a
// night leaves behind (the screen's telling lines, the log, the devices file, the end), so that
// a night made bad by hand fails them as a faulty monitor would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Reliability {

struct Night_Outputs {
  std::vector<std::string> Screen;  // the transcript's telling lines (night_compare.hpp)
  std::optional<std::string> Log;   // somni.out at the end; none: there is no log
  std::string Devices;              // the devices file
  int Exit_Code = 0;
  std::uint64_t End_Ns = 0;         // virtual time when the program returned
  // The earliest time the script ends the night: F1's arrival, the end request, the hang-up.
  std::uint64_t Ends_By_Ns = 0;
  // The monitor ran: start-up got past its two screens and could append to the log or create it.
  // Otherwise (the night ended at a screen, or "Unable to Create Out_File.") no close record
  // is due.
  bool Monitor_Ran = true;
  // Clock reads that found virtual time behind the read before.
  std::uint64_t Backward_Steps = 0;
};

struct Night_Check {
  std::string_view Name;
  std::string_view Rule;  // where the promise comes from
};

// The checks in the order they are made.
const std::vector<Night_Check>& Night_Checks();

struct Check_Failure {
  Night_Check Check;
  std::string What;  // what was found, one line
};

// The first check that the night fails; none when it passes them all.
std::optional<Check_Failure> First_Failure(const Night_Outputs& Night);

// "night seed S: check NAME failed (RULE): WHAT", then the script that replays it.
std::string Failure_Report(std::uint64_t Seed, const Check_Failure& Failure,
                           std::string_view Script);

}  // namespace Reliability

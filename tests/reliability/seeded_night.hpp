// A night drawn from a seed, run in memory on the simulated PC: a script of 10 minutes to 9
// hours (mostly short ones) with real and made-up sensor traces, settings typed at F3 with good
// and bad answers, F1-F4 and stray keys, goggle presses and sometimes the sleeper's answer rule,
// and faults of every service drawn from the same seed. The seed and the script it gives replay
// the night exactly.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sim/device_faults.hpp"
#include "tests/reliability/night_rules.hpp"

namespace Reliability {

struct Night_Plan {
  std::uint64_t Seed = 0;
  std::string Script;        // without the faults: the seed adds them
  std::string Replay;        // the script with the faults the seed added, for somnilumina-sim
  std::uint64_t Length_Ns = 0;
  std::uint64_t Ends_By_Ns = 0;  // F1's arrival or the end request (a hang-up is a fault)
  Sim::Fault_Services Services;  // the services the seed fails
};

// The night of a seed. Data_Dir holds the real recordings (tests/data).
Night_Plan Plan_Night(std::uint64_t Seed, const std::string& Data_Dir);

struct Fault_Counts {
  std::uint64_t Files = 0;
  std::uint64_t Goggles = 0;
  std::uint64_t Sound = 0;
  std::uint64_t Port = 0;
  std::uint64_t Terminal = 0;
};

struct Night_Run {
  Night_Outputs Outputs;
  Fault_Counts Faults;       // the faults the seed drew, by service
  std::string Setup_Error;   // the script was not read (a fault of the generator)
};

// Runs the night: the sim in memory, the transcript kept as its telling lines. Fills in the
// plan's Replay.
Night_Run Run_Night(Night_Plan& Plan);

}  // namespace Reliability

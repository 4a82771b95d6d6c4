// The simulated PC set up for a scripted night: the script, a recording replayed as the sensor,
// faults from a seed, the log's directory and the outputs (the console transcript, the
// devices file). somnilumina-sim with --script runs the monitor on it, and tune's replays do;
// the interactive set-up at a terminal is its twin in platform/sim_terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "base/exit_codes.hpp"
#include "platform/pc.hpp"
#include "platform/sim/script.hpp"
#include "platform/sim/sim_pc.hpp"

namespace Sim {

// The night's script: a file (its sensor files read relative to its folder), a text (Name in
// the messages, its sensor files read relative to Base_Dir), or a script already parsed.
struct Script_File {
  std::string Path;
};
struct Script_Text {
  std::string Text;
  std::string Name;
  std::string Base_Dir;
};
using Script_Source = std::variant<Script_File, Script_Text, Script>;

// A recording replayed from t = 0, one value a sample at the script's rate, ahead of the
// script's own sensor lines (a script line from t = 0 on takes its place); its "# start" time
// is the time of day at t = 0 unless the script has a start line: a file, read through
// once to check it and then streamed while the night runs; or values already read, which the
// caller keeps as they are until the machine is gone (they are read in place, not copied).
struct Recording_File {
  std::string Path;
  Nightlog::Recording_Rules Rules;  // an EDF or BDF file's signal and scale
};
using Recording_Values = std::span<const Pc::Integer>;
using Recording_Source = std::variant<Recording_File, Recording_Values>;

struct Scripted_Setup {
  Script_Source Night;
  std::optional<Recording_Source> Recording;
  // Faults of the chosen services at random times, the same for the same seed; each one added
  // is written to Faults_Shown (when given) as a script line.
  std::optional<std::uint64_t> Fault_Seed;
  Fault_Services Fault_Kinds;
  std::ostream* Faults_Shown = nullptr;
  std::string Log_Dir;                      // where somni.out lives; empty: the current directory
  // The files in memory only, Log_Dir unused: read back with Sim().Memory_File (tune's replays,
  // which leave nothing on any disk).
  bool Files_In_Memory = false;
  // The log locked for the run, one writer per log (the programs give "somni.out"); empty: no
  // lock (tests, replays in folders of their own).
  std::string Lock_Log_Name;
  std::optional<std::string> Devices_Path;  // the LED, tone and port lines go to this file
  int Transcript_Fd = -1;                   // the console's output; -1: dropped
  std::ostream* Diagnostics = nullptr;      // notes such as "input ran out"; nullptr: dropped
  double Speed = 0;                         // times real time; 0: as fast as the machine allows
  // The sensor as the goggles give it, every sample from t = 0 (see Sim::Options).
  Posix::Sensor_Recorder* Recorder = nullptr;
};

class Scripted_Pc {
 public:
  struct Parts;
  // Made by Open_Scripted.
  explicit Scripted_Pc(std::unique_ptr<Parts> Made);
  ~Scripted_Pc();
  Scripted_Pc(const Scripted_Pc&) = delete;
  Scripted_Pc& operator=(const Scripted_Pc&) = delete;

  Pc::Machine& Machine();
  Sim_Pc& Sim();
  // The end of a run that returned: a tone still sounding stopped, the outputs flushed and the
  // devices file closed. A failure (Base::Exit_Failed) says what went wrong writing them
  // ("cannot write the transcript: reason", "cannot write the devices file PATH: reason", both
  // split by "; ").
  Base::Status Finish();

 private:
  std::unique_ptr<Parts> Parts_;
};

// The machine set up, or the one line that says why not ("FILE:LINE: what is wrong" for a
// script): code Base::Exit_Failed when another program holds the log (no fault of the set-up),
// else Base::Exit_Bad_Input (the script, the recording, the devices file).
Base::Result<std::unique_ptr<Scripted_Pc>> Open_Scripted(Scripted_Setup Setup);

// A whole scripted night: the machine set up, Program run on it (the monitor), the outputs
// finished and the log's hold checked at the end. Gives Program's exit code, or the failure
// of the set-up, of an output that could not be written whole, or of a log another program
// made and took during the run (Base::Exit_Failed, or Program's own code when not 0).
Base::Result<int> Run_Scripted(Scripted_Setup Setup,
                               const std::function<int(Pc::Machine&)>& Program);

}  // namespace Sim

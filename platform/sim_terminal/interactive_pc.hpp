// somnilumina-sim without a script: the simulated PC driven from a terminal. The keyboard is
// the console, F12 is the goggle button, the terminal's last line is the status bar, and the
// sensor follows the sleeper model or a recording. The program runs the monitor on Machine().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/exit_codes.hpp"
#include "base/result.hpp"
#include "nightlog/log/recording_reader.hpp"
#include "platform/pc.hpp"
#include "platform/posix/sensor_recorder.hpp"
#include "platform/sim/sleeper_model.hpp"

namespace Sim_Terminal {

struct Interactive_Options {
  double Speed = 1;
  std::string Log_Dir;
  std::string Lock_Log_Name;  // as Sim::Options's
  std::optional<std::string> Devices_Path;
  // A recording (one count per line, one a sample) in place of the sleeper model.
  std::optional<std::string> Sensor_Path;
  Nightlog::Recording_Rules Sensor_Rules;  // an EDF or BDF recording's signal and scale
  Sim::Sleeper_Setup Sleeper;
  // The counts the sleeper gives: the monitor's valid readings, which the program passes in.
  Sim::Count_Range Sleeper_Counts;
  // The sensor as the goggles give it, every sample (see Sim::Options), with its "# date".
  Posix::Sensor_Recorder* Recorder = nullptr;
  std::string Record_Date;
};

// The default sleep cycle of the interactive mode: the first REM comes after 8 min 53 s.
inline constexpr double Default_Cycle_Minutes = 10;

class Interactive_Pc {
 public:
  struct Parts;
  // Made by Open_Interactive.
  explicit Interactive_Pc(std::unique_ptr<Parts> Made);
  ~Interactive_Pc();
  Interactive_Pc(const Interactive_Pc&) = delete;
  Interactive_Pc& operator=(const Interactive_Pc&) = delete;

  Pc::Machine& Machine();
  // The end of a run that returned: the exit chain's last tone off, the devices file flushed
  // and closed, the bar taken away. An end through the exit chain does the same by itself.
  // Fails with "cannot write the devices file PATH: reason" (Base::Exit_Failed) when it could
  // not be written whole.
  Base::Status Finish();

 private:
  std::unique_ptr<Parts> Parts_;
};

// Sets the machine up on the terminal (stdin and stdout must be one), with the host's signal
// handling: an end request ends the monitor in order. The machine, or one line that says why
// there is none, with its exit code: Base::Exit_Failed when another program writes the log (no
// fault of the arguments), else Base::Exit_Bad_Input.
Base::Result<std::unique_ptr<Interactive_Pc>> Open_Interactive(
    const Interactive_Options& Options);

// A whole night at the terminal: the machine set up, Program run on it (the monitor), the
// outputs finished. Gives Program's exit code, or the failure of the set-up or of a devices
// file that could not be written whole (Base::Exit_Failed, or Program's own code when not 0).
Base::Result<int> Run_Interactive(const Interactive_Options& Options,
                                  const std::function<int(Pc::Machine&)>& Program);

}  // namespace Sim_Terminal

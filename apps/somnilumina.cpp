// The monitor on this PC: the terminal, the goggles on the joystick and parallel ports, the
// sound card. Its command line takes --help and --version only; it reads no environment or
// configuration.
#include "base/command_line.hpp"
#include "monitor/context.hpp"
#include "monitor/event_log.hpp"
#include "platform/host/host_pc.hpp"

namespace {

// The monitor's table. To add an option, add a row to Options (see base/command_line.hpp).
Base::Program Monitor_Program() {
  Base::Program Described;
  Described.Name = "somnilumina";
  Described.Usage = "usage: somnilumina [--help | --version]\n";
  Described.Description =
      "The night-time REM-sleep monitor, in this terminal: it watches the goggles' sensor,\n"
      "flashes their LEDs as a cue some seconds after it detects REM sleep, sounds the alarm\n"
      "that the goggle button stops, and logs the night to somni.out in the current\n"
      "directory. Every run starts from the default settings; F3 changes them until it ends.\n"
      "\n";
  Described.After =
      "\n"
      "Exit status: 0 at every orderly end; 1 when the timer tick cannot be started or\n"
      "another program writes the log; 2 bad usage, with nothing started.\n";
  return Described;
}

// The monitor's own exit code, or the refusal of the log with its code.
Base::Result<int> Run_Monitor() {
  Host::Host_Pc Machine(Monitor::Log_Name);
  if (const Base::Status Held = Machine.Log_Held(); !Held.Ok()) return Held.Failed();
  const int Exit_Code = Monitor::Somnilumina_Main(Machine.Machine());
  Machine.Shut_Down();
  // A log that another program made and took while this one was at its screens: the monitor
  // could not use it.
  if (const Base::Status Held = Machine.Log_Held(); !Held.Ok())
    return Base::Failure{Held.Error(), Exit_Code == Base::Exit_Ok ? Base::Exit_Failed : Exit_Code};
  return Exit_Code;
}

}  // namespace

int main(int Argc, char** Argv) {
  return Base::Run_Program(Monitor_Program(), Argc, Argv,
                           std::function<Base::Result<int>()>(Run_Monitor));
}

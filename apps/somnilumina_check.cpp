// somnilumina-check: tries the goggles before going to bed, or records the sensor beside the
// monitor all night (checker/).
#include <optional>
#include <string>

#include "base/command_line.hpp"
#include "checker/check_session.hpp"
#include "platform/posix/file_size_limit.hpp"

namespace {

struct Options {
  std::optional<std::string> Record_Path;
};

// The check's table. To add an option, add a row to Options (see base/command_line.hpp).
Base::Program Check_Program(Options& Chosen) {
  Base::Program Described;
  Described.Name = "somnilumina-check";
  Described.Usage =
      "usage: somnilumina-check\n"
      "       somnilumina-check --record FILE\n"
      "       somnilumina-check --help | --version\n";
  Described.Description =
      "\n"
      "Tries the goggles before going to bed: tells which joystick, parallel port and audio\n"
      "output it found (and, where access is missing, which group or session gives it), and\n"
      "shows the sensor count (A-x, 0 to 255) and the goggle button live.\n"
      "\n"
      "Keys:\n"
      "  l   start or stop flashing the LEDs (200 ms on, 200 ms off)\n"
      "  t   start or stop the alarm tone (400 Hz)\n"
      "  q   quit, with the LEDs dark and the tone off; Ctrl-C, the end of the input and\n"
      "      SIGINT, SIGTERM, SIGHUP or SIGQUIT do the same\n"
      "\n"
      "Options:\n";
  Described.Options = {
      {"record", 0, "FILE",
       "record the sensor all night beside the monitor instead: no keys, no live line, the "
       "terminal left alone (start it in the background or before the monitor), the parallel "
       "port and the sound card left to the monitor. FILE (which must not exist yet) gets "
       "'# start HH:MM:SS.hh', the time of day of the first sample, '# date YYYY-MM-DD', then "
       "the count 100 times a second, one a line, written out at least every second, for "
       "replay in the simulator (--sensor-file). SIGINT, SIGTERM and SIGHUP end it with the "
       "file complete. With no joystick it says so and ends (exit 2) before FILE is made; a "
       "joystick lost in the night is recorded as 0, as the monitor reads it, with a line on "
       "stderr when it went and when it came back.",
       Base::Keep(Chosen.Record_Path)},
  };
  Described.After =
      "\n"
      "Exit status: 0 done, 1 a device or the recording failed, 2 bad usage, FILE exists or\n"
      "no joystick to record.\n";
  return Described;
}

}  // namespace

int main(int Argc, char** Argv) {
  Posix::Ignore_File_Size_Signal();
  Options Chosen;
  return Base::Run_Program(Check_Program(Chosen), Argc, Argv, [&] {
    return Chosen.Record_Path ? Checker::Run_Record(*Chosen.Record_Path) : Checker::Run_Check();
  });
}

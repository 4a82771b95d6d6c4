// The monitor on the simulated PC: virtual time, a scripted console and goggles. With a script
// the run is as fast as the machine allows; the console transcript goes to stdout and the log
// to the current directory or --log-dir. Without one it runs at the terminal
// (platform/sim_terminal).
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "monitor/context.hpp"
#include "monitor/event_log.hpp"
#include "monitor/record_limits.hpp"
#include "platform/posix/file_size_limit.hpp"
#include "platform/sim/scripted_pc.hpp"
#include "platform/sim_terminal/interactive_pc.hpp"

namespace {

constexpr int Usage_Error = 2;

void Print_Usage(std::ostream& Out) {
  Out << "usage: somnilumina-sim --script FILE [--fast | --speed X] [--devices FILE]\n"
         "                       [--log-dir DIR] [--sensor-file FILE]\n"
         "                       [--seed N [--show-faults]]\n"
         "       somnilumina-sim [--speed X] [--cycle MINUTES] [--devices FILE]\n"
         "                       [--log-dir DIR] [--sensor-file FILE]\n"
         "  --script FILE       the night to simulate: keys, typed lines, button, sensor, end\n"
         "  --fast              as fast as the machine allows (the default with a script)\n"
         "  --speed X           X times real time\n"
         "  --devices FILE      write the LED, tone and port changes with their times\n"
         "  --log-dir DIR       where somni.out is written (default: the current directory)\n"
         "  --sensor-file FILE  replay a recording (one count per line at the script's rate)\n"
         "                      from time 0, before the script's own sensor lines; its\n"
         "                      '# start H:MM:SS.hh' line is the time of day at time 0 unless\n"
         "                      the script has a start line\n"
         "  --seed N            add disk faults at random times, the same for the same N\n"
         "  --show-faults       with --seed: write the faults it added on stderr, as script\n"
         "                      lines (refused without --seed)\n"
         "  --cycle MINUTES     without a script: the sleeper's sleep cycle (default 10)\n"
         "\n"
         "Without --script the simulator runs on the terminal, in real time unless --speed X:\n"
         "the keyboard is the console, F12 is the goggle button (read once the monitor runs,\n"
         "not at the two start-up screens), and the last line shows the sensor, the button,\n"
         "the LEDs, the tone and the time since the start. The sensor follows a sleeper whose\n"
         "eyes rest (level 0 or 1) and move rapidly in a REM stretch at the end of every sleep\n"
         "cycle, 1/9, 2/9, 3/9 and from then on 4/9 of a cycle long. With the default cycle of\n"
         "10 minutes REM comes at 8:53-10:00, 17:47-20:00, 26:40-30:00, 35:33-40:00, ...;\n"
         "--cycle 90 gives a night as it comes (REM from 80, 160, 240 minutes). The monitor\n"
         "detects REM only in its watch mode (press F12 once) and only 300 seconds after the\n"
         "press or its last detection. With --sensor-file the recording (100 counts a second)\n"
         "takes the sleeper's place. The time of day starts at the real local time, or with\n"
         "--sensor-file at the recording's '# start' time when it has one.\n"
         "A devices file or a transcript that cannot be written whole is said on stderr at\n"
         "the end, with exit status 1.\n";
}

}  // namespace

int main(int Argc, char** Argv) {
  Posix::Ignore_File_Size_Signal();
  std::optional<std::string> Script_Path;
  std::optional<std::string> Devices_Path;
  std::optional<std::string> Sensor_Path;
  std::string Log_Dir;
  double Speed = 0;
  bool Speed_Given = false;
  std::optional<double> Cycle_Minutes;
  std::optional<std::uint64_t> Fault_Seed;
  bool Show_Faults = false;
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    auto Value = [&]() -> std::optional<std::string> {
      if (I + 1 >= Argc) return std::nullopt;
      return std::string(Argv[++I]);
    };
    std::optional<std::string> Got;
    if (Arg == "--help" || Arg == "-h") {
      Print_Usage(std::cout);
      return 0;
    } else if (Arg == "--fast") {
      Speed = 0;
      Speed_Given = true;
    } else if (Arg == "--script" && (Got = Value())) {
      Script_Path = *Got;
    } else if (Arg == "--devices" && (Got = Value())) {
      Devices_Path = *Got;
    } else if (Arg == "--log-dir" && (Got = Value())) {
      Log_Dir = *Got;
    } else if (Arg == "--sensor-file" && (Got = Value())) {
      Sensor_Path = *Got;
    } else if (Arg == "--speed" && (Got = Value())) {
      char* End = nullptr;
      Speed = std::strtod(Got->c_str(), &End);
      if (End == Got->c_str() || *End != '\0' || !(Speed > 0)) {
        std::cerr << "somnilumina-sim: --speed needs a positive number, not '" << *Got << "'\n";
        return Usage_Error;
      }
      Speed_Given = true;
    } else if (Arg == "--seed" && (Got = Value())) {
      char* End = nullptr;
      errno = 0;
      const unsigned long long Seed = std::strtoull(Got->c_str(), &End, 10);
      if (End == Got->c_str() || *End != '\0' || errno != 0 || Got->front() == '-') {
        std::cerr << "somnilumina-sim: --seed needs a whole number from 0 to 2^64 - 1, not '"
                  << *Got << "'\n";
        return Usage_Error;
      }
      Fault_Seed = Seed;
    } else if (Arg == "--show-faults") {
      Show_Faults = true;
    } else if (Arg == "--cycle" && (Got = Value())) {
      char* End = nullptr;
      const double Minutes = std::strtod(Got->c_str(), &End);
      if (End == Got->c_str() || *End != '\0' || !(Minutes >= 1 && Minutes <= 24 * 60)) {
        std::cerr << "somnilumina-sim: --cycle needs a number of minutes from 1 to 1440, not '"
                  << *Got << "'\n";
        return Usage_Error;
      }
      Cycle_Minutes = Minutes;
    } else {
      std::cerr << "somnilumina-sim: unknown or incomplete option '" << Arg << "'\n";
      Print_Usage(std::cerr);
      return Usage_Error;
    }
  }
  if (Show_Faults && !Fault_Seed) {
    std::cerr << "somnilumina-sim: --show-faults shows the faults that --seed N adds: give --seed\n";
    return Usage_Error;
  }
  if ((Fault_Seed || Show_Faults) && !Script_Path) {
    std::cerr << "somnilumina-sim: --seed places disk faults in a script's night, with --script\n";
    return Usage_Error;
  }
  if (!Script_Path) {
    Sim_Terminal::Interactive_Options Interactive;
    Interactive.Speed = Speed_Given ? Speed : 1;
    Interactive.Log_Dir = Log_Dir;
    Interactive.Lock_Log_Name = Monitor::Log_Name;
    Interactive.Devices_Path = Devices_Path;
    Interactive.Sensor_Path = Sensor_Path;
    Interactive.Sleeper.Cycle_Ns = static_cast<std::uint64_t>(
        Cycle_Minutes.value_or(Sim_Terminal::Default_Cycle_Minutes) * 60 * 1e9);
    Interactive.Sleeper_Counts = {Monitor::Lowest_Reading, Monitor::Highest_Reading};
    const auto Opened = Sim_Terminal::Open_Interactive(Interactive);
    if (!Opened.Ok()) {
      std::cerr << Opened.Error() << '\n';
      // Another program writing the log is no fault of the arguments.
      return Opened.Code() == Sim_Terminal::Log_In_Use_Code ? 1 : Usage_Error;
    }
    const int Exit_Code = Monitor::Somnilumina_Main(Opened.Value()->Machine());
    if (const std::string Error = Opened.Value()->Finish(); !Error.empty()) {
      std::cerr << "somnilumina-sim: " << Error << '\n';
      return Exit_Code == 0 ? 1 : Exit_Code;
    }
    return Exit_Code;
  }
  if (Cycle_Minutes) {
    std::cerr << "somnilumina-sim: --cycle is for the sleeper of the interactive mode, "
                 "without --script\n";
    return Usage_Error;
  }

  Sim::Scripted_Setup Setup;
  Setup.Night = Sim::Script_File{*Script_Path};
  if (Sensor_Path) Setup.Recording = Sim::Recording_File{*Sensor_Path, {}};
  Setup.Fault_Seed = Fault_Seed;
  if (Show_Faults) Setup.Faults_Shown = &std::cerr;
  Setup.Log_Dir = Log_Dir;
  Setup.Lock_Log_Name = Monitor::Log_Name;
  Setup.Devices_Path = Devices_Path;
  Setup.Transcript_Fd = STDOUT_FILENO;
  Setup.Diagnostics = &std::cerr;
  Setup.Speed = Speed;
  Sim::Scripted_Result Opened = Sim::Open_Scripted(std::move(Setup));
  if (!Opened.Pc) {
    if (Opened.Failed != Sim::Scripted_Result::Failure::Script) std::cerr << "somnilumina-sim: ";
    std::cerr << Opened.Error << '\n';
    // Another program writing the log is no fault of the arguments.
    return Opened.Failed == Sim::Scripted_Result::Failure::Log_Locked ? 1 : Usage_Error;
  }
  const int Exit_Code = Monitor::Somnilumina_Main(Opened.Pc->Machine());
  if (const std::string Error = Opened.Pc->Finish(); !Error.empty()) {
    std::cerr << "somnilumina-sim: " << Error << '\n';
    return Exit_Code == 0 ? 1 : Exit_Code;
  }
  if (const std::string& Refusal = Opened.Pc->Sim().Log_Refusal(); !Refusal.empty()) {
    std::cerr << "somnilumina-sim: " << Refusal << '\n';
    return Exit_Code == 0 ? 1 : Exit_Code;
  }
  return Exit_Code;
}

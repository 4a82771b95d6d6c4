// The monitor on the simulated PC: virtual time, a scripted console and goggles. With a script
// the run is as fast as the machine allows; the console transcript goes to stdout and the log
// to the current directory or --log-dir.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/context.hpp"
#include "platform/sim/sim_pc.hpp"

namespace {

constexpr int Usage_Error = 2;

void Print_Usage(std::ostream& Out) {
  Out << "usage: somnilumina-sim --script FILE [--fast | --speed X] [--devices FILE]\n"
         "                       [--log-dir DIR] [--sensor-file FILE]\n"
         "  --script FILE       the night to simulate: keys, typed lines, button, sensor, end\n"
         "  --fast              as fast as the machine allows (the default with a script)\n"
         "  --speed X           X times real time\n"
         "  --devices FILE      write the LED, tone and port changes with their times\n"
         "  --log-dir DIR       where somni.out is written (default: the current directory)\n"
         "  --sensor-file FILE  replay a recording (one count per line at the script's rate)\n"
         "                      from time 0, before the script's own sensor lines\n";
}

}  // namespace

int main(int Argc, char** Argv) {
  std::optional<std::string> Script_Path;
  std::optional<std::string> Devices_Path;
  std::optional<std::string> Sensor_Path;
  std::string Log_Dir;
  double Speed = 0;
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
    } else {
      std::cerr << "somnilumina-sim: unknown or incomplete option '" << Arg << "'\n";
      Print_Usage(std::cerr);
      return Usage_Error;
    }
  }
  if (!Script_Path) {
    std::cerr << "somnilumina-sim: --script FILE is needed (the interactive mode is not built "
                 "yet)\n";
    Print_Usage(std::cerr);
    return Usage_Error;
  }

  Sim::Parse_Result Parsed = Sim::Load_Script(*Script_Path);
  if (!Parsed.Value) {
    std::cerr << Parsed.Error << '\n';
    return Usage_Error;
  }
  Sim::Options Setup;
  Setup.Script = std::move(*Parsed.Value);
  if (Sensor_Path) {
    Sim::Values_Result Values = Sim::Load_Values(*Sensor_Path);
    if (!Values.Error.empty()) {
      std::cerr << "somnilumina-sim: " << Values.Error << '\n';
      return Usage_Error;
    }
    Sim::Sensor_Segment Recording;
    Recording.Form = Sim::Sensor_Segment::Kind::Values;
    Recording.Values = std::move(Values.Values);
    Setup.Script.Sensor.insert(Setup.Script.Sensor.begin(), std::move(Recording));
  }
  std::ofstream Devices;
  if (Devices_Path) {
    Devices.open(*Devices_Path, std::ios::binary | std::ios::trunc);
    if (!Devices) {
      std::cerr << "somnilumina-sim: cannot write the devices file " << *Devices_Path << '\n';
      return Usage_Error;
    }
    Setup.Devices = &Devices;
  }
  std::ios::sync_with_stdio(false);
  Setup.Log_Dir = Log_Dir;
  Setup.Transcript = &std::cout;
  Setup.Diagnostics = &std::cerr;
  Setup.Speed = Speed;

  Sim::Sim_Pc Machine(std::move(Setup));
  const int Exit_Code = Monitor::Somnilumina_Main(Machine.Machine());
  Machine.Finish();
  return Exit_Code;
}

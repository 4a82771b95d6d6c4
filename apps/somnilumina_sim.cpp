// The monitor on the simulated PC: virtual time, a scripted console and goggles. With a script
// the run is as fast as the machine allows; the console transcript goes to stdout and the log
// to the current directory or --log-dir. Without one it runs at the terminal
// (platform/sim_terminal).
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/command_line.hpp"
#include "base/escaped_text.hpp"
#include "monitor/context.hpp"
#include "monitor/event_log.hpp"
#include "monitor/record_limits.hpp"
#include "nightlog/log/recording_options.hpp"
#include "platform/posix/file_size_limit.hpp"
#include "platform/posix/sensor_recorder.hpp"
#include "platform/sim/scripted_pc.hpp"
#include "platform/sim_terminal/interactive_pc.hpp"

namespace {

struct Options {
  std::optional<std::string> Script_Path;
  std::optional<std::string> Devices_Path;
  std::optional<std::string> Sensor_Path;
  std::string Log_Dir;
  double Speed = 0;
  bool Speed_Given = false;
  std::optional<double> Cycle_Minutes;
  std::optional<std::uint64_t> Fault_Seed;
  std::optional<Sim::Fault_Services> Fault_Kinds;
  bool Show_Faults = false;
  std::optional<std::string> Record_Path;
  Nightlog::Recording_Rules Sensor_Rules;
};

using Base::Keep;

// The sim's table. To add an option, add a row to Options (see base/command_line.hpp).
Base::Program Sim_Program(Options& Chosen) {
  Base::Program Described;
  Described.Name = "somnilumina-sim";
  Described.Usage =
      "usage: somnilumina-sim --script FILE [--fast | --speed X] [--devices FILE]\n"
      "                       [--log-dir DIR] [--sensor-file FILE]\n"
      "                       [--seed N [--faults KINDS] [--show-faults]]\n"
      "                       [--channel LABEL] [--uv-per-count UV] [--count-at-zero COUNT]\n"
      "       somnilumina-sim [--speed X] [--cycle MINUTES] [--devices FILE]\n"
      "                       [--log-dir DIR] [--sensor-file FILE]\n";
  Described.Options = {
      {"script", 0, "FILE", "the night to simulate: keys, typed lines, button, sensor, end",
       Keep(Chosen.Script_Path)},
      {"fast", 0, "", "as fast as the machine allows (the default with a script)",
       [&](std::string_view) -> Base::Status {
         Chosen.Speed = 0;
         Chosen.Speed_Given = true;
         return Base::Done{};
       }},
      {"speed", 0, "X", "X times real time",
       [&](std::string_view Text) -> Base::Status {
         const std::optional<double> Speed = Base::Decimal_Of(Text);
         if (!Speed || !(*Speed > 0))
           return Base::Usage_Error("--speed needs a positive number, not '" + std::string(Text) +
                                    "'");
         Chosen.Speed = *Speed;
         Chosen.Speed_Given = true;
         return Base::Done{};
       }},
      {"devices", 0, "FILE", "write the LED, tone and port changes with their times",
       Keep(Chosen.Devices_Path)},
      {"log-dir", 0, "DIR", "where somni.out is written (default: the current directory)",
       Keep(Chosen.Log_Dir)},
      {"sensor-file", 0, "FILE",
       "replay a recording (one count per line at the script's rate) from time 0, before the "
       "script's own sensor lines; its '# start H:MM:SS.hh' line is the time of day at time 0 "
       "unless the script has a start line; an EDF or BDF file gives a signal as counts (see "
       "--channel) and its header's start",
       Keep(Chosen.Sensor_Path)},
      {"seed", 0, "N", "add faults at random times, the same for the same N",
       [&](std::string_view Text) -> Base::Status {
         const std::string Value(Text);
         char* End = nullptr;
         errno = 0;
         const unsigned long long Seed = std::strtoull(Value.c_str(), &End, 10);
         if (End == Value.c_str() || *End != '\0' || errno != 0 || Value.front() == '-')
           return Base::Usage_Error("--seed needs a whole number from 0 to 2^64 - 1, not '" +
                                    Value + "'");
         Chosen.Fault_Seed = Seed;
         return Base::Done{};
       }},
      {"faults", 0, "KINDS",
       "with --seed: the services that fail, comma-separated, of files, goggles, sound, port, "
       "terminal (default: all but the terminal, whose hang-up ends the night)",
       [&](std::string_view Text) -> Base::Status {
         const Base::Result<Sim::Fault_Services> Kinds = Sim::Parse_Fault_Services(Text);
         if (!Kinds.Ok()) return Base::Usage_Error("--faults: " + Kinds.Error());
         Chosen.Fault_Kinds = Kinds.Value();
         return Base::Done{};
       }},
      {"show-faults", 0, "",
       "with --seed: write the faults it added on stderr, as script lines (refused without "
       "--seed)",
       Base::Set(Chosen.Show_Faults)},
      {"record", 0, "FILE",
       "record the sensor as the goggles give it, every sample of the sample clock from the "
       "start to the end, whether or not the monitor reads it then, in the recorder's format "
       "(a '# start H:MM:SS.hh' line, without a script a '# date' line, one count a line), "
       "for somnilumina-tune and somnilumina-report; FILE must not exist. A recording that "
       "cannot be written is said once on stderr, cut back to its last whole line, and the "
       "night goes on (exit status 1 at the end)",
       Keep(Chosen.Record_Path)},
      {"cycle", 0, "MINUTES", "without a script: the sleeper's sleep cycle (default 10)",
       [&](std::string_view Text) -> Base::Status {
         const std::optional<double> Minutes = Base::Decimal_Of(Text);
         if (!Minutes || !(*Minutes >= 1 && *Minutes <= 24 * 60))
           return Base::Usage_Error("--cycle needs a number of minutes from 1 to 1440, not '" +
                                    std::string(Text) + "'");
         Chosen.Cycle_Minutes = Minutes;
         return Base::Done{};
       }},
  };
  for (Base::Option& Row : Nightlog::Recording_Rule_Options(Chosen.Sensor_Rules))
    Described.Options.push_back(std::move(Row));
  Described.Check = [&]() -> Base::Status {
    if (Chosen.Show_Faults && !Chosen.Fault_Seed)
      return Base::Usage_Error("--show-faults shows the faults that --seed N adds: give --seed");
    if (Chosen.Fault_Kinds && !Chosen.Fault_Seed)
      return Base::Usage_Error("--faults chooses the services that --seed N fails: give --seed");
    if ((Chosen.Fault_Seed || Chosen.Show_Faults) && !Chosen.Script_Path)
      return Base::Usage_Error("--seed places faults in a script's night, with --script");
    if (Chosen.Record_Path && (Chosen.Record_Path == Chosen.Devices_Path ||
                               Chosen.Record_Path == Chosen.Script_Path ||
                               Chosen.Record_Path == Chosen.Sensor_Path))
      return Base::Usage_Error("--record needs a file of its own, not '" + *Chosen.Record_Path +
                               "' that another option names");
    if (Chosen.Cycle_Minutes && Chosen.Script_Path)
      return Base::Usage_Error(
          "--cycle is for the sleeper of the interactive mode, without --script");
    return Base::Done{};
  };
  Described.After =
      "\n"
      "Without --script the simulator runs on the terminal, in real time unless --speed X:\n"
      "the keyboard is the console, F12 is the goggle button (read once the monitor runs,\n"
      "not at the two start-up screens), F5 unplugs the goggles and plugs them in again, F6\n"
      "loses the sound card and brings it back, F7 has another program take the parallel\n"
      "port and free it, and the last line shows the sensor, the button, the LEDs, the\n"
      "tone, the devices that are out and the time since the start. The sensor follows a\n"
      "sleeper whose eyes rest (level 0 or 1) and move rapidly in a REM stretch at the end\n"
      "of every sleep cycle, 1/9, 2/9, 3/9 and from then on 4/9 of a cycle long. With the\n"
      "default cycle of 10 minutes REM comes at 8:53-10:00, 17:47-20:00, 26:40-30:00,\n"
      "35:33-40:00, ...; --cycle 90 gives a night as it comes (REM from 80, 160, 240\n"
      "minutes). The monitor detects REM only in its watch mode (press F12 once) and only\n"
      "300 seconds after the press or its last detection. With --sensor-file the recording\n"
      "(100 counts a second) takes the sleeper's place. The time of day starts at the real\n"
      "local time, or with --sensor-file at the recording's '# start' time when it has one.\n"
      "A devices file or a transcript that cannot be written whole is said on stderr at\n"
      "the end, with exit status 1.\n";
  return Described;
}

// The --record file, made before the night: one that exists is refused (it is never replaced);
// one that cannot be made is said, and the night goes on without it.
Base::Result<std::unique_ptr<Posix::Sensor_Recorder>> Open_Recorder(const Options& Chosen) {
  if (!Chosen.Record_Path) return std::unique_ptr<Posix::Sensor_Recorder>();
  auto Made = Posix::Sensor_Recorder::Create(
      *Chosen.Record_Path,
      (Chosen.Log_Dir.empty() ? "" : Chosen.Log_Dir + "/") + std::string(Monitor::Log_Name));
  if (Made.Ok()) return std::move(Made).Value();
  if (Made.Code() == Base::Exit_Bad_Input) return Made.Failed();
  std::cerr << "somnilumina-sim: " << Base::Escaped(Made.Error())
            << "; the night goes on without a recording\n";
  return std::unique_ptr<Posix::Sensor_Recorder>();
}

// The night with its recording: the machine made, run and finished by Run (one call of
// platform/sim or platform/sim_terminal), the recording finished after it. A night that never
// ran takes its recording's file away again; the exit code of a night whose recording is not
// whole is 1, said here unless the night said it already.
template <typename Night>
Base::Result<int> With_Recording(const Options& Chosen, const Night& Run) {
  Base::Result<std::unique_ptr<Posix::Sensor_Recorder>> Made = Open_Recorder(Chosen);
  if (!Made.Ok()) return Made.Failed();
  std::unique_ptr<Posix::Sensor_Recorder>& Recorder = Made.Value();
  bool Ran = false;
  const Base::Result<int> Done = Run(Recorder.get(), [&Ran](Pc::Machine& Machine) {
    Ran = true;
    return Monitor::Somnilumina_Main(Machine);
  });
  if (!Ran) {
    if (Recorder) {
      const std::string Path = Recorder->Path();
      (void)Recorder->Finish();
      Recorder.reset();
      std::remove(Path.c_str());
    }
    return Done;
  }
  int Exit_Code = Done.Ok() ? Done.Value() : Done.Code();
  bool Whole = !Chosen.Record_Path || Recorder;
  if (Recorder) {
    const bool Said = Recorder->Failed();
    Whole = Recorder->Finish();
    if (!Whole && !Said) std::cerr << "somnilumina-sim: " << Base::Escaped(Recorder->Error()) << '\n';
  }
  if (!Whole && Exit_Code == Base::Exit_Ok) Exit_Code = Base::Exit_Failed;
  if (!Done.Ok()) return Base::Failure{Done.Error(), Exit_Code};
  return Exit_Code;
}

std::string Today() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  char Date[16] = "";
  if (localtime_r(&Now, &Local) != nullptr) std::strftime(Date, sizeof Date, "%Y-%m-%d", &Local);
  return Date;
}

// The interactive night's set-up, from the options.
Sim_Terminal::Interactive_Options Interactive_Setup(const Options& Chosen) {
  Sim_Terminal::Interactive_Options Interactive;
  Interactive.Speed = Chosen.Speed_Given ? Chosen.Speed : 1;
  Interactive.Log_Dir = Chosen.Log_Dir;
  Interactive.Lock_Log_Name = Monitor::Log_Name;
  Interactive.Devices_Path = Chosen.Devices_Path;
  Interactive.Sensor_Path = Chosen.Sensor_Path;
  Interactive.Sensor_Rules = Chosen.Sensor_Rules;
  Interactive.Sleeper.Cycle_Ns = static_cast<std::uint64_t>(
      Chosen.Cycle_Minutes.value_or(Sim_Terminal::Default_Cycle_Minutes) * 60 * 1e9);
  Interactive.Sleeper_Counts = {Monitor::Lowest_Reading, Monitor::Highest_Reading};
  return Interactive;
}

// The scripted night's set-up, from the options: the transcript on stdout.
Sim::Scripted_Setup Scripted_Setup(const Options& Chosen) {
  Sim::Scripted_Setup Setup;
  Setup.Night = Sim::Script_File{*Chosen.Script_Path};
  if (Chosen.Sensor_Path) Setup.Recording = Sim::Recording_File{*Chosen.Sensor_Path, Chosen.Sensor_Rules};
  Setup.Fault_Seed = Chosen.Fault_Seed;
  if (Chosen.Fault_Kinds) Setup.Fault_Kinds = *Chosen.Fault_Kinds;
  if (Chosen.Show_Faults) Setup.Faults_Shown = &std::cerr;
  Setup.Log_Dir = Chosen.Log_Dir;
  Setup.Lock_Log_Name = Monitor::Log_Name;
  Setup.Devices_Path = Chosen.Devices_Path;
  Setup.Transcript_Fd = STDOUT_FILENO;
  Setup.Diagnostics = &std::cerr;
  Setup.Speed = Chosen.Speed;
  return Setup;
}

}  // namespace

int main(int Argc, char** Argv) {
  Posix::Ignore_File_Size_Signal();
  Options Chosen;
  return Base::Run_Program(Sim_Program(Chosen), Argc, Argv,
                           std::function<Base::Result<int>()>([&]() -> Base::Result<int> {
                             if (Chosen.Script_Path)
                               return With_Recording(Chosen, [&](auto* Recorder, auto Program) {
                                 Sim::Scripted_Setup Setup = Scripted_Setup(Chosen);
                                 Setup.Recorder = Recorder;
                                 return Sim::Run_Scripted(std::move(Setup), Program);
                               });
                             return With_Recording(Chosen, [&](auto* Recorder, auto Program) {
                               Sim_Terminal::Interactive_Options Setup = Interactive_Setup(Chosen);
                               Setup.Recorder = Recorder;
                               Setup.Record_Date = Today();
                               return Sim_Terminal::Run_Interactive(Setup, Program);
                             });
                           }));
}

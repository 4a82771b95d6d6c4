#include "platform/sim_terminal/interactive_pc.hpp"

#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>

#include "platform/host/host_services.hpp"
#include "platform/sim/output_buffer.hpp"
#include "platform/sim/sensor_source.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/sim_terminal/goggle_console.hpp"

namespace Sim_Terminal {

namespace {

using Pc::Ns_Per_Second;

// The console whose bar an exit through the exit chain (which ends the process without
// returning to the program) must still take away.
Goggle_Console* Console_At_Exit = nullptr;
void Finish_At_Exit() {
  if (Console_At_Exit != nullptr) Console_At_Exit->Finish();
}

}  // namespace

struct Interactive_Pc::Parts {
  std::unique_ptr<Sim::Output_File> Devices_File;
  std::unique_ptr<Pc::Console> Terminal;
  std::unique_ptr<Goggle_Console> Console;
  std::unique_ptr<Sim::Sim_Pc> Machine;
  bool Finished = false;
};

Interactive_Pc::Interactive_Pc(std::unique_ptr<Parts> Made) : Parts_(std::move(Made)) {
  static const bool Registered = std::atexit(Finish_At_Exit) == 0;
  (void)Registered;
  Console_At_Exit = Parts_->Console.get();
}

Interactive_Pc::~Interactive_Pc() {
  (void)Finish();
  Console_At_Exit = nullptr;
}

Pc::Machine& Interactive_Pc::Machine() { return Parts_->Machine->Machine(); }

Base::Status Interactive_Pc::Finish() {
  if (Parts_->Finished) return Base::Done{};
  Parts_->Finished = true;
  Parts_->Machine->Finish();
  Parts_->Console->Finish();
  if (!Parts_->Devices_File) return Base::Done{};
  const Base::Status Written = Parts_->Devices_File->Finish();
  if (!Written.Ok()) return Base::Failure{Written.Error(), Base::Exit_Failed};
  return Base::Done{};
}

Base::Result<std::unique_ptr<Interactive_Pc>> Open_Interactive(
    const Interactive_Options& Options) {
  assert(Options.Sleeper_Counts.Lowest < Options.Sleeper_Counts.Highest &&
         "the sleeper's counts are the monitor's valid readings, given by the program");
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
    return Base::Bad_Input("without --script the simulator needs a terminal");

  std::function<Pc::Integer(std::uint64_t)> Sensor =
      Sim::Sleeper_Model(Options.Sleeper, Options.Sleeper_Counts).As_Sensor_Model();
  // The time of day starts at the local time, or at a recording's own start when it gives one.
  std::optional<Pc::Clock_Time> Start;
  if (Options.Sensor_Path) {
    const Base::Result<Sim::Sensor_Segment> Loaded = Sim::Load_Recording(*Options.Sensor_Path, Options.Sensor_Rules);
    if (!Loaded.Ok()) return Base::Bad_Input(Loaded.Error());
    if (!Loaded.Value().Choice.empty())
      std::cerr << "somnilumina-sim: " << Sim::Escaped(Loaded.Value().Choice) << '\n';
    Start = Loaded.Value().Start;
    // Sample n of the sim falls at n / rate seconds; after the last line the sensor reads 0.
    // The recording is streamed (a file that changes under the run reads 0 from there on).
    auto Replay = std::make_shared<Sim::Recording_Replay>(
        Loaded.Value().Path, Loaded.Value().Count, Loaded.Value().Rules);
    Sensor = [Replay](std::uint64_t Sample_Ns) {
      return Replay->Value_At(Sample_Ns / (Ns_Per_Second / Pc::Sample_Rate_Hz));
    };
  }
  auto Made = std::make_unique<Interactive_Pc::Parts>();
  // The devices file is named here and made only once the log is this machine's.
  if (Options.Devices_Path)
    Made->Devices_File =
        std::make_unique<Sim::Output_File>(*Options.Devices_Path, Sim::Guard_Of_Run(
            Options.Log_Dir, Options.Lock_Log_Name, {Options.Sensor_Path}));

  Host::Install_Signal_Handlers();
  if (!Start) Start = Host::Make_Local_Clock()->Time_Of_Day();
  Made->Terminal = Host::Make_Terminal_Console();
  Goggle_Console::Setup Bar;
  Bar.Size_Fd = STDOUT_FILENO;
  Bar.Speed = Options.Speed;
  Made->Console = std::make_unique<Goggle_Console>(*Made->Terminal, Bar);
  Goggle_Console& Console = *Made->Console;

  Sim::Options Setup;
  Setup.Script.Start = *Start;
  Setup.Log_Dir = Options.Log_Dir;
  Setup.Lock_Log_Name = Options.Lock_Log_Name;
  if (Made->Devices_File) Setup.Devices = &Made->Devices_File->Stream();
  Setup.Diagnostics = &std::cerr;
  Setup.Speed = Options.Speed;
  Setup.Recorder = Options.Recorder;
  Setup.Record_Date = Options.Record_Date;
  Setup.Console = &Console;
  Setup.Sensor_Model = [&Console, Sensor = std::move(Sensor)](std::uint64_t Sample_Ns) {
    const Pc::Integer Value = Sensor(Sample_Ns);
    Console.Note_Sensor(Value);
    return Value;
  };
  Setup.On_Device_Change = [&Console](const Sim::Device_Change& Change) {
    Console.Note_Device_Change(Change);
  };
  Made->Machine = std::make_unique<Sim::Sim_Pc>(std::move(Setup));
  // Refused, the machine touches no file: the devices file named may be the one the log's
  // writer is writing.
  if (Base::Status Held = Made->Machine->Log_Held(); !Held.Ok()) return Held.Failed();
  if (Made->Devices_File)
    if (Base::Status Opened = Made->Devices_File->Open(); !Opened.Ok()) return Base::Bad_Input(Opened.Error());
  Console.Attach(*Made->Machine);
  return std::make_unique<Interactive_Pc>(std::move(Made));
}

Base::Result<int> Run_Interactive(const Interactive_Options& Options,
                                  const std::function<int(Pc::Machine&)>& Program) {
  const Base::Result<std::unique_ptr<Interactive_Pc>> Opened = Open_Interactive(Options);
  if (!Opened.Ok()) return Opened.Failed();
  const int Exit_Code = Program(Opened.Value()->Machine());
  if (const Base::Status Finished = Opened.Value()->Finish(); !Finished.Ok())
    return Base::Failure{Finished.Error(), Exit_Code == Base::Exit_Ok ? Base::Exit_Failed : Exit_Code};
  return Exit_Code;
}

}  // namespace Sim_Terminal

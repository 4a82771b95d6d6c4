#include "platform/sim/scripted_pc.hpp"

#include <ostream>
#include <set>
#include <utility>

#include "base/escaped_text.hpp"
#include "platform/sim/file_faults.hpp"
#include "platform/sim/output_buffer.hpp"

namespace Sim {

// The machine writes into the outputs: declared last, it is the first to go.
struct Scripted_Pc::Parts {
  std::unique_ptr<Output_File> Devices_File;
  std::unique_ptr<Fd_Output_Buffer> Transcript_Buffer;
  std::unique_ptr<std::ostream> Transcript;
  std::unique_ptr<Sim_Pc> Machine;
};

Scripted_Pc::Scripted_Pc(std::unique_ptr<Parts> Made) : Parts_(std::move(Made)) {}
Scripted_Pc::~Scripted_Pc() = default;

Pc::Machine& Scripted_Pc::Machine() { return Parts_->Machine->Machine(); }
Sim_Pc& Scripted_Pc::Sim() { return *Parts_->Machine; }

Base::Status Scripted_Pc::Finish() {
  Parts_->Machine->Finish();
  std::string Errors;
  if (Parts_->Transcript) Parts_->Transcript->flush();
  if (Parts_->Transcript_Buffer && !Parts_->Transcript_Buffer->Error().empty())
    Errors = "cannot write the transcript: " + Parts_->Transcript_Buffer->Error();
  if (Parts_->Devices_File) {
    if (const Base::Status Devices = Parts_->Devices_File->Finish(); !Devices.Ok())
      Errors += (Errors.empty() ? "" : "; ") + Devices.Error();
  }
  if (Errors.empty()) return Base::Done{};
  return Base::Failure{Errors, Base::Exit_Failed};
}

namespace {

struct Script_Reader {
  Base::Result<Script> operator()(Script_File& File) const { return Load_Script(File.Path); }
  Base::Result<Script> operator()(Script_Text& Text) const {
    return Parse_Script(Text.Text, Text.Name, Text.Base_Dir);
  }
  Base::Result<Script> operator()(Script& Parsed) const { return std::move(Parsed); }
};

// The recording as the first sensor segment, from t = 0; or what is wrong with its file.
struct Recording_Reader {
  Base::Result<Sensor_Segment> operator()(const Recording_File& File) const {
    return Load_Recording(File.Path, File.Rules);
  }
  Base::Result<Sensor_Segment> operator()(Recording_Values Values) const {
    Sensor_Segment Segment;
    Segment.Form = Sensor_Segment::Kind::Values;
    Segment.Borrowed_Values = Values;  // read where they are: the caller keeps them
    return Segment;
  }
};

}  // namespace

Base::Result<std::unique_ptr<Scripted_Pc>> Open_Scripted(Scripted_Setup Setup) {
  Base::Result<Script> Parsed = std::visit(Script_Reader{}, Setup.Night);
  if (!Parsed.Ok()) return Base::Bad_Input(Parsed.Error());
  Options Machine_Setup;
  Machine_Setup.Script = std::move(Parsed).Value();
  Script& Night = Machine_Setup.Script;
  if (Setup.Recording) {
    Base::Result<Sensor_Segment> Recording = std::visit(Recording_Reader{}, *Setup.Recording);
    if (!Recording.Ok()) return Base::Bad_Input(Recording.Error());
    // The recording's own start is the time of day, unless the script names one.
    if (!Night.Start_Given && Recording.Value().Start) Night.Start = *Recording.Value().Start;
    Night.Sensor.insert(Night.Sensor.begin(), std::move(Recording).Value());
  }
  // Which signal of an EDF or BDF file is the sensor, once a file.
  if (Setup.Diagnostics != nullptr) {
    std::set<std::string> Told;
    for (const Sensor_Segment& Segment : Night.Sensor)
      if (!Segment.Choice.empty() && Told.insert(Segment.Path).second)
        *Setup.Diagnostics << "somnilumina-sim: " << Base::Escaped(Segment.Choice) << '\n';
  }
  if (Setup.Fault_Seed) {
    const Seeded_Faults Added = Add_Random_Faults(Night, *Setup.Fault_Seed, Setup.Fault_Kinds);
    if (Setup.Faults_Shown != nullptr)
      for (const std::string& Line : Added.Lines()) *Setup.Faults_Shown << Line << '\n';
  }

  auto Made = std::make_unique<Scripted_Pc::Parts>();
  // What the outputs must not be: the log this machine writes and the files the night reads.
  std::optional<std::string> Script_Path;
  std::optional<std::string> Recording_Path;
  if (const auto* File = std::get_if<Script_File>(&Setup.Night)) Script_Path = File->Path;
  if (Setup.Recording)
    if (const auto* File = std::get_if<Recording_File>(&*Setup.Recording))
      Recording_Path = File->Path;
  Posix::Output_Guard Guard =
      Guard_Of_Run(Setup.Files_In_Memory ? std::string() : Setup.Log_Dir,
                   Setup.Files_In_Memory ? std::string() : Setup.Lock_Log_Name,
                   {Script_Path, Recording_Path});
  // The script's own sensor files are read while the night runs.
  for (const Sensor_Segment& Segment : Night.Sensor)
    if (Segment.Form == Sensor_Segment::Kind::File) Guard.Inputs.push_back(Segment.Path);
  // The devices file is named here and made only once the log is this machine's.
  Machine_Setup.Recorder = Setup.Recorder;
  if (Setup.Devices_Path) {
    Made->Devices_File = std::make_unique<Output_File>(*Setup.Devices_Path, Guard);
    Machine_Setup.Devices = &Made->Devices_File->Stream();
  }
  if (Setup.Transcript_Fd >= 0) {
    // A night writes some 70 MB of transcript in lines of about 26 bytes: one write a megabyte.
    Made->Transcript_Buffer = std::make_unique<Fd_Output_Buffer>(Setup.Transcript_Fd);
    Made->Transcript = std::make_unique<std::ostream>(Made->Transcript_Buffer.get());
    Machine_Setup.Transcript = Made->Transcript.get();
  }
  Machine_Setup.Log_Dir = std::move(Setup.Log_Dir);
  Machine_Setup.Files_In_Memory = Setup.Files_In_Memory;
  Machine_Setup.Lock_Log_Name = std::move(Setup.Lock_Log_Name);
  Machine_Setup.Diagnostics = Setup.Diagnostics;
  Machine_Setup.Speed = Setup.Speed;
  // Every port access kept is for the tests that look at it; a whole night has no use for it.
  Machine_Setup.Keep_Port_Log = false;
  Made->Machine = std::make_unique<Sim_Pc>(std::move(Machine_Setup));
  // A refused machine must not be run, nor touch a file: the devices file named may be the
  // one the log's writer is writing.
  if (Base::Status Held = Made->Machine->Log_Held(); !Held.Ok()) return Held.Failed();
  // The transcript goes where stdout was sent before the program started: never into the log
  // or an input (the shell has emptied that file already, but nothing more is written to it).
  if (Setup.Transcript_Fd >= 0) {
    Posix::Output_Rules Transcript_Rules;
    Transcript_Rules.What = "the transcript";
    if (Base::Status Allowed = Posix::Check_Output_Descriptor(Setup.Transcript_Fd, "stdout",
                                                              Transcript_Rules, Guard);
        !Allowed.Ok())
      return Allowed.Failed();
  }
  if (Made->Devices_File)
    if (Base::Status Opened = Made->Devices_File->Open(); !Opened.Ok())
      return Base::Bad_Input(Opened.Error());
  return std::make_unique<Scripted_Pc>(std::move(Made));
}

Base::Result<int> Run_Scripted(Scripted_Setup Setup,
                               const std::function<int(Pc::Machine&)>& Program) {
  Base::Result<std::unique_ptr<Scripted_Pc>> Opened = Open_Scripted(std::move(Setup));
  if (!Opened.Ok()) return Opened.Failed();
  Scripted_Pc& Pc = *Opened.Value();
  const int Exit_Code = Program(Pc.Machine());
  const int Failed_Code = Exit_Code == Base::Exit_Ok ? Base::Exit_Failed : Exit_Code;
  if (const Base::Status Finished = Pc.Finish(); !Finished.Ok()) return Base::Failure{Finished.Error(), Failed_Code};
  // A log that another program made and took while this one was at its screens.
  if (const Base::Status Held = Pc.Sim().Log_Held(); !Held.Ok()) return Base::Failure{Held.Error(), Failed_Code};
  return Exit_Code;
}

}  // namespace Sim

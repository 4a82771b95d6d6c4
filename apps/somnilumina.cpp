// The monitor on this PC: the terminal, the goggles on the joystick and parallel ports, the
// sound card. Its command line takes --record FILE, --help and --version; it reads no
// environment or configuration.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/command_line.hpp"
#include "base/escaped_text.hpp"
#include "monitor/context.hpp"
#include "monitor/event_log.hpp"
#include "platform/host/devices/device_log.hpp"
#include "platform/host/host_pc.hpp"
#include "platform/posix/file_size_limit.hpp"
#include "platform/posix/sensor_recorder.hpp"

namespace {

// The monitor's table. To add an option, add a row to Options (see base/command_line.hpp).
Base::Program Monitor_Program(std::optional<std::string>& Record_Path) {
  Base::Program Described;
  Described.Name = "somnilumina";
  Described.Usage = "usage: somnilumina [--record FILE] | --help | --version\n";
  Described.Description =
      "The night-time REM-sleep monitor, in this terminal: it watches the goggles' sensor,\n"
      "flashes their LEDs as a cue some seconds after it detects REM sleep, sounds the alarm\n"
      "that the goggle button stops, and logs the night to somni.out in the current\n"
      "directory. Every run starts from the default settings; F3 changes them until it ends.\n"
      "\n";
  Described.Options = {
      {"record", 0, "FILE",
       "record the goggles' sensor beside the night: every sample of the 100 Hz sample clock "
       "from the start to the end, whether or not the monitor reads it then (while the LEDs "
       "flash too), in the recorder's format ('# start H:MM:SS.hh', '# date YYYY-MM-DD', one "
       "count a line, 0 while the goggles are unplugged), for somnilumina-report --recording "
       "and somnilumina-tune. FILE must not exist. The screens and the log are the same with "
       "and without it; a recording that cannot be written is said once in the devices log "
       "and never stops the night, the file cut back to its last whole line (exit status 1 "
       "at the end)",
       Base::Keep(Record_Path)},
  };
  Described.After =
      "\n"
      "Exit status: 0 at every orderly end; 1 when the timer tick cannot be started, another\n"
      "program writes the log or the recording could not be written whole; 2 bad usage or a\n"
      "--record FILE that exists, with nothing started.\n";
  return Described;
}

// The monitor's own exit code, or the refusal of the log with its code.
Base::Result<int> Run_Monitor(const std::optional<std::string>& Record_Path) {
  // The recording's file first: one that exists is refused before any device is touched; one
  // that cannot be made is said in the devices log, and the night goes on without it.
  std::unique_ptr<Posix::Sensor_Recorder> Recorder;
  bool Recording_Lost = false;
  if (Record_Path) {
    auto Made = Posix::Sensor_Recorder::Create(*Record_Path, std::string(Monitor::Log_Name));
    if (!Made.Ok() && Made.Code() == Base::Exit_Bad_Input)
      return Base::Failure{Made.Error(), Made.Code()};
    if (Made.Ok()) {
      Recorder = std::move(Made).Value();
    } else {
      Host::Log_Device_Line("somnilumina", Made.Error() + "; the night goes on without a recording");
      Recording_Lost = true;
    }
  }
  Host::Host_Pc Machine(Monitor::Log_Name);
  if (const Base::Status Held = Machine.Log_Held(); !Held.Ok()) {
    if (Recorder) {
      (void)Recorder->Finish();
      std::remove(Record_Path->c_str());
    }
    return Held.Failed();
  }
  if (Recorder) Machine.Start_Recording(*Recorder);
  int Exit_Code = Monitor::Somnilumina_Main(Machine.Machine());
  Machine.Shut_Down();
  if (Recorder && Recorder->Failed()) Recording_Lost = true;  // said in the devices log
  if (Recording_Lost) {
    std::fprintf(stderr, "somnilumina: the recording %s is not whole: see the devices log %s\n",
                 Base::Escaped(*Record_Path).c_str(),
                 Base::Escaped(Host::Device_Log_Path()).c_str());
    if (Exit_Code == 0) Exit_Code = Base::Exit_Failed;
  }
  // A log that another program made and took while this one was at its screens: the monitor
  // could not use it.
  if (const Base::Status Held = Machine.Log_Held(); !Held.Ok())
    return Base::Failure{Held.Error(), Exit_Code == Base::Exit_Ok ? Base::Exit_Failed : Exit_Code};
  return Exit_Code;
}

}  // namespace

int main(int Argc, char** Argv) {
  // A file size limit makes a write fail (the log's record cut back and said, as on a full
  // disk), never ends the night in the middle of a record.
  Posix::Ignore_File_Size_Signal();
  std::optional<std::string> Record_Path;
  return Base::Run_Program(Monitor_Program(Record_Path), Argc, Argv,
                           std::function<Base::Result<int>()>(
                               [&]() -> Base::Result<int> { return Run_Monitor(Record_Path); }));
}

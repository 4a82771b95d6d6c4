#include "platform/host/host_pc.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/host/devices/device_log.hpp"
#include "platform/host/devices/joystick.hpp"
#include "platform/host/console/pass_waiter.hpp"
#include "platform/host/host_services.hpp"
#include "platform/posix/posix_files.hpp"

namespace Host {

namespace {

class No_Serial_Bios final : public Pc::Bios_Serial {
 public:
  // The host has no BIOS serial service: the call has no effect.
  Pc::Registers Call(Pc::Registers In) override { return In; }
};

Host_Pc* Current = nullptr;

class Host_Exit_Chain final : public Pc::Exit_Chain {
 public:
  [[noreturn]] void Halt(int Exit_Code) override {
    Run();
    if (Current != nullptr) Current->Shut_Down();
    std::exit(Exit_Code);
  }
};

}  // namespace

struct Host_Pc::Parts {
  // The watching pass's one wait, shared by the stick's sample clock and the console's key
  // test; first, so that it outlives both.
  Pass_Waiter Waiter;
  std::unique_ptr<Pc::Console> Console;
  std::unique_ptr<Pc::Clock> Clock;
  std::unique_ptr<Pc::Delay> Delay;
  Posix::Posix_Files Files;
  std::unique_ptr<Pc::Interrupts> Interrupts;
  std::unique_ptr<Sdl_Joystick> Joystick;
  std::unique_ptr<Pc::Speaker> Speaker;
  std::unique_ptr<Pc::Io_Ports> Ports;
  std::unique_ptr<Pc::Memory> Memory;
  No_Serial_Bios Serial_Bios;
  Host_Exit_Chain Exit;
  Posix::Sensor_Recorder* Recorder = nullptr;  // the recording beside the night, if any
  bool Down = false;
};

Host_Pc::Host_Pc(std::string_view Log_Name) : Parts_(std::make_unique<Parts>()) {
  if (!Log_Name.empty() && !Parts_->Files.Lock_Log(Log_Name)) {
    Parts_->Down = true;
    return;
  }
  Current = this;
  Install_Signal_Handlers();
  Parts_->Console = Make_Terminal_Console(&Parts_->Waiter);
  Parts_->Clock = Make_Local_Clock();
  Parts_->Delay = Make_Sleep_Delay();
  Parts_->Interrupts = Make_Tick_Interrupts();
  Parts_->Joystick = std::make_unique<Sdl_Joystick>(Stick_Pace::Sample_Clock, &Parts_->Waiter);
  Parts_->Speaker = Make_Sdl_Speaker();
  Parts_->Ports = Make_Host_Ports();
  Parts_->Memory = Make_Host_Memory();
  auto& P = *Parts_;
  Machine_ = std::make_unique<Pc::Machine>(Pc::Machine{
      *P.Console, *P.Clock, *P.Delay, P.Files, *P.Interrupts, *P.Joystick, *P.Speaker, *P.Ports,
      *P.Memory, P.Serial_Bios, P.Exit});
}

Host_Pc::~Host_Pc() {
  Shut_Down();
  if (Current == this) Current = nullptr;
}

Base::Status Host_Pc::Log_Held() const {
  if (Parts_->Files.Refusal().empty()) return Base::Done{};
  return Base::Failure{Parts_->Files.Refusal(), Base::Exit_Failed};
}

void Host_Pc::Shut_Down() {
  if (Parts_->Down) return;
  Parts_->Down = true;
  // The tone ends with the program; the tick stops before the devices go away.
  Parts_->Speaker->Off();
  Parts_->Interrupts.reset();
  Parts_->Speaker.reset();
  if (Parts_->Joystick) Parts_->Joystick->Stop_Recording();
  // The recording's last lines reach the disk on every way out, an exit by the chain too.
  if (Parts_->Recorder != nullptr) {
    const bool Said = Parts_->Recorder->Failed();
    if (!Parts_->Recorder->Finish() && !Said)
      Log_Device_Line("somnilumina", Parts_->Recorder->Error());
    Parts_->Recorder = nullptr;
  }
  Parts_->Joystick.reset();
  Parts_->Ports.reset();
  // The console goes last: it sends any text it still holds and gives the terminal back.
  Parts_->Console.reset();
  Restore_Terminal();
  // The devices' last word, when they have one (the LEDs may be lit), is the screen's last line.
  if (const std::string Warning = Take_Device_End_Warning(); !Warning.empty()) {
    const std::string Line = Warning + "\n";
    std::fwrite(Line.data(), 1, Line.size(), stdout);
    std::fflush(stdout);
  }
}

void Host_Pc::Start_Recording(Posix::Sensor_Recorder& To) {
  if (Parts_->Down || !Parts_->Joystick) return;
  Parts_->Recorder = &To;
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  char Date[16] = "";
  if (localtime_r(&Now, &Local) != nullptr) std::strftime(Date, sizeof Date, "%Y-%m-%d", &Local);
  // The recording's thread reads the time of day of its first sample on a clock of its own.
  Parts_->Joystick->Start_Recording(
      [&To, Date = std::string(Date), Clock = std::shared_ptr<Pc::Clock>(Make_Local_Clock()),
       Started = false, Said = false](Pc::Integer Count) mutable {
        if (!Started) {
          Started = true;
          To.Start(Clock->Time_Of_Day(), Date);
        }
        To.Add(Count);
        if (To.Failed() && !Said) {
          Said = true;
          Log_Device_Line("somnilumina", To.Error() + "; the night goes on");
        }
      });
}

}  // namespace Host

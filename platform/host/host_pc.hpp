// The virtual PC on a Linux host.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/exit_codes.hpp"
#include "platform/pc.hpp"
#include "platform/posix/sensor_recorder.hpp"

namespace Host {

class Host_Pc {
 public:
  // With a log name, the log is locked first of all, one writer per log: when another program
  // writes it, no device is touched and Log_Held() says who holds it.
  explicit Host_Pc(std::string_view Log_Name = {});
  ~Host_Pc();
  Host_Pc(const Host_Pc&) = delete;
  Host_Pc& operator=(const Host_Pc&) = delete;

  Pc::Machine& Machine() { return *Machine_; }
  // Done while the log is this program's; else the failure (Base::Exit_Failed) whose line names
  // the log and the program that holds it (at construction: the machine must not be run then;
  // or later, when the log was made anew and another program had taken it, and the monitor
  // could not use it).
  Base::Status Log_Held() const;
  // Stops the tone, darkens nothing (the LEDs keep their last byte as the port does), stops the
  // tick, sends the console's last text and restores the terminal. Runs once, at the end; the
  // machine's services are not used after it.
  void Shut_Down();

  // The goggles' sensor recorded beside the night, every instant of the sample clock from now
  // to Shut_Down, whether or not the monitor reads it (see Sdl_Joystick::Start_Recording),
  // with its "# start" and "# date" lines. A write that fails is said once in the device log
  // and the night goes on; Shut_Down finishes the file (Failed() then says whether it is
  // whole), on an exit through the exit chain too.
  void Start_Recording(Posix::Sensor_Recorder& To);

 private:
  struct Parts;
  std::unique_ptr<Parts> Parts_;
  std::unique_ptr<Pc::Machine> Machine_;
};

}  // namespace Host

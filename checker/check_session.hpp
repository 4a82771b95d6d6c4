// The two runs of somnilumina-check: the check at the terminal (the device report, the live
// sensor and button, the LEDs and the tone on keys) and the recorder that runs all night
// beside the monitor (the sensor at 100 Hz into a file, no terminal of its own).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/exit_codes.hpp"
#include "base/result.hpp"
#include "platform/host/inert_services.hpp"
#include "platform/pc.hpp"
#include "platform/posix/sensor_recorder.hpp"

namespace Checker {

// A machine around the goggle devices given, for the goggle interface; the other services do
// nothing (the check uses none of them).
class Goggle_Machine {
 public:
  Goggle_Machine(Pc::Console& Console, Pc::Bios_Joystick& Joystick, Pc::Speaker& Speaker,
                 Pc::Io_Ports& Ports);
  Pc::Machine& Machine() { return Machine_; }

 private:
  class Quiet_Exit final : public Pc::Exit_Chain {
   public:
    [[noreturn]] void Halt(int Exit_Code) override;
  };
  Host::Inert_Clock Clock_;
  Host::Inert_Delay Delay_;
  Host::Inert_Files Files_;
  Host::Inert_Interrupts Interrupts_;
  Host::Inert_Memory Memory_;
  Host::Inert_Bios Serial_;
  Quiet_Exit Exit_;
  Pc::Machine Machine_;
};

// The check at the terminal (or on a stdin that is no terminal, read as keys): l flashes the
// LEDs, t sounds the tone, q, the end of the input or an end request (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) ends it with the LEDs dark and the tone off.
Base::Status Run_Check();

// The sensor recording's writer (the monitor and the sim write the same).
using Sensor_Recorder = Posix::Sensor_Recorder;

// Whether the joystick is there, asked every Every samples while recording; each time it goes
// or comes back, Say gets one line with the time of day. Without Present nothing is asked.
struct Joystick_Watch {
  std::string Date;  // the day the recording starts, for its "# date" line; "" for none
  std::function<bool()> Present;
  std::function<void(const std::string&)> Say;
  unsigned Every = Pc::Sample_Rate_Hz;  // a second of samples
};

// Records the sensor (A-x of the machine's joystick, read at the joystick's pace) until Stop
// gives true or a write fails; Stop is asked after each sample. The time of day of the first
// sample comes from Clock. A joystick that is gone is recorded as the monitor reads it then
// (0), and Watch says when it went and when it came back.
void Record(Sensor_Recorder& Recorder, Pc::Machine& Machine, Pc::Clock& Clock,
            const std::function<bool()>& Stop, const Joystick_Watch& Watch = {});

// somnilumina-check --record PATH: the recorder on the host's joystick alone (the parallel port
// and the sound card are left to the monitor), without touching the terminal: no keys are
// read, its mode is left as it is. SIGINT, SIGTERM and SIGHUP end it with the file complete.
// With no joystick it says so (the device report on stderr) and fails with Base::Exit_Bad_Input
// before PATH is created; a recording that could not be written whole fails with
// Base::Exit_Failed.
Base::Status Run_Record(const std::string& Path);

}  // namespace Checker

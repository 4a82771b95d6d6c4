// What somnilumina-check says about the goggle devices: one report per device, with what to do
// when it is missing, and the advice on access only when access is what is missing.
#pragma once

#include <optional>
#include <string>

#include "platform/host/devices/device_access.hpp"
#include "platform/host/devices/joystick.hpp"
#include "platform/host/devices/mixer.hpp"
#include "platform/host/devices/ports.hpp"
#include "platform/host/devices/speaker.hpp"
#include "platform/pc.hpp"

namespace Checker {

// The probes of the device files and of the session live with the host's devices, which log
// what access is missing during the night too.
using Host::Device_Access;
using Host::On_Seat;
using Host::Open_Error;
using Host::Probe_Devices;
using Host::Probe_Event_Devices;
using Host::Probe_Sound_Devices;

std::string Joystick_Report(const Host::Joystick_Info& Info, const std::string& Sdl_Error,
                            const Device_Access& Events, bool Seat);
// Open_Errno: the result of Open_Error on the port's path (not looked at when it is claimed).
std::string Port_Report(const Host::Port_Status& Status, int Open_Errno);
// Mixer_Problem: what keeps the tone from being heard on the card's mixer; empty: nothing.
std::string Audio_Report(const std::optional<Host::Audio_Output>& Output,
                         const std::string& Audio_Error, const Device_Access& Sound, bool Seat,
                         const std::string& Mixer_Problem);


struct Live_State {
  Pc::Integer Sensor = 0;
  bool Button_Held = false;
  bool Joystick_Present = false;
  bool Flashing = false;
  bool Tone_On = false;
  bool Port = true;   // the LEDs' port is held: a flash reaches the goggles
  bool Sound = true;  // a sound output that plays somewhere is open
};
// The live line, starting with a carriage return so that it overwrites the one before.
std::string Live_Line(const Live_State& State);

}  // namespace Checker

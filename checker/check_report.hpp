// What somnilumina-check says about the goggle devices: one report per device, with what to do
// when it is missing, and the advice on access only when access is what is missing.
#pragma once

#include <optional>
#include <string>

#include "platform/host/devices_host.hpp"
#include "platform/pc.hpp"

namespace Checker {

// The device files of a folder that match a name prefix (event* in /dev/input, the card files
// in /dev/snd), tried for reading: how many there are, how many opened, how many refused the
// user (EACCES or EPERM).
struct Device_Access {
  int Found = 0;
  int Readable = 0;
  int Denied = 0;
};
Device_Access Probe_Devices(const std::string& Folder, const std::string& Prefix, int Open_Flags);
// /dev/input/event*, read-only: what the joystick needs.
Device_Access Probe_Event_Devices(const std::string& Folder = "/dev/input");
// The sound card's control and PCM devices in /dev/snd, read and write.
Device_Access Probe_Sound_Devices(const std::string& Folder = "/dev/snd");

// True in a session that logind gave a seat (a desktop or a text console at the machine),
// where the seat's devices (joysticks, sound) are opened to the user by uaccess; false over
// ssh or without logind.
bool On_Seat();

// Opens Path read and write and closes it again: 0, or the errno value of the failed open.
int Open_Error(const std::string& Path);

std::string Joystick_Report(const Host::Joystick_Info& Info, const std::string& Sdl_Error,
                            const Device_Access& Events, bool Seat);
// Open_Errno: the result of Open_Error on the port's path (not looked at when it is claimed).
std::string Port_Report(const Host::Port_Status& Status, int Open_Errno);
// Mixer_Problem: what keeps the tone from being heard on the card's mixer; empty: nothing.
std::string Audio_Report(const std::optional<Host::Audio_Output>& Output,
                         const std::string& Audio_Error, const Device_Access& Sound, bool Seat,
                         const std::string& Mixer_Problem);

// The sensor counts the monitor takes as readings: above 2 and below 200.
inline constexpr Pc::Integer Lowest_Reading = 3;
inline constexpr Pc::Integer Highest_Reading = 199;

struct Live_State {
  Pc::Integer Sensor = 0;
  bool Button_Held = false;
  bool Joystick_Present = false;
  bool Flashing = false;
  bool Tone_On = false;
};
// The live line, starting with a carriage return so that it overwrites the one before.
std::string Live_Line(const Live_State& State);

}  // namespace Checker

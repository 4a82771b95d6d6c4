#include "checker/check_report.hpp"


#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/text_fill.hpp"
#include "monitor/record_limits.hpp"
#include "base/escaped_text.hpp"

namespace Checker {

namespace {

constexpr std::size_t Label_Width = 15;  // "Parallel port: "
constexpr std::size_t Screen_Width = 80;

// Text (words between blanks) as lines of at most 80 columns: the first starts with Label,
// padded to the label column, the others are indented to it.
std::string Wrap(std::string_view Label, std::string_view Text) {
  std::string Out(Label);
  Out.resize(Label_Width, ' ');
  return Out + Base::Filled(Text, Label_Width, Label_Width, Screen_Width);
}

std::string Join_Group(const char* Group) {
  return std::string("join the '") + Group + "' group: sudo usermod -aG " + Group +
         " $USER, then log in again (or run 'newgrp " + Group + "' in this terminal).";
}

}  // namespace

std::string Joystick_Report(const Host::Joystick_Info& Info, const std::string& Sdl_Error,
                            const Device_Access& Events, bool Seat) {
  constexpr std::string_view Label = "Joystick:";
  if (!Sdl_Error.empty())
    return Wrap(Label, "cannot start SDL's joystick support (" + Base::Escaped(Sdl_Error) + ").");
  if (Info.Present) {
    // The name is the device's own: it reaches the terminal escaped.
    std::string Line =
        Wrap(Label, Base::Escaped(Info.Name) + " (" + std::to_string(Info.Axes) + " axes, " +
                        std::to_string(Info.Buttons) + " buttons)");
    if (Info.Axes < 1) Line += Wrap({}, "it has no axis: the sensor (axis 1) will read 0");
    if (Info.Buttons < 1)
      Line += Wrap({}, "it has no button: the goggle button (button 1) cannot be read");
    return Line;
  }
  if (Events.Denied == 0)
    return Wrap(Label,
                "none found. Check that the goggles are plugged in. Goggles plugged in now "
                "are taken up.");
  // Access is what is missing: some input device refused us, and the goggles may be it.
  std::string Text = "none found. You may not read " + std::to_string(Events.Denied) +
                     " of the " + std::to_string(Events.Found) +
                     " input devices (/dev/input/event*); the goggles may be one of them. ";
  if (Seat)
    Text += "This session has a seat: the desktop opens joysticks to you by itself (logind's "
            "uaccess). If the goggles' adapter is not taken for a joystick there, or to use "
            "them from elsewhere (ssh), ";
  else
    Text += "This session has no seat (ssh, or no logind), so no device is opened to you by "
            "a desktop: to read the goggles, ";
  return Wrap(Label, Text + Join_Group("input"));
}

std::string Port_Report(const Host::Port_Status& Status, int Open_Errno) {
  constexpr std::string_view Label = "Parallel port:";
  if (Status.Claimed) return Wrap(Label, Status.Path + ", the LEDs on data line D0");
  std::string Text = Status.Path + ": ";
  if (Status.Waiting)
    return Wrap(Label, Text + "the kernel has not answered the claim of the port yet (another "
                              "program's claim may be holding it up). Until then the LEDs "
                              "stay dark.");
  if (Status.In_Use)
    return Wrap(Label, Text + "in use by " + Base::Escaped(Status.Holder) +
                           ". The check leaves a port that is in use alone, so as not to "
                           "stop the monitor's night; end that program to try the LEDs here.");
  if (Open_Errno == ENOENT || Open_Errno == ENODEV || Open_Errno == ENXIO) {
    Text += "no such device. Check that the computer has a parallel port (enabled in the "
            "firmware set-up) and that the ppdev module is loaded (sudo modprobe ppdev).";
  } else if (Open_Errno == EACCES || Open_Errno == EPERM) {
    Text += "you may not use it. To drive the LEDs, " + Join_Group("lp");
  } else {
    Text += (Status.Error.empty() ? std::string(std::strerror(Open_Errno)) : Status.Error) + ".";
  }
  return Wrap(Label, Text + " Until then the LEDs stay dark.");
}

std::string Audio_Report(const std::optional<Host::Audio_Output>& Output,
                         const std::string& Audio_Error, const Device_Access& Sound, bool Seat,
                         const std::string& Mixer_Problem) {
  constexpr std::string_view Label = "Audio:";
  if (Output) {
    // The names come from the sound libraries and the card: they reach the terminal escaped.
    const std::string Device =
        Output->Device.empty() ? "the default output" : Base::Escaped(Output->Device);
    std::string Line = Wrap(Label, Device + " (SDL driver " + Base::Escaped(Output->Driver) +
                                       ", " + std::to_string(Output->Rate_Hz) + " Hz)");
    if (!Mixer_Problem.empty())
      Line += Wrap({}, "but the alarm will not be heard: " + Base::Escaped(Mixer_Problem));
    return Line;
  }
  std::string Text = "no audio output (" + Base::Escaped(Audio_Error) + "). ";
  if (Sound.Denied > 0 && Sound.Readable == 0) {
    Text += "You may not use the sound card (/dev/snd). ";
    if (Seat)
      Text += "On a desktop the sound server (PipeWire or PulseAudio) plays it for you: check "
              "that it runs ('pactl info'). Without a sound server, ";
    else
      Text += "This session has no seat, so no desktop's sound server plays it for you: to "
              "use the card directly, ";
    Text += Join_Group("audio");
  } else if (Sound.Found == 0) {
    Text += "No sound card found (/dev/snd, 'aplay -l'), and no sound server took the tone "
            "('pactl info').";
  } else {
    Text += "Check that the sound server (PipeWire or PulseAudio) runs and has an output "
            "('pactl info'), or that ALSA sees a card ('aplay -l').";
  }
  return Wrap(Label, Text + " Until then the alarm is silent.");
}

std::string Live_Line(const Live_State& S) {
  const char* Range = !S.Joystick_Present           ? "no joystick "
                      : Monitor::In_Window(S.Sensor) ? "in range    "
                                                     : "out of range";
  // What could not be done is said where it was asked for.
  const char* Leds = !S.Flashing ? "dark    " : S.Port ? "flashing" : "flashing (no port)";
  const char* Tone = !S.Tone_On ? "off" : S.Sound ? "on " : "on (no sound card)";
  char Line[160];
  std::snprintf(Line, sizeof Line, "sensor %3d %s  button %s  LEDs %s  tone %s", S.Sensor, Range,
                S.Button_Held ? "HELD" : "up  ", Leds, Tone);
  std::string Text = Line;
  // Within 79 columns, so that the carriage return finds the line's start; every line as
  // long, so that each overwrites the one before whole.
  constexpr std::size_t Width = 79;
  if (Text.size() > Width) {
    std::snprintf(Line, sizeof Line, "sensor %d %s button %s LEDs %s tone %s", S.Sensor, Range,
                  S.Button_Held ? "HELD" : "up", Leds, Tone);
    Text = Line;
    std::string Single;
    for (const char C : Text)
      if (C != ' ' || Single.empty() || Single.back() != ' ') Single += C;
    Text = Single;
  }
  Text.resize(Width, ' ');
  return "\r" + Text;
}

}  // namespace Checker

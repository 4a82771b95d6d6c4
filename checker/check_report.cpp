#include "checker/check_report.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Checker {

namespace {

constexpr const char* Indent = "               ";

std::string Join_Group(const char* Group) {
  return std::string(Indent) + "join the '" + Group + "' group: sudo usermod -aG " + Group +
         " $USER, then log\n" + Indent + "in again (or run 'newgrp " + Group + "' in this terminal).\n";
}

}  // namespace

Device_Access Probe_Devices(const std::string& Folder, const std::string& Prefix,
                            int Open_Flags) {
  Device_Access Access;
  DIR* Listing = opendir(Folder.c_str());
  if (Listing == nullptr) return Access;
  while (const dirent* Entry = readdir(Listing)) {
    const std::string Name = Entry->d_name;
    if (Name.rfind(Prefix, 0) != 0) continue;
    ++Access.Found;
    const int Fd = open((Folder + "/" + Name).c_str(), Open_Flags | O_NONBLOCK | O_CLOEXEC);
    if (Fd >= 0) {
      ++Access.Readable;
      close(Fd);
    } else if (errno == EACCES || errno == EPERM) {
      ++Access.Denied;
    }
  }
  closedir(Listing);
  return Access;
}

Device_Access Probe_Event_Devices(const std::string& Folder) {
  return Probe_Devices(Folder, "event", O_RDONLY);
}

Device_Access Probe_Sound_Devices(const std::string& Folder) {
  Device_Access Control = Probe_Devices(Folder, "control", O_RDWR);
  const Device_Access Pcm = Probe_Devices(Folder, "pcm", O_RDWR);
  Control.Found += Pcm.Found;
  Control.Readable += Pcm.Readable;
  Control.Denied += Pcm.Denied;
  return Control;
}

bool On_Seat() {
  const char* Seat = std::getenv("XDG_SEAT");
  return Seat != nullptr && *Seat != '\0';
}

int Open_Error(const std::string& Path) {
  const int Fd = open(Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return errno;
  close(Fd);
  return 0;
}

std::string Joystick_Report(const Host::Joystick_Info& Info, const std::string& Sdl_Error,
                            const Device_Access& Events, bool Seat) {
  if (!Sdl_Error.empty())
    return "Joystick:      cannot start SDL's joystick support (" + Sdl_Error + ").\n";
  if (Info.Present) {
    std::string Line = "Joystick:      " + Info.Name + " (" + std::to_string(Info.Axes) +
                       " axes, " + std::to_string(Info.Buttons) + " buttons)\n";
    if (Info.Axes < 1) Line += std::string(Indent) + "it has no axis: the sensor (axis 1) will read 0\n";
    if (Info.Buttons < 1)
      Line += std::string(Indent) +
              "it has no button: the goggle button (button 1) cannot be read\n";
    return Line;
  }
  std::string Line = "Joystick:      none found.";
  if (Events.Denied == 0) {
    return Line + " Check that the goggles are plugged in. Goggles plugged in\n" + Indent +
           "now are taken up.\n";
  }
  // Access is what is missing: some input device refused us, and the goggles may be it.
  Line += " You may not read " + std::to_string(Events.Denied) + " of the " +
          std::to_string(Events.Found) + " input devices\n" + Indent +
          "(/dev/input/event*); the goggles may be one of them.\n";
  if (Seat) {
    Line += std::string(Indent) +
            "This session has a seat: the desktop opens joysticks to you by itself (logind's\n" +
            Indent +
            "uaccess). If the goggles' adapter is not taken for a joystick there, or to use\n" +
            Indent + "them from elsewhere (ssh),\n";
  } else {
    Line += std::string(Indent) +
            "This session has no seat (ssh, or no logind), so no device is opened to you by\n" +
            Indent + "the desktop: to read the goggles,\n";
  }
  return Line + Join_Group("input");
}

std::string Port_Report(const Host::Port_Status& Status, int Open_Errno) {
  if (Status.Claimed) return "Parallel port: " + Status.Path + ", the LEDs on data line D0\n";
  std::string Line = "Parallel port: " + Status.Path + ": ";
  if (Open_Errno == ENOENT || Open_Errno == ENODEV || Open_Errno == ENXIO) {
    Line += std::string("no such device.\n") + Indent +
            "Check that the computer has a parallel port (enabled in the firmware set-up)\n" +
            Indent + "and that the ppdev module is loaded (sudo modprobe ppdev).\n";
  } else if (Open_Errno == EACCES || Open_Errno == EPERM) {
    Line += std::string("you may not use it. To drive the LEDs,\n") + Join_Group("lp");
  } else {
    Line += (Status.Error.empty() ? std::string(std::strerror(Open_Errno)) : Status.Error) +
            ".\n";
  }
  return Line + Indent + "Until then the LEDs stay dark.\n";
}

std::string Audio_Report(const std::optional<Host::Audio_Output>& Output,
                         const std::string& Audio_Error, const Device_Access& Sound, bool Seat,
                         const std::string& Mixer_Problem) {
  if (Output) {
    const std::string Device = Output->Device.empty() ? "the default output" : Output->Device;
    std::string Line = "Audio:         " + Device + " (SDL driver " + Output->Driver + ", " +
                       std::to_string(Output->Rate_Hz) + " Hz)\n";
    if (!Mixer_Problem.empty())
      Line += std::string(Indent) + "but the alarm will not be heard: " + Mixer_Problem + "\n";
    return Line;
  }
  std::string Line = "Audio:         no audio output (" + Audio_Error + ").\n";
  if (Sound.Denied > 0 && Sound.Readable == 0) {
    Line += std::string(Indent) + "You may not use the sound card (/dev/snd).";
    if (Seat) {
      Line += std::string(" On a desktop the sound server\n") + Indent +
              "(PipeWire or PulseAudio) plays it for you: check that it runs ('pactl info').\n" +
              Indent + "Without a sound server,\n";
    } else {
      Line += std::string(" This session has no seat, so no\n") + Indent +
              "sound server of a desktop plays it for you: to use the card directly,\n";
    }
    Line += Join_Group("audio");
  } else if (Sound.Found == 0) {
    Line += std::string(Indent) + "No sound card found (/dev/snd, 'aplay -l'), and no sound " +
            "server took the\n" + Indent + "tone ('pactl info').\n";
  } else {
    Line += std::string(Indent) +
            "Check that the sound server (PipeWire or PulseAudio) runs and has an output\n" +
            Indent + "('pactl info'), or that ALSA sees a card ('aplay -l').\n";
  }
  return Line + Indent + "Until then the alarm is silent.\n";
}

std::string Live_Line(const Live_State& S) {
  char Line[128];
  const char* Range = !S.Joystick_Present ? "no joystick "
                      : (S.Sensor >= Lowest_Reading && S.Sensor <= Highest_Reading)
                          ? "in range    "
                          : "out of range";
  std::snprintf(Line, sizeof Line, "\rsensor %3d %s  button %s  LEDs %s  tone %s ", S.Sensor,
                Range, S.Button_Held ? "HELD" : "up  ", S.Flashing ? "flashing" : "dark    ",
                S.Tone_On ? "on " : "off");
  return Line;
}

}  // namespace Checker

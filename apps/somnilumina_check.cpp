// somnilumina-check: tries the goggles before going to bed. It tells which joystick, parallel
// port and audio output it found, shows the sensor count and the goggle button live, flashes
// the LEDs and sounds the alarm tone on a key, and can record the sensor for the simulator.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "devices/goggles.hpp"
#include "platform/host/devices_host.hpp"
#include "platform/host/inert_services.hpp"
#include "platform/host/timing_monotonic.hpp"

namespace {

constexpr Pc::Word Check_Tone_Hz = 400;
constexpr std::int64_t Flash_Half_Ns = 200'000'000;  // LEDs 200 ms on, 200 ms off
constexpr unsigned Reads_Per_Line = 10;              // the live line changes 10 times a second
// The sensor counts the monitor takes as readings: above 2 and below 200.
constexpr Pc::Integer Lowest_Reading = 3;
constexpr Pc::Integer Highest_Reading = 199;

constexpr int Exit_Ok = 0;
constexpr int Exit_Failed = 1;
constexpr int Exit_Usage = 2;

constexpr char Key_Flash = 'l';
constexpr char Key_Tone = 't';
constexpr char Key_Quit = 'q';

const char* const Usage =
    "Usage: somnilumina-check [--record FILE]\n"
    "       somnilumina-check --help\n"
    "\n"
    "Tries the goggles before going to bed: tells which joystick, parallel port and audio\n"
    "output it found, and shows the sensor count (A-x, 0 to 255) and the goggle button live.\n"
    "\n"
    "Keys:\n"
    "  l   start or stop flashing the LEDs (200 ms on, 200 ms off)\n"
    "  t   start or stop the alarm tone (400 Hz)\n"
    "  q   quit, with the LEDs dark and the tone off (Ctrl-C does the same)\n"
    "\n"
    "Options:\n"
    "  --record FILE   also write the sensor count 100 times a second to FILE, one count a\n"
    "                  line, for replay in the simulator; FILE must not exist yet\n"
    "  --help          show this text\n";

// ---------------------------------------------------------------------------------------------
// The terminal: single keys without echo while the check runs, put back at every end.

termios Saved_Terminal{};
volatile sig_atomic_t Terminal_Changed = 0;
volatile sig_atomic_t End_Signal = 0;

void Restore_Terminal() {
  if (Terminal_Changed) tcsetattr(STDIN_FILENO, TCSANOW, &Saved_Terminal);
}

void Enter_Key_Mode() {
  if (!Terminal_Changed) return;
  termios Keys = Saved_Terminal;
  Keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  Keys.c_cc[VMIN] = 1;
  Keys.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &Keys);
}

extern "C" void On_End_Signal(int Signal) { End_Signal = Signal; }

// Ctrl-Z: the shell gets its terminal back while the check is stopped, and fg returns to keys.
extern "C" void On_Stop_Signal(int) {
  const int Saved_Errno = errno;
  Restore_Terminal();
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  struct sigaction Ours {};
  sigaction(SIGTSTP, &Default, &Ours);
  sigset_t Stop;
  sigemptyset(&Stop);
  sigaddset(&Stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &Stop, nullptr);
  raise(SIGTSTP);  // stops here until continued
  sigaction(SIGTSTP, &Ours, nullptr);
  Enter_Key_Mode();
  errno = Saved_Errno;
}

void Install_Signals() {
  struct sigaction End {};
  End.sa_handler = On_End_Signal;
  sigemptyset(&End.sa_mask);
  // Ctrl-\ ends the check like Ctrl-C, so that the terminal is given back in every case.
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(Signal, &End, nullptr);
  // A reader that goes away (somnilumina-check | head) gives EPIPE, not death with the
  // terminal in key mode.
  struct sigaction Ignore {};
  Ignore.sa_handler = SIG_IGN;
  sigemptyset(&Ignore.sa_mask);
  sigaction(SIGPIPE, &Ignore, nullptr);
  struct sigaction Stop {};
  Stop.sa_handler = On_Stop_Signal;
  sigemptyset(&Stop.sa_mask);
  sigaction(SIGTSTP, &Stop, nullptr);
}

class Key_Terminal {
 public:
  Key_Terminal() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &Saved_Terminal) == 0) {
      Terminal_Changed = 1;
      Enter_Key_Mode();
    }
  }
  ~Key_Terminal() {
    Restore_Terminal();
    Terminal_Changed = 0;
  }
  Key_Terminal(const Key_Terminal&) = delete;
  Key_Terminal& operator=(const Key_Terminal&) = delete;

  // The keys typed since the last call, without waiting; empty once input has ended.
  std::string Take_Keys() {
    std::string Keys;
    while (!Ended_) {
      pollfd Input{STDIN_FILENO, POLLIN, 0};
      if (poll(&Input, 1, 0) <= 0) break;
      char Buffer[64];
      const ssize_t Got = read(STDIN_FILENO, Buffer, sizeof Buffer);
      if (Got < 0 && errno == EINTR) continue;
      if (Got <= 0) {
        Ended_ = true;  // a closed or unreadable stdin: quit with q, Ctrl-C or a signal
        break;
      }
      Keys.append(Buffer, static_cast<std::size_t>(Got));
    }
    return Keys;
  }

 private:
  bool Ended_ = false;
};

// ---------------------------------------------------------------------------------------------
// A machine around the goggle devices, for the goggle interface; the check uses no other
// service, so the rest do nothing.

class Idle_Console final : public Pc::Console {
 public:
  void Init() override {}
  void Clear() override {}
  void Write(std::string_view) override {}
  void End_Line() override {}
  Pc::Key_Test Test_Key() override { return Pc::Key_Test::None; }
  Pc::Key_Test Wait_Key() override { return Pc::Key_Test::Ended; }
  Pc::Key_Result Read_Key() override { return {true, 0}; }
  Pc::Line_Result Read_Line() override { return {true, {}}; }
  bool End_Requested() override { return End_Signal != 0; }
};
class Idle_Exit final : public Pc::Exit_Chain {
 public:
  [[noreturn]] void Halt(int Exit_Code) override {
    Run();
    Restore_Terminal();
    std::exit(Exit_Code);
  }
};

struct Check_Machine {
  Host::Sdl_Joystick Joystick;
  Host::Sdl_Speaker Speaker;
  Host::Parport_Ports Ports;
  Idle_Console Console;
  Host::Inert_Clock Clock;
  Host::Inert_Delay Delay;
  Host::Inert_Files Files;
  Host::Inert_Interrupts Interrupts;
  Host::Inert_Memory Memory;
  Host::Inert_Bios Serial;
  Idle_Exit Exit;
  Pc::Machine Machine{Console, Clock, Delay,  Files,  Interrupts, Joystick,
                      Speaker, Ports, Memory, Serial, Exit};
};

// ---------------------------------------------------------------------------------------------

void Say(std::string_view Text) {
  std::fwrite(Text.data(), 1, Text.size(), stdout);
  std::fflush(stdout);
}

std::string Joystick_Line(const Host::Joystick_Info& Info, const std::string& Error) {
  if (!Error.empty())
    return "Joystick:      cannot start SDL's joystick support (" + Error + ").\n";
  if (!Info.Present)
    return "Joystick:      none found. Check that the goggles are plugged in and that you may "
           "read\n"
           "               /dev/input/event* (be in the 'input' group: sudo usermod -aG input "
           "$USER,\n"
           "               then log in again). Goggles plugged in now are taken up.\n";
  std::string Line = "Joystick:      " + Info.Name + " (" + std::to_string(Info.Axes) + " axes, " +
                     std::to_string(Info.Buttons) + " buttons)\n";
  if (Info.Axes < 1) Line += "               it has no axis: the sensor (axis 1) will read 0\n";
  if (Info.Buttons < 1)
    Line += "               it has no button: the goggle button (button 1) cannot be read\n";
  return Line;
}

std::string Port_Line(const Host::Port_Status& Status) {
  if (Status.Claimed) return "Parallel port: " + Status.Path + ", the LEDs on data line D0\n";
  return "Parallel port: " + Status.Path + ": " + Status.Error +
         ".\n               Check that the computer has a parallel port (enabled in the firmware\n"
         "               set-up), that the ppdev module is loaded (sudo modprobe ppdev), and that\n"
         "               you may use it (be in the 'lp' group: sudo usermod -aG lp $USER, then "
         "log\n"
         "               in again). Until then the LEDs stay dark.\n";
}

std::string Audio_Line(const Host::Sdl_Speaker& Speaker) {
  const std::optional<Host::Audio_Output>& Output = Speaker.Output();
  if (!Output)
    return "Audio:         no audio output (" + Speaker.Error() +
           ").\n               Check that the sound server (PipeWire or PulseAudio) runs and has "
           "an\n"
           "               output ('pactl info'), or that ALSA sees a card ('aplay -l'). Until\n"
           "               then the alarm is silent.\n";
  const std::string Device = Output->Device.empty() ? "the default output" : Output->Device;
  return "Audio:         " + Device + " (SDL driver " + Output->Driver + ", " +
         std::to_string(Output->Rate_Hz) + " Hz)\n";
}

struct Live_State {
  Pc::Integer Sensor = 0;
  bool Button_Held = false;
  bool Joystick_Present = false;
  bool Flashing = false;
  bool Tone_On = false;
};

std::string Live_Line(const Live_State& S) {
  char Line[128];
  const char* Range = !S.Joystick_Present ? "no joystick "
                      : (S.Sensor >= Lowest_Reading && S.Sensor <= Highest_Reading)
                          ? "in range    "
                          : "out of range";
  std::snprintf(Line, sizeof Line, "\rsensor %3d %s  button %s  LEDs %s  tone %s ", S.Sensor, Range,
                S.Button_Held ? "HELD" : "up  ", S.Flashing ? "flashing" : "dark    ",
                S.Tone_On ? "on " : "off");
  return Line;
}

struct Options {
  std::string Record_Path;
  bool Help = false;
};

// Parses the command line; on bad input tells why and gives false.
bool Parse(int Argc, char** Argv, Options& Chosen) {
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Argument = Argv[I];
    if (Argument == "--help" || Argument == "-h") {
      Chosen.Help = true;
    } else if (Argument == "--record") {
      if (I + 1 >= Argc || Argv[I + 1][0] == '\0') {
        std::fprintf(stderr, "somnilumina-check: --record needs a FILE name\n");
        return false;
      }
      Chosen.Record_Path = Argv[++I];
    } else if (Argument.starts_with("--record=")) {
      Chosen.Record_Path = std::string(Argument.substr(std::string_view("--record=").size()));
      if (Chosen.Record_Path.empty()) {
        std::fprintf(stderr, "somnilumina-check: --record needs a FILE name\n");
        return false;
      }
    } else {
      std::fprintf(stderr, "somnilumina-check: unknown option '%s'\n", Argv[I]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int Argc, char** Argv) {
  Options Chosen;
  if (!Parse(Argc, Argv, Chosen)) {
    std::fprintf(stderr, "Try 'somnilumina-check --help'.\n");
    return Exit_Usage;
  }
  if (Chosen.Help) {
    Say(Usage);
    return Exit_Ok;
  }

  // A recording never replaces a file: an existing one is left as it is.
  std::FILE* Record = nullptr;
  if (!Chosen.Record_Path.empty()) {
    const int Fd = open(Chosen.Record_Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (Fd < 0) {
      const int Error = errno;
      std::fprintf(stderr, "somnilumina-check: cannot create '%s': %s%s\n",
                   Chosen.Record_Path.c_str(), std::strerror(Error),
                   Error == EEXIST ? " (give a new name; the file was not changed)" : "");
      return Error == EEXIST ? Exit_Usage : Exit_Failed;
    }
    Record = fdopen(Fd, "w");
    if (Record == nullptr) {
      std::fprintf(stderr, "somnilumina-check: cannot write '%s': %s\n", Chosen.Record_Path.c_str(),
                   std::strerror(errno));
      close(Fd);
      return Exit_Failed;
    }
  }

  Install_Signals();
  auto Devices = std::make_unique<Check_Machine>();
  const Pc::Word Tone_Hz = Check_Tone_Hz;
  Devices::Goggle_Interface Goggles(Devices->Machine, Tone_Hz);

  Host::Joystick_Info Stick_Info = Devices->Joystick.Info();
  Say("somnilumina-check: the goggle devices\n");
  Say(Joystick_Line(Stick_Info, Devices->Joystick.Error()));
  Say(Port_Line(Devices->Ports.Status()));
  Say(Audio_Line(Devices->Speaker));
  const std::string Log = Host::Device_Log_Path();
  if (!Log.empty()) Say("Library messages (sound, SDL) go to " + Log + "\n");
  if (Record != nullptr)
    Say("Recording the sensor count to " + Chosen.Record_Path + ", 100 a second\n");
  Say("Keys: l flash the LEDs, t tone 400 Hz, q quit\n");

  int Exit_Code = Exit_Ok;
  {
    Key_Terminal Terminal;
    Live_State Live;
    Live.Joystick_Present = Stick_Info.Present;
    bool Quit = false;
    std::int64_t Flash_Start_Ns = 0;
    bool Led_Lit = false;
    Goggles.Led_Off();
    for (unsigned Pass = 1; !Quit && End_Signal == 0; ++Pass) {
      Devices::Stick_State Stick;
      Goggles.Read_Stick(Stick);  // waits for the 100 Hz sample clock
      Devices::Button_State Buttons;
      Goggles.Read_Buttons(Buttons);
      Live.Sensor = Stick.Axis[0];
      Live.Button_Held = Buttons.Pressed[0];
      if (Record != nullptr) std::fprintf(Record, "%d\n", Stick.Axis[0]);

      for (const char Key : Terminal.Take_Keys()) {
        switch (std::tolower(static_cast<unsigned char>(Key))) {
          case Key_Flash:
            Live.Flashing = !Live.Flashing;
            Flash_Start_Ns = Host::Monotonic_Signed_Ns();
            break;
          case Key_Tone:
            Live.Tone_On = !Live.Tone_On;
            if (Live.Tone_On)
              Goggles.Alarm_Tone_On();
            else
              Goggles.Alarm_Tone_Off();
            break;
          case Key_Quit:
            Quit = true;
            break;
          default:
            break;
        }
      }
      const bool Want_Lit =
          Live.Flashing && (Host::Monotonic_Signed_Ns() - Flash_Start_Ns) / Flash_Half_Ns % 2 == 0;
      if (Want_Lit != Led_Lit) {
        if (Want_Lit)
          Goggles.Led_On();
        else
          Goggles.Led_Off();
        Led_Lit = Want_Lit;
      }

      if (Pass % Reads_Per_Line == 0) {
        const Host::Joystick_Info Now = Devices->Joystick.Info();
        if (Now.Present != Stick_Info.Present || Now.Name != Stick_Info.Name) {
          Say("\n" +
              (Now.Present ? Joystick_Line(Now, "") : std::string("Joystick:      unplugged\n")));
          Stick_Info = Now;
        }
        Live.Joystick_Present = Now.Present;
        Say(Live_Line(Live));
      }
    }
    // Leave the goggles dark and the speaker silent.
    Goggles.Led_Off();
    Goggles.Alarm_Tone_Off();
    Live.Flashing = false;
    Live.Tone_On = false;
    Say(Live_Line(Live) + "\n");
  }

  if (Record != nullptr) {
    const bool Failed = std::ferror(Record) != 0;
    if (std::fclose(Record) != 0 || Failed) {
      std::fprintf(stderr, "somnilumina-check: writing '%s' failed: the recording is incomplete\n",
                   Chosen.Record_Path.c_str());
      Exit_Code = Exit_Failed;
    }
  }
  Devices.reset();  // closes the audio output and lets go of the parallel port
  return Exit_Code;
}

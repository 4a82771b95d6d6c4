#include "checker/check_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "base/escaped_text.hpp"
#include "checker/check_report.hpp"
#include "devices/goggles.hpp"
#include "platform/host/devices/device_log.hpp"
#include "platform/host/devices/joystick.hpp"
#include "platform/host/devices/ports.hpp"
#include "platform/host/devices/speaker.hpp"
#include "platform/host/host_services.hpp"
#include "platform/host/timing/monotonic.hpp"

namespace Checker {

namespace {

constexpr Pc::Word Check_Tone_Hz = 400;
constexpr std::int64_t Flash_Half_Ns = 200'000'000;  // LEDs 200 ms on, 200 ms off
constexpr unsigned Reads_Per_Line = 10;              // the live line changes 10 times a second
// How long the report waits for the port's first claim (a free port answers at once; the
// kernel's port mutex, held by another program's sleeping claim, can hold it up for good).
constexpr std::int64_t Port_Answer_Wait_Ns = 2'000'000'000;

constexpr char Key_Flash = 'l';
constexpr char Key_Tone = 't';
constexpr char Key_Quit = 'q';

// Each line of Text (ended by LF) as one console line.
void Say(Pc::Console& Console, std::string_view Text) {
  while (!Text.empty()) {
    const std::size_t End = Text.find('\n');
    Console.Write(Text.substr(0, End));
    Console.End_Line();
    if (End == std::string_view::npos) break;
    Text.remove_prefix(End + 1);
  }
}

std::string Joystick_Report_Now(Host::Sdl_Joystick& Joystick) {
  const Host::Joystick_Info Info = Joystick.Info();
  // The input devices are tried only when the joystick is missing: then access may be why.
  const Device_Access Events = Info.Present ? Device_Access{} : Probe_Event_Devices();
  return Joystick_Report(Info, Joystick.Error(), Events, On_Seat());
}

}  // namespace

Goggle_Machine::Goggle_Machine(Pc::Console& Console, Pc::Bios_Joystick& Joystick,
                               Pc::Speaker& Speaker, Pc::Io_Ports& Ports)
    : Machine_{Console, Clock_,   Delay_, Files_,   Interrupts_, Joystick,
               Speaker, Ports,    Memory_, Serial_, Exit_} {}

void Goggle_Machine::Quiet_Exit::Halt(int Exit_Code) {
  Run();
  Host::Restore_Terminal();
  std::exit(Exit_Code);
}

Base::Status Run_Check() {
  Host::Install_Signal_Handlers();
  const std::unique_ptr<Pc::Console> Console = Host::Make_Terminal_Console();
  Host::Sdl_Joystick Joystick;
  Host::Sdl_Speaker Speaker;
  Host::Parport_Ports Ports;
  Goggle_Machine Devices(*Console, Joystick, Speaker, Ports);
  const Pc::Word Tone_Hz = Check_Tone_Hz;
  Devices::Goggle_Interface Goggles(Devices.Machine(), Tone_Hz);

  Host::Joystick_Info Stick_Info = Joystick.Info();
  Say(*Console, "somnilumina-check: the goggle devices");
  Say(*Console, Joystick_Report_Now(Joystick));
  (void)Ports.Wait_Claim(Port_Answer_Wait_Ns);
  const Host::Port_Status Port = Ports.Status();
  Say(*Console, Port_Report(Port, Port.Claimed ? 0 : Open_Error(Port.Path)));
  const std::optional<Host::Audio_Output> Output = Speaker.Output();
  Say(*Console, Audio_Report(Output, Speaker.Error(),
                             Output ? Device_Access{} : Probe_Sound_Devices(), On_Seat(),
                             Output ? Speaker.Mixer().Problem : std::string{}));
  const std::string Log = Host::Device_Log_Path();
  if (!Log.empty()) Say(*Console, "Library messages (sound, SDL) go to " + Log);
  Say(*Console, "Keys: l flash the LEDs, t tone 400 Hz, q quit");

  Console->Init();
  Live_State Live;
  Live.Joystick_Present = Stick_Info.Present;
  // SDL's dummy driver takes the tone and plays it nowhere.
  auto Sound_Plays = [&] {
    const std::optional<Host::Audio_Output> Now = Speaker.Output();
    return Now && Now->Driver != "dummy";
  };
  // A key asks for what cannot be done: the device's report line again, with what to do.
  auto Say_Why = [&](const std::string& Report) {
    Console->End_Line();
    Say(*Console, Report);
  };
  bool Quit = false;
  std::int64_t Flash_Start_Ns = 0;
  bool Led_Lit = false;
  Goggles.Led_Off();
  for (unsigned Pass = 1; !Quit; ++Pass) {
    Devices::Stick_State Stick;
    Goggles.Read_Stick(Stick);  // waits for the 100 Hz sample clock
    Devices::Button_State Buttons;
    Goggles.Read_Buttons(Buttons);
    Live.Sensor = Stick.Axis[0];
    Live.Button_Held = Buttons.Pressed[0];

    for (;;) {
      const Pc::Key_Test Test = Console->Test_Key();
      // The end of the input (a closed terminal, </dev/null) or an end request: as q.
      if (Test == Pc::Key_Test::Ended) Quit = true;
      if (Test != Pc::Key_Test::Waiting) break;
      const Pc::Key_Result Key = Console->Read_Key();
      if (Key.Ended) {
        Quit = true;
        break;
      }
      if (Key.Code == 0) {
        (void)Console->Read_Key();  // an extended key's scan code: no key of the check
        continue;
      }
      switch (std::tolower(Key.Code)) {
        case Key_Flash:
          Live.Flashing = !Live.Flashing;
          Flash_Start_Ns = Host::Monotonic_Signed_Ns();
          Live.Port = Ports.Status().Claimed;
          if (Live.Flashing && !Live.Port) {
            const Host::Port_Status Now = Ports.Status();
            Say_Why(Port_Report(Now, Now.Claimed ? 0 : Open_Error(Now.Path)));
          }
          break;
        case Key_Tone:
          Live.Tone_On = !Live.Tone_On;
          Live.Sound = Sound_Plays();
          if (Live.Tone_On && !Live.Sound) {
            const std::optional<Host::Audio_Output> Now = Speaker.Output();
            if (Now)
              Say_Why("Audio:         SDL's dummy driver plays the tone nowhere: unset\n"
                      "               SDL_AUDIODRIVER to hear it.");
            else
              Say_Why(Audio_Report(Now, Speaker.Error(), Probe_Sound_Devices(), On_Seat(), {}));
          }
          if (Live.Tone_On)
            Goggles.Alarm_Tone_On();
          else
            Goggles.Alarm_Tone_Off();
          break;
        case Key_Quit: Quit = true; break;
        default: break;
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
      const Host::Joystick_Info Now = Joystick.Info();
      if (Now.Present != Stick_Info.Present || Now.Name != Stick_Info.Name) {
        Console->End_Line();
        Say(*Console, Now.Present ? Joystick_Report_Now(Joystick) : "Joystick:      unplugged");
        Stick_Info = Now;
      }
      Live.Joystick_Present = Now.Present;
      Live.Port = Ports.Status().Claimed;
      Live.Sound = Sound_Plays();
      Console->Write(Live_Line(Live));
    }
  }
  // Leave the goggles dark and the speaker silent.
  Goggles.Led_Off();
  Goggles.Alarm_Tone_Off();
  Live.Flashing = false;
  Live.Tone_On = false;
  Console->Write(Live_Line(Live));
  Console->End_Line();
  return Base::Done{};
}

// ---------------------------------------------------------------------------------------------

namespace {

std::string Clock_Text(const Pc::Clock_Time& T) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "%02u:%02u:%02u", unsigned{T.Hour}, unsigned{T.Minute},
                unsigned{T.Second});
  return Text;
}

}  // namespace

void Record(Sensor_Recorder& Recorder, Pc::Machine& Machine, Pc::Clock& Clock,
            const std::function<bool()>& Stop, const Joystick_Watch& Watch) {
  const Pc::Word Silent = 0;
  Devices::Goggle_Interface Goggles(Machine, Silent);
  Devices::Stick_State Stick;
  Goggles.Read_Stick(Stick);
  Recorder.Start(Clock.Time_Of_Day(), Watch.Date);
  Recorder.Add(Stick.Axis[0]);
  bool Was_Present = true;
  unsigned Since_Asked = 0;
  while (!Stop() && !Recorder.Failed()) {
    Goggles.Read_Stick(Stick);  // waits for the next instant of the sample clock
    Recorder.Add(Stick.Axis[0]);
    if (!Watch.Present || ++Since_Asked < Watch.Every) continue;
    Since_Asked = 0;
    const bool Present = Watch.Present();
    if (Present == Was_Present) continue;
    Was_Present = Present;
    if (Watch.Say)
      Watch.Say(Present ? "somnilumina-check: the joystick came back at " + Clock_Text(Clock.Time_Of_Day())
                        : "somnilumina-check: the joystick went at " + Clock_Text(Clock.Time_Of_Day()) +
                              "; recorded as 0, as the monitor reads it, until it comes back");
  }
}

Base::Status Run_Record(const std::string& Path) {
  // The joystick first: with none there is nothing to record, and no file is made.
  Host::Sdl_Joystick Joystick;
  if (!Joystick.Info().Present) {
    std::fputs(Joystick_Report_Now(Joystick).c_str(), stderr);
    return Base::Failure{"no joystick: nothing to record; '" + Path + "' was not created",
                         Base::Exit_Bad_Input};
  }
  auto Made = Sensor_Recorder::Create(Path);
  if (!Made.Ok()) return Made.Failed();
  Host::Install_Signal_Handlers();
  // A recorder started in the background may still tell what it found, even where the
  // terminal stops background output (stty tostop): its mode is not ours to change.
  struct sigaction Ignore {};
  Ignore.sa_handler = SIG_IGN;
  sigemptyset(&Ignore.sa_mask);
  sigaction(SIGTTOU, &Ignore, nullptr);

  Host::Inert_Speaker Speaker;
  Host::Inert_Ports Ports;
  Host::Inert_Console Console;  // no keys, no screen: the terminal is the monitor's
  Goggle_Machine Devices(Console, Joystick, Speaker, Ports);
  const std::unique_ptr<Pc::Clock> Clock = Host::Make_Local_Clock();

  std::string Report = Joystick_Report_Now(Joystick);
  Report += "Recording the sensor count to " + Base::Escaped(Path) +
            ", 100 a second, until SIGINT, SIGTERM or SIGHUP\n";
  std::fputs(Report.c_str(), stdout);
  std::fflush(stdout);

  Joystick_Watch Watch;
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  char Date[16] = "";
  if (localtime_r(&Now, &Local) != nullptr) std::strftime(Date, sizeof Date, "%Y-%m-%d", &Local);
  Watch.Date = Date;
  Watch.Present = [&] { return Joystick.Info().Present; };
  Watch.Say = [](const std::string& Line) {
    std::fprintf(stderr, "%s\n", Line.c_str());
    std::fflush(stderr);
  };
  Record(*Made.Value(), Devices.Machine(), *Clock, [] { return Host::End_Requested(); }, Watch);
  if (!Made.Value()->Finish()) return Base::Failure{Made.Value()->Error(), Base::Exit_Failed};
  return Base::Done{};
}

}  // namespace Checker

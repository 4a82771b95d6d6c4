// The real monitor loop at 100 passes a second against the floor: a bare loop that sleeps to an
// absolute 10 ms schedule and writes one status line per pass. Four child processes run side by
// side for the same seconds, each on a pseudo-terminal of its own whose screen side this
// process drains as a terminal emulator would:
//   floor       the bare paced loop
//   watch       Run_Monitor on the host PC with SDL's virtual joystick as the goggles, watching
//               (Mode_Watch, the default Flash_Delay) as it does the whole night: the goggle
//               button is pressed once during the warm-up, as a sleeper leaves the start mode
//   start       the same goggles in the mode the loop starts in, with Flash_Delay 0: the LEDs
//               flash every pass, the costliest steady state short of a held button
//   no goggles  the start mode with Flash_Delay 0 and no joystick (the not-connected line every
//               pass)
//   watch+rec   watching as above, with the sensor recorded beside the night (--record): the
//               recording's thread reads the goggles at every sample and writes the file
// CPU is the run time of all of a child's threads (/proc/PID/task/*/schedstat) over the
// measured span; the pace is the lines that reached the terminal per second. After each round
// the watching monitor's log must hold its one button record from the start mode, or the round
// did not measure the watching loop and the benchmark fails.
//
//   bench_monitor_cpu [SECONDS [ROUNDS]]   the measured span, 20 s by default (after 2 s of
//                                          warm-up), in ROUNDS rounds (1 by default) with the
//                                          loops started afresh each time: the figures are the
//                                          medians, as a single round varies by some 15 %
#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/context.hpp"
#include "monitor/settings.hpp"
#include "platform/host/host_pc.hpp"

namespace {

constexpr double Cpu_Ratio_Target = 1.5;
constexpr double Pace_Target = 100.0;
constexpr double Pace_Tolerance = 0.005;
constexpr double Warm_Up_Seconds = 2.0;
constexpr std::int64_t Ns_Per_Second = 1'000'000'000;
constexpr std::int64_t Pass_Ns = 10'000'000;
// The goggles' sensor count: inside the window, so every pass writes a status line.
constexpr Sint16 Sensor_Axis = -6000;

std::int64_t Now_Ns() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return std::int64_t{Now.tv_sec} * Ns_Per_Second + Now.tv_nsec;
}

// The floor: what any program that shows a status line 100 times a second must do.
[[noreturn]] void Floor_Loop() {
  const char Line[] = "  120  3     5  23:01:02.03\r\n";
  const std::int64_t Start = Now_Ns();
  for (std::int64_t Pass = 1;; ++Pass) {
    const std::int64_t Due = Start + Pass * Pass_Ns;
    timespec Deadline{static_cast<time_t>(Due / Ns_Per_Second),
                      static_cast<long>(Due % Ns_Per_Second)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &Deadline, nullptr) == EINTR) {
    }
    if (::write(STDOUT_FILENO, Line, sizeof Line - 1) < 0) std::_Exit(1);
  }
}

enum class Loop { Floor, Watch, Start, No_Goggles, Watch_Recording };
constexpr Loop Loops[] = {Loop::Floor, Loop::Watch, Loop::Start, Loop::No_Goggles,
                          Loop::Watch_Recording};
constexpr std::size_t Loop_Count = std::size(Loops);

const char* Name_Of(Loop Kind) {
  switch (Kind) {
    case Loop::Floor: return "floor";
    case Loop::Watch: return "watch";
    case Loop::Start: return "start";
    case Loop::No_Goggles: return "no goggles";
    case Loop::Watch_Recording: return "watch+rec";
  }
  return "?";
}

// The goggle button pressed and released, as a sleeper does to leave the start mode; the
// monitor takes the press after its half-second wait for the release.
void Press_Goggle_Button(SDL_Joystick* Goggles) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  SDL_JoystickSetVirtualButton(Goggles, 0, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SDL_JoystickSetVirtualButton(Goggles, 0, 0);
}

// The monitor's start-up without its screens, then the loop until SIGTERM.
[[noreturn]] void Monitor_Loop(Loop Kind) {
  Host::Host_Pc Machine;
  SDL_Joystick* Goggles = nullptr;
  if (Kind != Loop::No_Goggles) {
    SDL_VirtualJoystickDesc Desc{};
    Desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    Desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    Desc.naxes = 1;
    Desc.nbuttons = 1;
    Desc.name = "bench goggles";
    const int Index = SDL_JoystickAttachVirtualEx(&Desc);
    Goggles = Index >= 0 ? SDL_JoystickOpen(Index) : nullptr;
    if (Goggles == nullptr) std::_Exit(3);
    SDL_JoystickSetVirtualAxis(Goggles, 0, Sensor_Axis);
  }
  Pc::Machine& Pc = Machine.Machine();
  Monitor::Context Run(Pc);
  Pc.Console.Init();
  Run.Ticks.Install_Tick_Counters();
  Run.Serial.Start_Serial_Line();
  const bool Watching = Kind == Loop::Watch || Kind == Loop::Watch_Recording;
  Monitor::Set_Defaults(Run.Values);
  if (!Watching) Run.Values.Flash_Delay = 0;
  std::unique_ptr<Posix::Sensor_Recorder> Recorder;
  if (Kind == Loop::Watch_Recording) {
    auto Made = Posix::Sensor_Recorder::Create("recording.txt");
    if (!Made.Ok()) std::_Exit(4);
    Recorder = std::move(Made).Value();
    Machine.Start_Recording(*Recorder);
  }
  Pc.Console.Clear();
  Run.Ticks.Reset_Counter(Monitor::Event_Counter);
  std::thread Presser;
  if (Watching) Presser = std::thread(Press_Goggle_Button, Goggles);
  Monitor::Run_Monitor(Run);
  if (Presser.joinable()) Presser.join();
  Pc.Exit.Run();
  if (Goggles != nullptr) SDL_JoystickClose(Goggles);
  Machine.Shut_Down();
  std::_Exit(0);
}

struct Child {
  const char* Name = "";
  pid_t Pid = -1;
  int Screen = -1;
  long Lines = 0;
  long Lines_At_Start = 0;
  std::int64_t Cpu_At_Start = 0;
  double Cpu_Share = 0;
  double Pace = 0;
};

// The run time of every thread of a process so far, in ns.
std::int64_t Cpu_Ns(pid_t Pid) {
  std::int64_t Total = 0;
  const std::string Tasks = "/proc/" + std::to_string(Pid) + "/task";
  DIR* Folder = ::opendir(Tasks.c_str());
  if (Folder == nullptr) return 0;
  while (const dirent* Entry = ::readdir(Folder)) {
    if (Entry->d_name[0] == '.') continue;
    std::ifstream Stat(Tasks + "/" + Entry->d_name + "/schedstat");
    std::int64_t Run_Ns = 0;
    if (Stat >> Run_Ns) Total += Run_Ns;
  }
  ::closedir(Folder);
  return Total;
}

Child Start(Loop Kind, const std::string& Folder) {
  Child Made;
  Made.Name = Name_Of(Kind);
  int Terminal = -1;
  if (::openpty(&Made.Screen, &Terminal, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    std::exit(1);
  }
  Made.Pid = ::fork();
  if (Made.Pid == 0) {
    ::setsid();
    ::ioctl(Terminal, TIOCSCTTY, 0);
    for (int Fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(Terminal, Fd);
    ::close(Terminal);
    ::close(Made.Screen);
    std::filesystem::create_directories(Folder);
    if (::chdir(Folder.c_str()) != 0) std::_Exit(2);
    { std::ofstream Log("somni.out", std::ios::app); }
    ::setenv("XDG_STATE_HOME", Folder.c_str(), 1);
    if (Kind == Loop::Floor) Floor_Loop();
    Monitor_Loop(Kind);
  }
  ::close(Terminal);
  ::fcntl(Made.Screen, F_SETFL, ::fcntl(Made.Screen, F_GETFL) | O_NONBLOCK);
  return Made;
}

void Drain(std::vector<Child>& Children, double Seconds) {
  const std::int64_t End = Now_Ns() + static_cast<std::int64_t>(Seconds * 1e9);
  std::vector<pollfd> Wanted;
  for (const Child& C : Children) Wanted.push_back({C.Screen, POLLIN, 0});
  char Buffer[65536];
  for (std::int64_t Now = Now_Ns(); Now < End; Now = Now_Ns()) {
    ::poll(Wanted.data(), Wanted.size(), static_cast<int>((End - Now) / 1'000'000 + 1));
    for (std::size_t I = 0; I < Children.size(); ++I) {
      if ((Wanted[I].revents & POLLIN) == 0) continue;
      const ssize_t Got = ::read(Children[I].Screen, Buffer, sizeof Buffer);
      for (ssize_t B = 0; B < Got; ++B)
        if (Buffer[B] == '\n') ++Children[I].Lines;
    }
  }
}

// True when the watching monitor's log holds the press in the start mode (Mode_Manual, 3) that
// took it to watching and then only the close record of its end: it watched for the whole
// span (a steady sensor gives no level record).
bool Watched_All_Along(const std::string& Log_Path) {
  std::ifstream Log(Log_Path);
  std::vector<std::string> Lines;
  for (std::string Line; std::getline(Log, Line);) Lines.push_back(Line);
  const bool Watched = Lines.size() == 2 && Lines[0].starts_with("# 3 ") &&
                       Lines[0].ends_with(" Button Pressed\r") &&
                       Lines[1].ends_with(" File Closed\r");
  if (!Watched)
    for (const std::string& Line : Lines) std::printf("  watch's log: %s\n", Line.c_str());
  return Watched;
}

// One round: the loops started afresh, warmed up, then measured side by side.
std::vector<Child> Run_Round(double Seconds, int Round, double& Span, bool& Watched) {
  const std::string Scratch =
      (std::filesystem::temp_directory_path() /
       ("somni-monitor-cpu-" + std::to_string(::getpid()) + "-" + std::to_string(Round)))
          .string();
  std::vector<Child> Children;
  for (const Loop Kind : Loops) {
    std::string Folder = Name_Of(Kind);
    std::replace(Folder.begin(), Folder.end(), ' ', '_');
    Children.push_back(Start(Kind, Scratch + "/" + Folder));
  }
  Drain(Children, Warm_Up_Seconds);
  for (Child& C : Children) {
    C.Lines_At_Start = C.Lines;
    C.Cpu_At_Start = Cpu_Ns(C.Pid);
  }
  const std::int64_t From = Now_Ns();
  Drain(Children, Seconds);
  Span = static_cast<double>(Now_Ns() - From) / 1e9;
  for (Child& C : Children) {
    C.Cpu_Share = static_cast<double>(Cpu_Ns(C.Pid) - C.Cpu_At_Start) / 1e9 / Span;
    C.Pace = static_cast<double>(C.Lines - C.Lines_At_Start) / Span;
  }
  for (Child& C : Children) ::kill(C.Pid, SIGTERM);
  for (Child& C : Children) {
    int Status = 0;
    Drain(Children, 0.05);
    ::waitpid(C.Pid, &Status, 0);
    ::close(C.Screen);
  }
  Watched = Watched_All_Along(Scratch + "/watch/somni.out");
  std::error_code Ignored;
  std::filesystem::remove_all(Scratch, Ignored);
  return Children;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t Middle = Values.size() / 2;
  return Values.size() % 2 == 1 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

bool Positive_Number(const char* Text, double& Value) {
  char* End = nullptr;
  Value = std::strtod(Text, &End);
  return End != Text && *End == '\0' && Value > 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  double Seconds = 20;
  double Rounds_Asked = 1;
  if (Argc > 3 || (Argc > 1 && !Positive_Number(Argv[1], Seconds)) ||
      (Argc > 2 && (!Positive_Number(Argv[2], Rounds_Asked) ||
                    Rounds_Asked != std::floor(Rounds_Asked)))) {
    std::fprintf(stderr,
                 "usage: bench_monitor_cpu [SECONDS [ROUNDS]]   (the measured span, 20 s by "
                 "default; rounds, each with the loops started afresh, 1 by default)\n");
    return 2;
  }
  const int Rounds = static_cast<int>(Rounds_Asked);
  std::vector<double> Shares[Loop_Count];
  std::vector<double> Ratios[Loop_Count];
  std::vector<double> Paces[Loop_Count];
  bool Watched_Every_Round = true;
  std::printf("%d round(s) of %.1f s, the %zu loops side by side, each on its own "
              "pseudo-terminal\n", Rounds, Seconds, Loop_Count);
  std::printf("%-10s %6s %10s %12s %14s\n", "loop", "round", "CPU %", "x floor", "passes/s");
  for (int Round = 1; Round <= Rounds; ++Round) {
    double Span = 0;
    bool Watched = false;
    const std::vector<Child> Children = Run_Round(Seconds, Round, Span, Watched);
    if (!Watched) {
      std::printf("round %d: the watching monitor's log does not show the one press that leaves "
                  "the start mode: it did not watch all along\n", Round);
      Watched_Every_Round = false;
    }
    const double Floor = Children[0].Cpu_Share;
    for (std::size_t L = 0; L < Loop_Count; ++L) {
      const Child& C = Children[L];
      const double Ratio = Floor > 0 ? C.Cpu_Share / Floor : 0;
      Shares[L].push_back(C.Cpu_Share);
      Ratios[L].push_back(Ratio);
      Paces[L].push_back(C.Pace);
      if (Rounds > 1)
        std::printf("%-10s %6d %10.3f %12.2f %14.2f\n", C.Name, Round, 100 * C.Cpu_Share, Ratio,
                    C.Pace);
    }
  }

  // The figures: the median of the rounds (one round: its own), each beside its target. Every
  // round's pace must be in the band.
  std::printf("%-10s %6s %10s %12s %14s %22s\n", "loop", "", "CPU %", "x floor", "passes/s",
              "targets");
  bool All_Ok = Watched_Every_Round;
  for (std::size_t L = 0; L < Loop_Count; ++L) {
    bool Pace_Ok = true;
    for (const double Pace : Paces[L])
      Pace_Ok = Pace_Ok && std::fabs(Pace - Pace_Target) <= Pace_Target * Pace_Tolerance;
    const double Ratio = Median(Ratios[L]);
    const bool Cpu_Ok = L == 0 || Ratio <= Cpu_Ratio_Target;
    All_Ok = All_Ok && Pace_Ok && Cpu_Ok;
    std::printf("%-10s %6s %10.3f %12.2f %14.2f %10s %s %s\n", Name_Of(Loops[L]),
                Rounds > 1 ? "median" : "", 100 * Median(Shares[L]), Ratio, Median(Paces[L]),
                L == 0 ? "" : "<= 1.5x", "100 +-0.5%", Pace_Ok && Cpu_Ok ? "PASS" : "FAIL");
  }
  std::printf("overall: %s\n", All_Ok ? "PASS" : "FAIL");
  // A missed target is a failed run: run_all.sh and CI see it in the exit status.
  return All_Ok ? 0 : 1;
}

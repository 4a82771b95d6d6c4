// The host stick read paced by the 100 Hz sample clock, as the monitor's watching loop makes
// it: a virtual joystick for the goggles, and a 26-character status line written to a
// pseudo-terminal after every read. Measures reads per second (target 100 within 0.5 %) and the
// process's CPU time (target under 1 % of one core), then the same loop without the sample
// clock for comparison.
//
//   bench_stick [SECONDS]   the paced run's length, 30 by default; the unpaced run is shorter
#include <SDL.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/devices/joystick.hpp"

namespace {

constexpr double Target_Reads_Per_Second = 100.0;
constexpr double Pace_Tolerance = 0.005;  // 0.5 %
constexpr double Cpu_Limit = 0.01;        // 1 % of one core
constexpr int Line_Length = 26;

double Seconds(clockid_t Clock) {
  timespec Now{};
  clock_gettime(Clock, &Now);
  return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}

double Cpu_Seconds() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  const auto Of = [](const timeval& T) {
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) * 1e-6;
  };
  return Of(Usage.ru_utime) + Of(Usage.ru_stime);
}

struct Result {
  long Reads = 0;
  double Wall = 0;
  double Cpu = 0;
};

// Reads the stick for Duration seconds, writing a status line per read to the terminal and
// draining what the terminal shows, as a terminal emulator would.
Result Run(Host::Sdl_Joystick& Joystick, SDL_Joystick* Goggles, int Terminal, int Screen,
           double Duration) {
  Result R;
  const double Cpu_Start = Cpu_Seconds();
  const double Start = Seconds(CLOCK_MONOTONIC);
  char Shown[4096];
  while (Seconds(CLOCK_MONOTONIC) - Start < Duration) {
    // The sensor moves a little with every sample.
    SDL_JoystickSetVirtualAxis(Goggles, 0, static_cast<Sint16>((R.Reads % 200) * 300 - 30000));
    Pc::Registers In;
    In.Ax = Pc::Joystick_Function << 8;
    In.Dx = Pc::Joystick_Read_Axes;
    const Pc::Registers Out = Joystick.Call(In);
    char Line[64];
    std::snprintf(Line, sizeof Line, "\rsensor %3u button %s %04u",
                  static_cast<unsigned>(Out.Ax) % 1000U, Out.Bx > 200 ? "dn" : "up",
                  static_cast<unsigned>(R.Reads % 10000));
    if (write(Terminal, Line, Line_Length) != Line_Length) std::perror("write");
    while (read(Screen, Shown, sizeof Shown) > 0) {
    }
    ++R.Reads;
  }
  R.Wall = Seconds(CLOCK_MONOTONIC) - Start;
  R.Cpu = Cpu_Seconds() - Cpu_Start;
  return R;
}

}  // namespace

int main(int Argc, char** Argv) {
  double Duration = 30;
  if (Argc > 1) {
    char* End = nullptr;
    Duration = std::strtod(Argv[1], &End);
    if (End == Argv[1] || *End != '\0' || !(Duration > 0)) {
      std::fprintf(stderr, "usage: bench_stick [SECONDS]   (a positive number; 30 by default)\n");
      return 2;
    }
  }

  int Screen = -1;
  int Terminal = -1;
  if (openpty(&Screen, &Terminal, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  fcntl(Screen, F_SETFL, fcntl(Screen, F_GETFL) | O_NONBLOCK);

  Host::Sdl_Joystick Paced(Host::Stick_Pace::Sample_Clock);
  Host::Sdl_Joystick Unpaced(Host::Stick_Pace::Unpaced);
  SDL_VirtualJoystickDesc Desc{};
  Desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  Desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  Desc.naxes = 4;
  Desc.nbuttons = 4;
  Desc.name = "bench goggles";
  const int Index = SDL_JoystickAttachVirtualEx(&Desc);
  SDL_Joystick* Goggles = Index >= 0 ? SDL_JoystickOpen(Index) : nullptr;
  if (Goggles == nullptr) {
    std::fprintf(stderr, "no virtual joystick: %s\n", SDL_GetError());
    return 1;
  }
  const Host::Joystick_Info Found = Paced.Info();
  std::printf(
      "stick: %s (%d axes, %d buttons); a %d-character line per read to a pseudo-terminal\n",
      Found.Name.c_str(), Found.Axes, Found.Buttons, Line_Length);

  const Result P = Run(Paced, Goggles, Terminal, Screen, Duration);
  const Result U = Run(Unpaced, Goggles, Terminal, Screen, std::clamp(Duration / 10, 0.5, 3.0));

  const double Pace = static_cast<double>(P.Reads) / P.Wall;
  const double Cpu_Share = P.Cpu / P.Wall;
  const bool Pace_Ok =
      std::fabs(Pace - Target_Reads_Per_Second) <= Target_Reads_Per_Second * Pace_Tolerance;
  const bool Cpu_Ok = Cpu_Share < Cpu_Limit;
  std::printf("%-10s %8s %9s %12s %10s\n", "loop", "seconds", "reads", "reads/s", "CPU %");
  std::printf("%-10s %8.2f %9ld %12.2f %10.3f\n", "paced", P.Wall, P.Reads, Pace, 100 * Cpu_Share);
  std::printf("%-10s %8.2f %9ld %12.0f %10.3f\n", "unpaced", U.Wall, U.Reads,
              static_cast<double>(U.Reads) / U.Wall, 100 * U.Cpu / U.Wall);
  std::printf("pace %.3f reads/s (target 100 +- 0.5 %%): %s\n", Pace, Pace_Ok ? "PASS" : "FAIL");
  std::printf("CPU %.3f %% of one core (target under 1 %%): %s\n", 100 * Cpu_Share,
              Cpu_Ok ? "PASS" : "FAIL");

  SDL_JoystickClose(Goggles);
  SDL_JoystickDetachVirtual(Index);
  close(Terminal);
  close(Screen);
  return Pace_Ok && Cpu_Ok ? 0 : 1;
}

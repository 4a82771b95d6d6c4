// The host timer tick over a long run: ticks counted against the ticks due by the monotonic
// clock (drift), how late the handler runs after each tick's time, and the CPU time the process
// takes for it.
//
//   bench_tick [SECONDS]     (default 60)
//
// Targets: |drift| <= 1 tick at every look, and CPU time under 0.1 % of one core. The result is
// a measurement: the exit code is 0 whether the targets are met or not.
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/host/host_services.hpp"
#include "platform/host/timing/schedule.hpp"

namespace {

constexpr unsigned long Default_Seconds = 60;
constexpr unsigned long Max_Seconds = 7 * 24 * 3600;
constexpr long long Drift_Target_Ticks = 1;
constexpr double Cpu_Target_Percent = 0.1;
constexpr int Usage_Error = 2;

struct Tick_Record {
  std::uint64_t Start_Ns = 0;
  // Written by the handler, read with interrupts off.
  std::uint64_t Count = 0;
  std::uint64_t Total_Late_Ns = 0;
  std::uint64_t Max_Late_Ns = 0;

  static void Handler(void* Self) {
    auto& Record = *static_cast<Tick_Record*>(Self);
    ++Record.Count;
    const std::uint64_t Due = Record.Start_Ns + Pc::Tick_Time_Ns(Record.Count);
    const std::uint64_t Now = Host::Monotonic_Ns();
    const std::uint64_t Late = Now > Due ? Now - Due : 0;
    Record.Total_Late_Ns += Late;
    Record.Max_Late_Ns = std::max(Record.Max_Late_Ns, Late);
  }
};

std::uint64_t Cpu_Ns() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  auto Ns = [](const timeval& Time) {
    return static_cast<std::uint64_t>(Time.tv_sec) * Host::Ns_Per_Second +
           static_cast<std::uint64_t>(Time.tv_usec) * 1000U;
  };
  return Ns(Usage.ru_utime) + Ns(Usage.ru_stime);
}

const char* Verdict(bool Pass) { return Pass ? "PASS" : "FAIL"; }

}  // namespace

int main(int Argc, char** Argv) {
  unsigned long Seconds = Default_Seconds;
  if (Argc > 2) {
    std::fprintf(stderr, "usage: %s [SECONDS]\n", Argv[0]);
    return Usage_Error;
  }
  if (Argc == 2) {
    const std::string_view Text = Argv[1];
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Seconds);
    if (Error != std::errc{} || End != Text.data() + Text.size() || Seconds == 0 ||
        Seconds > Max_Seconds) {
      std::fprintf(stderr,
                   "%s: the duration must be a whole number of seconds from 1 to %lu, "
                   "not \"%s\"\n",
                   Argv[0], Max_Seconds, Argv[1]);
      return Usage_Error;
    }
  }

  Tick_Record Record;
  Record.Start_Ns = Host::Monotonic_Ns();
  const auto Machine = Host::Make_Tick_Interrupts();
  Machine->Set_Vector(Pc::User_Timer_Tick, {&Tick_Record::Handler, &Record});
  const std::uint64_t Cpu_Start = Cpu_Ns();
  const std::uint64_t Wall_Start = Host::Monotonic_Ns();

  // One look a second, halfway between two ticks, so that a tick a little early or late cannot
  // change what the look sees.
  long long Max_Drift = 0;
  long long Last_Drift = 0;
  std::uint64_t Last_Count = 0;
  std::uint64_t Last_Due = 0;
  for (unsigned long Second = 1; Second <= Seconds; ++Second) {
    const std::uint64_t Tick = Host::Ticks_Due(Second * Host::Ns_Per_Second);
    const std::uint64_t Look_At =
        (Pc::Tick_Time_Ns(Tick) + Pc::Tick_Time_Ns(Tick + 1)) / 2;
    Host::Sleep_Until_Ns(Record.Start_Ns + Look_At);
    std::uint64_t Count = 0;
    {
      const Pc::Interrupts_Off Guard(*Machine);
      Count = Record.Count;
    }
    const std::uint64_t Due = Host::Ticks_Due(Host::Monotonic_Ns() - Record.Start_Ns);
    Last_Drift = static_cast<long long>(Count) - static_cast<long long>(Due);
    if (std::llabs(Last_Drift) > std::llabs(Max_Drift)) Max_Drift = Last_Drift;
    Last_Count = Count;
    Last_Due = Due;
  }

  const std::uint64_t Wall_Ns = Host::Monotonic_Ns() - Wall_Start;
  const std::uint64_t Cpu_Used_Ns = Cpu_Ns() - Cpu_Start;
  std::uint64_t Total_Late_Ns = 0;
  std::uint64_t Max_Late_Ns = 0;
  {
    const Pc::Interrupts_Off Guard(*Machine);
    Total_Late_Ns = Record.Total_Late_Ns;
    Max_Late_Ns = Record.Max_Late_Ns;
  }
  Machine->Set_Vector(Pc::User_Timer_Tick, {});

  const double Cpu_Percent =
      100.0 * static_cast<double>(Cpu_Used_Ns) / static_cast<double>(Wall_Ns);
  const double Mean_Late_Us =
      Last_Count == 0
          ? 0.0
          : static_cast<double>(Total_Late_Ns) / static_cast<double>(Last_Count) / 1e3;
  const bool Drift_Pass = std::llabs(Max_Drift) <= Drift_Target_Ticks;
  const bool Cpu_Pass = Cpu_Percent < Cpu_Target_Percent;

  std::printf("host tick over %lu s (%.3f s of wall time)\n", Seconds,
              static_cast<double>(Wall_Ns) / 1e9);
  std::printf("  ticks counted %llu, due %llu\n", static_cast<unsigned long long>(Last_Count),
              static_cast<unsigned long long>(Last_Due));
  std::printf("  drift at the end %+lld ticks, largest at a look %+lld ticks"
              " (target |drift| <= %lld): %s\n",
              Last_Drift, Max_Drift, Drift_Target_Ticks, Verdict(Drift_Pass));
  std::printf("  handler lateness: mean %.1f us, max %.1f us\n", Mean_Late_Us,
              static_cast<double>(Max_Late_Ns) / 1e3);
  std::printf("  CPU time %.3f ms = %.4f %% of one core (target < %.1f %%): %s\n",
              static_cast<double>(Cpu_Used_Ns) / 1e6, Cpu_Percent, Cpu_Target_Percent,
              Verdict(Cpu_Pass));
  return Drift_Pass && Cpu_Pass ? 0 : 1;
}

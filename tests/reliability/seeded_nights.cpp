// Seeded nights: many nights drawn from seeds (seeded_night.hpp), each run in memory on the
// simulated PC with faults of every service, and checked after it ends for what must always
// hold (night_rules.hpp). A failing night prints its seed, the first check it failed and the
// script that replays it; the run then exits 1.
//
// usage: reliability_seeded_nights [--nights N] [--seed S] [--night SEED] [--jobs J]
//                                  [--progress] [--keep DIR] DATA_DIR
// The nights of a run are seeds S+1 ... S+N mixed (the default S from the clock, printed);
// --night SEED runs that one night alone. Prints "RESULT seeded_nights nights=N failed=N
// seed=S files=N goggles=N sound=N port=N terminal=N seconds=X nights_per_second=X".
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/sim/split_mix.hpp"
#include "tests/reliability/night_rules.hpp"
#include "tests/reliability/seeded_night.hpp"

namespace {

constexpr int Bad_Usage = 2;

std::optional<std::uint64_t> Number(std::string_view Text) {
  if (Text.empty() || Text.front() == '-') return std::nullopt;
  const std::string Digits(Text);
  char* End = nullptr;
  errno = 0;
  const unsigned long long Value = std::strtoull(Digits.c_str(), &End, 10);
  if (errno != 0 || End == nullptr || *End != '\0') return std::nullopt;
  return Value;
}

// The seed of the run's K-th night: the run's seed and K mixed, so that neighbouring runs
// share no night.
std::uint64_t Night_Seed(std::uint64_t Run_Seed, std::uint64_t K) {
  return Sim::Split_Mix(Run_Seed ^ (K * 0xD1B54A32D192ED03ULL)).Next();
}

}  // namespace

int main(int Argc, char** Argv) {
  std::uint64_t Nights = 1000;
  std::optional<std::uint64_t> Run_Seed;
  std::optional<std::uint64_t> Only;
  unsigned Jobs = std::max(1U, std::thread::hardware_concurrency());
  bool Progress = false;
  std::string Keep_Dir;
  std::string Data_Dir;
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    const bool Has_Value = I + 1 < Argc;
    std::optional<std::uint64_t> Value;
    if (Arg == "--nights" && Has_Value && (Value = Number(Argv[++I])) && *Value > 0) {
      Nights = *Value;
    } else if (Arg == "--seed" && Has_Value && (Value = Number(Argv[++I]))) {
      Run_Seed = *Value;
    } else if (Arg == "--night" && Has_Value && (Value = Number(Argv[++I]))) {
      Only = *Value;
    } else if (Arg == "--jobs" && Has_Value && (Value = Number(Argv[++I])) && *Value > 0 &&
               *Value <= 256) {
      Jobs = static_cast<unsigned>(*Value);
    } else if (Arg == "--progress") {
      Progress = true;
    } else if (Arg == "--keep" && Has_Value) {
      Keep_Dir = Argv[++I];
    } else if (!Arg.starts_with("--") && Data_Dir.empty()) {
      Data_Dir = Arg;
    } else {
      std::cerr << "reliability_seeded_nights: bad or incomplete argument '" << Arg << "'\n"
                   "usage: reliability_seeded_nights [--nights N] [--seed S] [--night SEED]\n"
                   "       [--jobs J] [--progress] [--keep DIR] DATA_DIR\n";
      return Bad_Usage;
    }
  }
  if (Data_Dir.empty()) {
    std::cerr << "reliability_seeded_nights: give the folder of the recordings (tests/data)\n";
    return Bad_Usage;
  }
  const std::uint64_t Seed =
      Run_Seed.value_or(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1'000'000);
  if (Only) Nights = 1;
  std::cout << "seeded nights: " << Nights << (Only ? "" : ", run seed " + std::to_string(Seed) +
                                                            " (--seed " + std::to_string(Seed) +
                                                            " to repeat)")
            << ", " << Jobs << " jobs\n"
            << std::flush;

  std::atomic<std::uint64_t> Next{0};
  std::atomic<std::uint64_t> Done{0};
  std::atomic<std::uint64_t> Failed{0};
  std::mutex Lock;  // the output, the totals
  Reliability::Fault_Counts Totals;
  std::uint64_t Virtual_Ms = 0;
  const auto Started = std::chrono::steady_clock::now();
  const bool Tty = isatty(STDERR_FILENO) != 0;
  std::uint64_t Shown_Percent = 0;

  auto Work = [&] {
    for (;;) {
      const std::uint64_t K = Next.fetch_add(1);
      if (K >= Nights) return;
      const std::uint64_t Night_Seed_K = Only ? *Only : Night_Seed(Seed, K + 1);
      Reliability::Night_Plan Plan = Reliability::Plan_Night(Night_Seed_K, Data_Dir);
      const Reliability::Night_Run Run = Reliability::Run_Night(Plan);
      std::optional<Reliability::Check_Failure> Failure;
      if (!Run.Setup_Error.empty())
        Failure = Reliability::Check_Failure{{"the script is read", "the generator writes scripts the sim reads"},
                                             Run.Setup_Error};
      else
        Failure = Reliability::First_Failure(Run.Outputs);
      const std::lock_guard Hold(Lock);
      Totals.Files += Run.Faults.Files;
      Totals.Goggles += Run.Faults.Goggles;
      Totals.Sound += Run.Faults.Sound;
      Totals.Port += Run.Faults.Port;
      Totals.Terminal += Run.Faults.Terminal;
      Virtual_Ms += Run.Outputs.End_Ns / 1'000'000;
      if (Failure) {
        ++Failed;
        std::cout << "FAIL " << Reliability::Failure_Report(Night_Seed_K, *Failure, Plan.Replay) << std::flush;
        if (!Keep_Dir.empty()) {
          std::ofstream Out(Keep_Dir + "/night_" + std::to_string(Night_Seed_K) + ".script");
          Out << Plan.Replay;
        }
      }
      const std::uint64_t Count = ++Done;
      if (Progress) {
        const std::uint64_t Percent = Count * 100 / Nights;
        if (Tty || Percent >= Shown_Percent + 10 || Count == Nights) {
          Shown_Percent = Percent;
          std::cerr << (Tty ? "\r" : "") << "seeded nights: " << Count << "/" << Nights << " run, "
                    << Failed.load() << " failed" << (Tty && Count < Nights ? "" : "\n") << std::flush;
        }
      }
    }
  };
  std::vector<std::thread> Workers;
  for (unsigned J = 1; J < std::min<std::uint64_t>(Jobs, Nights); ++J) Workers.emplace_back(Work);
  Work();
  for (std::thread& Worker : Workers) Worker.join();

  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
  char Rate[64];
  std::snprintf(Rate, sizeof Rate, "seconds=%.2f nights_per_second=%.1f", Seconds,
                Seconds > 0 ? static_cast<double>(Nights) / Seconds : 0.0);
  std::cout << "RESULT seeded_nights nights=" << Nights << " failed=" << Failed.load()
            << " seed=" << (Only ? *Only : Seed) << " files=" << Totals.Files
            << " goggles=" << Totals.Goggles << " sound=" << Totals.Sound
            << " port=" << Totals.Port << " terminal=" << Totals.Terminal
            << " virtual_hours=" << Virtual_Ms / 3'600'000 << " jobs=" << Jobs << " " << Rate
            << "\n";
  return Failed.load() == 0 ? 0 : 1;
}

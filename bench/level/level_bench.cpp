// The activity level's cost per sample: Monitor::Update_Level over a synthetic night of
// in-window readings (quiet stretches, eye-movement bursts, large artefacts), in samples per
// second on one core. Target: 50 million per second, so that a whole night at 100 Hz (2.9
// million samples) costs well under a tenth of a second.
//
// Before timing anything, and again after each timed run, the results are checked against a
// plain loop written here from the rules (counter i: +3 when the change reaches i, else -1,
// held within 0 to 99; the level is the highest i whose counter is above 50): the level after
// every sample and all counters at the end must agree, or the program fails with a report.
//
// The verdict is the last line: BM_Update_Level's samples per second (the median of its runs
// when --benchmark_repetitions asks for several) against the target, PASS or FAIL; the exit
// code is 1 when the target is missed, or when a run was skipped or gave no figure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/level_counters.hpp"
#include "monitor/settings.hpp"

namespace {

constexpr std::size_t Night_Samples = 1 << 20;

// A deterministic night: mostly a slowly wandering quiet signal, bursts of eye movement, and
// now and then a wild artefact, all within the window of 3 to 199.
std::vector<Pc::Integer> Make_Night() {
  std::vector<Pc::Integer> Night;
  Night.reserve(Night_Samples);
  std::uint32_t Seed = 0x5EED1234U;
  auto Next = [&Seed](std::uint32_t Range) {
    Seed = Seed * 1664525U + 1013904223U;
    return static_cast<int>((Seed >> 8) % Range);
  };
  int Value = 120;
  for (std::size_t K = 0; K < Night_Samples; ++K) {
    const std::size_t Phase = (K / 4096) % 8;
    int Step = 0;
    if (Phase < 5) Step = Next(5) - 2;            // quiet
    else if (Phase < 7) Step = Next(61) - 30;     // eye movement
    else Step = Next(197) - Value + 3;            // artefacts: anywhere in the window
    Value += Step;
    if (Value < 3) Value = 3 + (3 - Value) % 50;
    if (Value > 199) Value = 199 - (Value - 199) % 50;
    Night.push_back(static_cast<Pc::Integer>(Value));
  }
  return Night;
}

const std::vector<Pc::Integer>& Night() {
  static const std::vector<Pc::Integer> Samples = Make_Night();
  return Samples;
}

// The plain loop, from the rules.
struct Reference {
  std::array<int, 51> Counter{};
  int Last_Reading = 255;
  int Level = 0;
  int Update(int Reading) {
    const int Delta = Reading > Last_Reading ? Reading - Last_Reading : Last_Reading - Reading;
    Last_Reading = Reading;
    Level = 0;
    for (int I = 1; I <= 50; ++I) {
      int& C = Counter[static_cast<std::size_t>(I)];
      C = Delta >= I ? C + 3 : C - 1;
      if (C < 0) C = 0;
      if (C > 99) C = 99;
      if (C > 50) Level = I;
    }
    return Level;
  }
};

Monitor::Monitor_State Fresh_State() {
  Monitor::Monitor_State S;
  S.Level_Counters.fill(0);
  S.Last_Reading = 255;
  return S;
}

bool Same(const Monitor::Monitor_State& S, const Reference& R, std::size_t Sample) {
  bool Ok = S.Level == R.Level && S.Last_Reading == R.Last_Reading;
  for (std::size_t I = 1; I <= 50; ++I) Ok = Ok && S.Level_Counters[I] == R.Counter[I];
  for (std::size_t I = 51; I < S.Level_Counters.size(); ++I) Ok = Ok && S.Level_Counters[I] == 0;
  if (!Ok) {
    std::fprintf(stderr, "MISMATCH after sample %zu: level %d, reference %d\n", Sample,
                 static_cast<int>(S.Level), R.Level);
    for (std::size_t I = 1; I <= 50; ++I)
      if (S.Level_Counters[I] != R.Counter[I])
        std::fprintf(stderr, "  counter %zu: %d, reference %d\n", I,
                     static_cast<int>(S.Level_Counters[I]), R.Counter[I]);
  }
  return Ok;
}

// The whole night, sample by sample; also reports how much time the night spends at each level.
bool Check_Night() {
  Monitor::Monitor_State S = Fresh_State();
  Reference R;
  std::array<std::size_t, 51> At_Level{};
  for (std::size_t K = 0; K < Night().size(); ++K) {
    const Pc::Integer Got = Monitor::Update_Level(S, Night()[K]);
    const int Want = R.Update(Night()[K]);
    if (Got != Want || S.Level != Want) {
      std::fprintf(stderr, "MISMATCH at sample %zu: level %d, reference %d\n", K,
                   static_cast<int>(Got), Want);
      return false;
    }
    ++At_Level[static_cast<std::size_t>(Want)];
  }
  if (!Same(S, R, Night().size())) return false;
  std::size_t Levels_Seen = 0;
  for (const auto N : At_Level) Levels_Seen += N > 0 ? 1 : 0;
  std::printf("check: %zu samples agree with the plain loop; %zu distinct levels visited\n"
              "target: 50 million samples per second (samples_per_second of BM_Update_Level)\n",
              Night().size(), Levels_Seen);
  std::fflush(stdout);
  return true;
}

bool Any_Mismatch = false;

void BM_Update_Level(benchmark::State& State) {
  const auto& Samples = Night();
  Monitor::Monitor_State S = Fresh_State();
  std::int64_t Sum = 0;
  std::size_t Passes = 0;
  for (auto _ : State) {
    for (const Pc::Integer Reading : Samples) Sum += Monitor::Update_Level(S, Reading);
    ++Passes;
    benchmark::DoNotOptimize(Sum);
  }
  State.SetItemsProcessed(static_cast<std::int64_t>(Passes * Samples.size()));
  State.counters["samples_per_second"] =
      benchmark::Counter(static_cast<double>(Passes * Samples.size()), benchmark::Counter::kIsRate);
  // Seconds per night of 8 hours at 100 Hz.
  State.counters["s_per_night"] = benchmark::Counter(
      static_cast<double>(Passes * Samples.size()) / 2'880'000.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

  // The same readings through the plain loop must end in the same state.
  Reference R;
  std::int64_t Reference_Sum = 0;
  for (std::size_t P = 0; P < Passes; ++P)
    for (const Pc::Integer Reading : Samples) Reference_Sum += R.Update(Reading);
  if (Reference_Sum != Sum || !Same(S, R, Passes * Samples.size())) {
    Any_Mismatch = true;
    State.SkipWithError("Update_Level differs from the plain loop");
  }
}
BENCHMARK(BM_Update_Level)->Unit(benchmark::kMillisecond);

// The plain loop itself, for comparison.
void BM_Plain_Loop(benchmark::State& State) {
  const auto& Samples = Night();
  Reference R;
  std::int64_t Sum = 0;
  std::size_t Passes = 0;
  for (auto _ : State) {
    for (const Pc::Integer Reading : Samples) Sum += R.Update(Reading);
    ++Passes;
    benchmark::DoNotOptimize(Sum);
  }
  State.SetItemsProcessed(static_cast<std::int64_t>(Passes * Samples.size()));
  State.counters["samples_per_second"] =
      benchmark::Counter(static_cast<double>(Passes * Samples.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Plain_Loop)->Unit(benchmark::kMillisecond);

constexpr double Target_Samples_Per_Second = 50e6;

// The console's own report, and the figures of BM_Update_Level's runs kept for the verdict.
class Verdict_Reporter : public benchmark::ConsoleReporter {
 public:
  explicit Verdict_Reporter(OutputOptions Options) : ConsoleReporter(Options) {}

  void ReportRuns(const std::vector<Run>& Reports) override {
    for (const Run& R : Reports) {
      if (R.run_name.function_name != "BM_Update_Level" || R.run_type != Run::RT_Iteration)
        continue;
      const auto Found = R.counters.find("samples_per_second");
      if (R.error_occurred || Found == R.counters.end()) {
        Failed_Runs++;
        continue;
      }
      Rates.push_back(Found->second.value);
    }
    ConsoleReporter::ReportRuns(Reports);
  }

  std::vector<double> Rates;
  int Failed_Runs = 0;
};

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t N = Values.size();
  return N % 2 == 1 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (!Check_Night()) {
    std::fprintf(stderr, "bench_level: Update_Level does not match the plain loop\n");
    return 1;
  }
  benchmark::Initialize(&Argc, Argv);
  if (benchmark::ReportUnrecognizedArguments(Argc, Argv)) return 2;
  // Colour only on a terminal, as the library's own console report does by default.
  Verdict_Reporter Reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_Color
                                                       : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  if (Any_Mismatch) {
    std::fprintf(stderr, "bench_level: Update_Level does not match the plain loop\n");
    return 1;
  }
  if (Reporter.Rates.empty()) {
    // A filter that leaves BM_Update_Level out, or a run that gave no figure.
    std::printf("samples per second of BM_Update_Level: not measured (target 50 million): FAIL\n");
    return 1;
  }
  const double Rate = Median(Reporter.Rates);
  const bool Pass = Reporter.Failed_Runs == 0 && Rate >= Target_Samples_Per_Second;
  std::printf("samples per second of BM_Update_Level: %.1f million%s (target 50 million): %s\n",
              Rate / 1e6,
              Reporter.Rates.size() > 1
                  ? (" (median of " + std::to_string(Reporter.Rates.size()) + " runs)").c_str()
                  : "",
              Pass ? "PASS" : "FAIL");
  return Pass ? 0 : 1;
}

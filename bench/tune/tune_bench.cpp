// somnilumina-tune's speed and memory, each figure beside its baseline in the same run:
// - one replay of an 8-hour night with the sleeper answering after 30 s, beside one
//   somnilumina-sim run of the same night with the same answer (the script tune prints with
//   --script-for): target, the replay costs no more (ratio at most 1);
// - the same replay with the alarm never answered, as a reference (ratio answered / never);
// - the default grid (45 combinations) over that night, answered, on every core: target under
//   2 s on 15 cores;
// - a grid of 1,000 combinations: target under 60 s;
// - somnilumina-tune's peak memory for a 10-million-sample recording at --jobs 64: target
//   under 400 MB, on the night below and on real wake and REM eye movements end to end (the
//   recording whose replays keep the most: every pass a level record);
// - 5 nights of 8 hours at the default grid in one run (--nights) beside 5 single-night runs
//   of the same nights, one after another: target, the one run costs no more (ratio at most 1);
// - the peak memory of 10 nights of 8 hours at the default grid: target under 1 GB.
//
// The 8-hour recording is made from the real recordings: wake (5 min), then sleep with REM
// stretches of the REM recording every 90 minutes between resting eyes (110/111 alternating),
// as the whole-night scenario does.
//
//   bench_tune [--data-dir DIR] [--jobs N] [--repeat N] [--skip-memory] [--skip-thousand]
//              [--skip-nights]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/scratch_dir.hpp"
#include "monitor/settings.hpp"
#include "nightlog/tune/tune.hpp"

namespace {

using Clock_Type = std::chrono::steady_clock;
constexpr std::size_t Rate = Nightlog::Recording_Rate;
constexpr std::size_t Night_Samples = 8 * 3600 * Rate;
constexpr std::size_t Long_Samples = 10'000'000;

const char* Verdict(bool Pass) { return Pass ? "PASS" : "FAIL"; }

double Seconds_Since(Clock_Type::time_point Start) {
  return std::chrono::duration<double>(Clock_Type::now() - Start).count();
}

std::vector<Pc::Integer> Night_Of(const std::vector<Pc::Integer>& Wake,
                                  const std::vector<Pc::Integer>& Rem, std::size_t Samples) {
  std::vector<Pc::Integer> Values = Wake;
  for (std::size_t Next_Rem = 80 * 60 * Rate; Values.size() < Samples;) {
    while (Values.size() < std::min(Next_Rem, Samples))
      Values.push_back(static_cast<Pc::Integer>(110 + Values.size() % 2));
    for (const Pc::Integer V : Rem)
      if (Values.size() < Samples) Values.push_back(V);
    Next_Rem += 90 * 60 * Rate;
  }
  return Values;
}

// The REM stretches of Night_Of's night from a start of 22:30: one every 90 minutes from 80.
std::string Night_Rem_Text(std::size_t Rem_Samples, std::size_t Samples) {
  std::string Text;
  constexpr long Start = 22 * 3600 + 30 * 60;
  for (std::size_t From = 80 * 60 * Rate; From < Samples; From += 90 * 60 * Rate) {
    const long A = Start + static_cast<long>(From / Rate);
    const long B = A + static_cast<long>(std::min(Rem_Samples, Samples - From) / Rate);
    char Piece[48];
    std::snprintf(Piece, sizeof Piece, "%s%ld:%02ld:%02ld-%ld:%02ld:%02ld", Text.empty() ? "" : ",",
                  A / 3600 % 24, A / 60 % 60, A % 60, B / 3600 % 24, B / 60 % 60, B % 60);
    Text += Piece;
  }
  return Text;
}

void Write_Recording(const std::filesystem::path& Path, const std::vector<Pc::Integer>& Values) {
  std::ofstream Out(Path, std::ios::binary);
  Out << "# start 22:30:00.00\n";
  std::string Lines;
  for (const Pc::Integer V : Values) Lines += std::to_string(V) + '\n';
  Out << Lines;
}

// Runs a command line through the shell; its wall time, and its peak resident memory in MB.
struct Child_Run {
  double Seconds = 0;
  double Peak_Mb = 0;
  int Status = -1;
};
Child_Run Run_Child(const std::string& Command) {
  Child_Run Run;
  const auto T0 = Clock_Type::now();
  const pid_t Pid = fork();
  if (Pid == 0) {
    execl("/bin/sh", "sh", "-c", Command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int Status = 0;
  rusage Usage{};
  if (Pid < 0 || wait4(Pid, &Status, 0, &Usage) != Pid) return Run;
  Run.Seconds = Seconds_Since(T0);
  Run.Peak_Mb = static_cast<double>(Usage.ru_maxrss) / 1024.0;
  Run.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Run;
}

bool All_Ran(const std::vector<Nightlog::Tune_Row>& Rows, const Nightlog::Grid& Of) {
  if (const auto Failure = Nightlog::First_Failure(Rows, Of)) {
    std::fprintf(stderr, "bench_tune: %s\n", Failure->c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int Argc, char** Argv) {
  std::string Data_Dir = SOMNI_DATA_DIR;
  unsigned Jobs = 0;
  int Repeat = 3;
  bool Memory = true;
  bool Thousand = true;
  bool Nights = true;
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    if (Arg == "--skip-memory") Memory = false;
    else if (Arg == "--skip-nights") Nights = false;
    else if (Arg == "--skip-thousand") Thousand = false;
    else if (I + 1 < Argc && Arg == "--data-dir") Data_Dir = Argv[++I];
    else if (I + 1 < Argc && Arg == "--jobs") Jobs = static_cast<unsigned>(std::atoi(Argv[++I]));
    else if (I + 1 < Argc && Arg == "--repeat") Repeat = std::max(1, std::atoi(Argv[++I]));
  }
  const auto Wake = Nightlog::Load_Recording(Data_Dir + "/wake_eog_counts_100hz.txt");
  const auto Rem = Nightlog::Load_Recording(Data_Dir + "/rem_eog_counts_100hz.txt");
  if (!Wake.Ok() || !Rem.Ok()) {
    std::fprintf(stderr, "bench_tune: %s\n", (Wake.Ok() ? Rem.Error() : Wake.Error()).c_str());
    return 2;
  }
  const Bench::Scratch_Dir Scratch(std::filesystem::temp_directory_path());
  const auto Night_Path = Scratch.Path / "night.txt";
  Nightlog::Replay_Night Night;
  Night.Start = {22, 30, 0};
  Night.Answer_Ns = Nightlog::Default_Answer_Ns;
  Night.Values = std::make_shared<const std::vector<Pc::Integer>>(
      Night_Of(Wake.Value().Values, Rem.Value().Values, Night_Samples));
  Write_Recording(Night_Path, *Night.Values);
  Nightlog::Replay_Night Never = Night;
  Never.Answer_Ns.reset();
  Monitor::Settings Defaults;
  Monitor::Set_Defaults(Defaults);
  const unsigned Cores = Jobs != 0 ? Jobs : std::max(1U, std::thread::hardware_concurrency());
  std::printf("8-hour recording: %zu samples; %u cores; best of %d runs\n", Night.Values->size(),
              Cores, Repeat);

  // One replay beside one sim program run of the same night, alternating, best of each.
  const std::string Night_Text = Night_Path.string();
  const auto Script = Scratch.Path / "night.script";
  std::ofstream(Script) << Nightlog::Replay_Script(Defaults, Night, &Night_Text);
  const auto Sim_Log_Dir = Scratch.Path / "sim";
  std::filesystem::create_directories(Sim_Log_Dir);
  const std::string Sim_Command = std::string("'") + SOMNI_SIM_PROGRAM + "' --script '" +
                                  Script.string() + "' --log-dir '" + Sim_Log_Dir.string() +
                                  "' >/dev/null";
  double Best_Replay = 1e9;
  double Best_Never = 1e9;
  double Best_Sim = 1e9;
  int Cues = 0;
  int Never_Cues = 0;
  for (int Round = 0; Round < Repeat; ++Round) {
    auto T0 = Clock_Type::now();
    const Nightlog::Replay_Outcome One = Nightlog::Replay(Night, Defaults);
    Best_Replay = std::min(Best_Replay, Seconds_Since(T0));
    T0 = Clock_Type::now();
    const Nightlog::Replay_Outcome Stuck = Nightlog::Replay(Never, Defaults);
    Best_Never = std::min(Best_Never, Seconds_Since(T0));
    std::filesystem::remove(Sim_Log_Dir / "somni.out");
    const Child_Run Sim = Run_Child(Sim_Command);
    if (!One.Ran.Ok() || !Stuck.Ran.Ok() || Sim.Status != 0) {
      std::fprintf(stderr, "bench_tune: a replay or the sim failed: %s %s (sim exit %d)\n",
                   One.Ran.Error().c_str(), Stuck.Ran.Error().c_str(), Sim.Status);
      return 1;
    }
    Best_Sim = std::min(Best_Sim, Sim.Seconds);
    Cues = One.Cues;
    Never_Cues = Stuck.Cues;
  }
  std::printf("%-44s %9.3f s  (%d cues)\n", "one replay, answered after 30 s", Best_Replay, Cues);
  std::printf("%-44s %9.3f s\n", "somnilumina-sim, the same night and answer", Best_Sim);
  bool All_Ok = Best_Replay <= Best_Sim;
  std::printf("%-44s %9.2f    (target at most 1): %s\n", "replay / sim run", Best_Replay / Best_Sim,
              Verdict(Best_Replay <= Best_Sim));
  std::printf("%-44s %9.3f s  (%d cues)\n", "one replay, alarm never answered", Best_Never,
              Never_Cues);
  std::printf("%-44s %9.2f\n", "answered / never answered", Best_Replay / Best_Never);

  // The default grid, answered, on every core.
  const Nightlog::Grid Default_Grid = Nightlog::Default_Grid();
  const std::vector<Monitor::Settings> Default_Combos = Nightlog::Combinations(Default_Grid);
  double Best_Grid = 1e9;
  for (int Round = 0; Round < Repeat; ++Round) {
    const auto T0 = Clock_Type::now();
    const std::vector<Nightlog::Tune_Row> Rows = Nightlog::Run_Grid(Night, Default_Combos, Jobs);
    Best_Grid = std::min(Best_Grid, Seconds_Since(T0));
    if (!All_Ran(Rows, Default_Grid)) return 1;
  }
  // The target is for a machine of 15 cores; on fewer it is not judged.
  const bool Grid_Judged = Cores >= 15;
  All_Ok = All_Ok && (!Grid_Judged || Best_Grid < 2.0);
  std::printf("%-44s %9.3f s  (target < 2 s on 15 cores): %s\n", "default grid (45), answered",
              Best_Grid, Grid_Judged ? Verdict(Best_Grid < 2.0) : "not judged on fewer cores");
  std::printf("%-44s %9.2f\n", "serial replays / grid (parallel speed-up)",
              Best_Replay * static_cast<double>(Default_Combos.size()) / Best_Grid);

  if (Thousand) {
    const Base::Result<Nightlog::Grid> Big = Nightlog::Parse_Grid(
        "Rem_Threshold=2-6;Flash_Duration=60;Min_Rem_Interval=300-1200:100;Led_Delay=10-200:10");
    if (!Big.Ok()) {
      std::fprintf(stderr, "bench_tune: %s\n", Big.Error().c_str());
      return 1;
    }
    const std::vector<Monitor::Settings> Combos = Nightlog::Combinations(Big.Value());
    const auto T0 = Clock_Type::now();
    const std::vector<Nightlog::Tune_Row> Rows = Nightlog::Run_Grid(Night, Combos, Jobs);
    const double Seconds = Seconds_Since(T0);
    if (!All_Ran(Rows, Big.Value())) return 1;
    All_Ok = All_Ok && Seconds < 60.0;
    std::printf("%-44s %9.3f s  (target < 60 s): %s\n",
                ("grid of " + std::to_string(Combos.size()) + ", answered").c_str(), Seconds,
                Verdict(Seconds < 60.0));
  }

  if (Memory) {
    // The program itself, as a user runs it, on a recording of 10 million samples (27.8 hours)
    // with 64 replays at once; beside it the same program on a grid of one, whose peak is the
    // recording read once.
    const auto Long_Path = Scratch.Path / "long.txt";
    Write_Recording(Long_Path, Night_Of(Wake.Value().Values, Rem.Value().Values, Long_Samples));
    const std::string Tune = std::string("'") + SOMNI_TUNE_PROGRAM + "' '" + Long_Path.string() + "'";
    const Child_Run One = Run_Child(Tune + " --grid Rem_Threshold=3 --csv >/dev/null");
    const Child_Run Many = Run_Child(
        Tune + " --jobs 64 --grid 'Rem_Threshold=2-9;Led_Delay=10-80:10' --csv >/dev/null");
    if (One.Status != 0 || Many.Status != 0) {
      std::fprintf(stderr, "bench_tune: somnilumina-tune failed (exit %d, %d)\n", One.Status,
                   Many.Status);
      return 1;
    }
    std::printf("%-44s %9.1f MB (%.1f s)\n", "10M samples, one replay: peak memory", One.Peak_Mb,
                One.Seconds);
    All_Ok = All_Ok && Many.Peak_Mb < 400.0;
    std::printf("%-44s %9.1f MB (%.1f s; target < 400 MB): %s\n",
                "10M samples, 64 replays at --jobs 64: peak", Many.Peak_Mb, Many.Seconds,
                Verdict(Many.Peak_Mb < 400.0));
    // Real eye movements throughout: wake, REM, wake, REM, ... to 10 million samples.
    std::vector<Pc::Integer> Eyes;
    while (Eyes.size() < Long_Samples) {
      for (const auto* Part : {&Wake.Value().Values, &Rem.Value().Values})
        for (const Pc::Integer V : *Part)
          if (Eyes.size() < Long_Samples) Eyes.push_back(V);
    }
    const auto Eyes_Path = Scratch.Path / "eyes.txt";
    Write_Recording(Eyes_Path, Eyes);
    const Child_Run Moving = Run_Child(std::string("'") + SOMNI_TUNE_PROGRAM + "' '" +
                                       Eyes_Path.string() + "' --jobs 64 --csv >/dev/null");
    if (Moving.Status != 0) {
      std::fprintf(stderr, "bench_tune: somnilumina-tune failed (exit %d)\n", Moving.Status);
      return 1;
    }
    All_Ok = All_Ok && Moving.Peak_Mb < 400.0;
    std::printf("%-44s %9.1f MB (%.1f s; target < 400 MB): %s\n",
                "10M samples of eye movements, --jobs 64", Moving.Peak_Mb, Moving.Seconds,
                Verdict(Moving.Peak_Mb < 400.0));
  }

  if (Nights) {
    // Five nights of 8 hours, each its own file, with their REM stretches: one run over all
    // five (a nights file) beside five runs of one night each, alternating, best of each.
    const std::string Rem_Text = Night_Rem_Text(Rem.Value().Values.size(), Night_Samples);
    const std::string Tune = std::string("'") + SOMNI_TUNE_PROGRAM + "'";
    std::string Singles;
    {
      std::ofstream List(Scratch.Path / "five.txt");
      std::ofstream Ten(Scratch.Path / "ten.txt");
      for (int N = 1; N <= 10; ++N) {
        const std::string Name = "night" + std::to_string(N) + ".txt";
        std::filesystem::copy_file(Night_Path, Scratch.Path / Name,
                                   std::filesystem::copy_options::overwrite_existing);
        if (N <= 5) {
          List << Name << " " << Rem_Text << "\n";
          Singles += (Singles.empty() ? "" : " && ") + Tune + " '" +
                     (Scratch.Path / Name).string() + "' --rem " + Rem_Text + " >/dev/null";
        }
        Ten << Name << " " << Rem_Text << "\n";
      }
    }
    const std::string Together =
        Tune + " --nights '" + (Scratch.Path / "five.txt").string() + "' >/dev/null";
    double Best_Together = 1e9;
    double Best_Singles = 1e9;
    for (int Round = 0; Round < Repeat; ++Round) {
      const Child_Run All = Run_Child(Together);
      const Child_Run Each = Run_Child(Singles);
      if (All.Status != 0 || Each.Status != 0) {
        std::fprintf(stderr, "bench_tune: somnilumina-tune failed (exit %d, %d)\n", All.Status,
                     Each.Status);
        return 1;
      }
      Best_Together = std::min(Best_Together, All.Seconds);
      Best_Singles = std::min(Best_Singles, Each.Seconds);
    }
    std::printf("%-44s %9.3f s\n", "5 nights of 8 h, default grid, one run", Best_Together);
    std::printf("%-44s %9.3f s\n", "the same 5 nights, 5 runs one after another", Best_Singles);
    All_Ok = All_Ok && Best_Together <= Best_Singles;
    std::printf("%-44s %9.2f    (target at most 1): %s\n", "one run / 5 runs",
                Best_Together / Best_Singles, Verdict(Best_Together <= Best_Singles));
    const Child_Run Ten = Run_Child(Tune + " --nights '" + (Scratch.Path / "ten.txt").string() +
                                    "' >/dev/null");
    if (Ten.Status != 0) {
      std::fprintf(stderr, "bench_tune: somnilumina-tune failed on 10 nights (exit %d)\n", Ten.Status);
      return 1;
    }
    All_Ok = All_Ok && Ten.Peak_Mb < 1024.0;
    std::printf("%-44s %9.1f MB (%.1f s; target < 1024 MB): %s\n",
                "10 nights of 8 h, default grid: peak", Ten.Peak_Mb, Ten.Seconds,
                Verdict(Ten.Peak_Mb < 1024.0));
  }
  std::printf("overall: %s\n", All_Ok ? "PASS" : "FAIL");
  return All_Ok ? 0 : 1;
}

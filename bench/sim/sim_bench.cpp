// The simulator's speed and memory, measured on the program itself (somnilumina-sim, as a user
// runs it), each figure printed beside its target:
//
// 1. The whole 8-hour night of the scenario tests on real eye movements, with the transcript,
//    the log and the devices file written to files on the project's disk: wall time (target
//    under 0.5 s).
// 2. The run time grows with the night, not with the script: a night of 7 script lines against
//    the same night of 21,170 lines (the same sensor signal cut into 21,163 more segments, so
//    the outputs are the same byte for byte), run in turns; the median of the pairs' ratios
//    (target about 1).
// 3. Memory (the peak resident set): a 1-hour night against a 24-hour night, and an 8-hour
//    night on a 1,000-line recording against one on a recording of the whole night at 100 Hz
//    (2.88 million lines). Flat means the same peak whatever the length.
//
// The reference model the speed issue compares with (the sim within 5 % of its time) is not
// in this repository: that figure is not measured.
//
//   bench_sim [--runs N]     N runs of each timed night (default 5)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double Night_Target_Seconds = 0.5;
constexpr double Script_Ratio_Target = 1.1;  // "about 1": within 10 %
constexpr double Memory_Ratio_Target = 1.1;
constexpr int Default_Runs = 5;
constexpr int Usage_Error = 2;
constexpr unsigned Rate = 100;
constexpr unsigned Night_Seconds = 28'740;  // 8 hours less a minute, as the scenario
constexpr unsigned Long_Lines = 21'170;

using Bench::Scratch_Dir;

struct Run {
  double Seconds = 0;
  long Peak_Kb = 0;
  bool Ok = false;
};

// One run of the program: transcript to Transcript (a file or /dev/null), the log and the
// devices file into Out_Dir.
Run Run_Sim(const fs::path& Script, const fs::path& Out_Dir, const fs::path& Transcript,
            const std::vector<std::string>& Extra = {}) {
  fs::remove(Out_Dir / "somni.out");
  std::vector<std::string> Args = {SOMNI_SIM_PROGRAM,   "--script",  Script.string(),
                                   "--log-dir",         Out_Dir.string(), "--devices",
                                   (Out_Dir / "devices").string()};
  Args.insert(Args.end(), Extra.begin(), Extra.end());
  std::vector<char*> Argv;
  for (auto& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  const auto Start = std::chrono::steady_clock::now();
  const pid_t Child = ::fork();
  if (Child < 0) {
    std::perror("fork");
    return {};
  }
  if (Child == 0) {
    const int Out = ::open(Transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Out < 0 || ::dup2(Out, STDOUT_FILENO) < 0) ::_exit(127);
    ::execv(Argv[0], Argv.data());
    ::_exit(127);
  }
  int Status = 0;
  rusage Usage{};
  if (::wait4(Child, &Status, 0, &Usage) != Child) return {};
  Run Got;
  Got.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  Got.Peak_Kb = Usage.ru_maxrss;
  Got.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  if (!Got.Ok) std::fprintf(stderr, "bench_sim: %s ended with status %d\n", Script.c_str(), Status);
  return Got;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values.empty() ? 0 : Values[Values.size() / 2];
}

std::string Read_File(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

const char* Verdict(bool Met) { return Met ? "MET" : "NOT MET"; }

// A night of Seconds on a resting sleeper (level 1, no records) with a stretch of eye
// movements 740 s before its end, the watch started by a press at 20 s, F1 at its end. With
// Cuts, the resting signal is cut into that many more segments of the same signal: each starts
// on an even sample, where the alternation starts again with the same value.
void Write_Night(const fs::path& Path, unsigned Seconds, unsigned Cuts) {
  std::ofstream Out(Path);
  const unsigned Moving = Seconds - 740;
  Out << "start 22:30:00.00\nat 0 key space\nat 0 key space\nsensor 0 alternate 110 111\n"
         "at 20 button 0.5\n";
  for (unsigned K = 1; K <= Cuts; ++K) {
    // Even hundredths of a second in (0, Moving).
    const unsigned long long Hundredths =
        static_cast<unsigned long long>(Moving) * 100ULL * K / (Cuts + 1) / 2 * 2;
    Out << "sensor " << Hundredths / 100 << '.' << (Hundredths % 100 < 10 ? "0" : "")
        << Hundredths % 100 << " alternate 110 111\n";
  }
  Out << "sensor " << Moving << " alternate 80 140\nat " << Seconds << " key F1\n";
}

void Write_Recording(const fs::path& Path, unsigned long Lines) {
  std::ofstream Out(Path);
  Out << "# 22:30:00.00\n";
  for (unsigned long I = 0; I < Lines; ++I) Out << (I % 2 == 0 ? "110\n" : "111\n");
}

std::size_t Script_Lines(const fs::path& Path) {
  const std::string Text = Read_File(Path);
  return static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

}  // namespace

int main(int Argc, char** Argv) {
  int Runs = Default_Runs;
  for (int I = 1; I < Argc; ++I) {
    if (std::strcmp(Argv[I], "--runs") == 0 && I + 1 < Argc) {
      Runs = std::atoi(Argv[++I]);
    } else {
      std::fprintf(stderr, "usage: bench_sim [--runs N]\n");
      return Usage_Error;
    }
  }
  if (Runs < 1) Runs = 1;
  const Scratch_Dir Dir(fs::path(SOMNI_BENCH_DIR) / "scratch");
  const fs::path Out = Dir.Path / "out";
  fs::create_directories(Out);
  const fs::path Transcript = Out / "transcript";
  bool All_Ok = true;

  // 1. The whole night of the scenario tests.
  const fs::path Night = fs::path(SOMNI_SCENARIO_DIR) / "whole_night.script";
  std::vector<double> Night_Times;
  std::uintmax_t Transcript_Bytes = 0;
  for (int R = 0; R < Runs; ++R) {
    const Run Got = Run_Sim(Night, Out, Transcript);
    All_Ok = All_Ok && Got.Ok;
    Night_Times.push_back(Got.Seconds);
    Transcript_Bytes = fs::file_size(Transcript);
  }
  const double Night_Median = Median(Night_Times);
  std::printf("whole night (whole_night.script, 8 h of real data; transcript %.0f MB, log, devices "
              "to files on %s)\n",
              static_cast<double>(Transcript_Bytes) / 1e6, SOMNI_BENCH_DIR);
  std::printf("  wall time, median of %d: %.3f s (min %.3f, max %.3f) (target < %.1f s): %s\n",
              Runs, Night_Median, *std::min_element(Night_Times.begin(), Night_Times.end()),
              *std::max_element(Night_Times.begin(), Night_Times.end()), Night_Target_Seconds,
              Verdict(Night_Median < Night_Target_Seconds));
  // The same night with its outputs on a tmpfs, where the log's flush to the disk costs
  // nothing: what the night costs apart from the disk.
  if (fs::is_directory("/dev/shm")) {
    const Scratch_Dir Shm("/dev/shm");
    std::vector<double> Shm_Times;
    for (int R = 0; R < Runs; ++R) {
      const Run Got = Run_Sim(Night, Shm.Path, Shm.Path / "transcript");
      All_Ok = All_Ok && Got.Ok;
      Shm_Times.push_back(Got.Seconds);
    }
    std::printf("  the same with the outputs on tmpfs (/dev/shm, no disk flush), median of %d: "
                "%.3f s\n", Runs, Median(Shm_Times));
  }
  std::printf("  the reference model (the sim at most 5 %% of its time): not in this repository, "
              "not measured\n");

  // 2. A short script against a long one of the same night.
  const fs::path Short_Script = Dir.Path / "night_7_lines.script";
  const fs::path Long_Script = Dir.Path / "night_21170_lines.script";
  Write_Night(Short_Script, Night_Seconds, 0);
  Write_Night(Long_Script, Night_Seconds, Long_Lines - 7);
  std::vector<double> Short_Times, Long_Times, Ratios;
  std::string Short_Log, Long_Log, Short_Devices, Long_Devices;
  for (int R = 0; R < Runs; ++R) {
    const Run Short = Run_Sim(Short_Script, Out, Transcript);
    Short_Times.push_back(Short.Seconds);
    Short_Log = Read_File(Out / "somni.out");
    Short_Devices = Read_File(Out / "devices");
    const Run Long = Run_Sim(Long_Script, Out, Transcript);
    Long_Times.push_back(Long.Seconds);
    Long_Log = Read_File(Out / "somni.out");
    Long_Devices = Read_File(Out / "devices");
    All_Ok = All_Ok && Short.Ok && Long.Ok;
    Ratios.push_back(Long.Seconds / Short.Seconds);
  }
  // Each pair runs back to back: the median of the pairs' ratios is the least disturbed by a
  // machine whose load changes.
  const double Ratio = Median(Ratios);
  const bool Same = Short_Log == Long_Log && Short_Devices == Long_Devices && !Short_Log.empty();
  std::printf("script length (a generated night of %u s, run in turns, median of %d)\n",
              Night_Seconds, Runs);
  std::printf("  %zu lines %.3f s, %zu lines %.3f s; log and devices the same: %s\n",
              Script_Lines(Short_Script), Median(Short_Times), Script_Lines(Long_Script),
              Median(Long_Times), Same ? "yes" : "NO");
  std::printf("  ratio long / short, median of the pairs %.3f (target about 1, <= %.1f): %s\n", Ratio,
              Script_Ratio_Target, Verdict(Ratio <= Script_Ratio_Target && Same));

  // 3. Memory. The transcript goes to /dev/null: what is measured is the program.
  const fs::path Hour = Dir.Path / "night_1h.script";
  const fs::path Day = Dir.Path / "night_24h.script";
  Write_Night(Hour, 3'600, 0);
  Write_Night(Day, 24 * 3'600, 0);
  const Run Hour_Run = Run_Sim(Hour, Out, "/dev/null");
  const Run Day_Run = Run_Sim(Day, Out, "/dev/null");
  const double Day_Ratio = static_cast<double>(Day_Run.Peak_Kb) / static_cast<double>(Hour_Run.Peak_Kb);
  std::printf("memory over the night (peak resident set)\n");
  std::printf("  1-hour night %ld KB (%.2f s), 24-hour night %ld KB (%.2f s): ratio %.3f "
              "(target flat, <= %.1f): %s\n",
              Hour_Run.Peak_Kb, Hour_Run.Seconds, Day_Run.Peak_Kb, Day_Run.Seconds, Day_Ratio,
              Memory_Ratio_Target, Verdict(Day_Ratio <= Memory_Ratio_Target));

  const unsigned long Whole_Lines = 8UL * 3600UL * Rate;
  const fs::path Short_Recording = Dir.Path / "recording_1000.txt";
  const fs::path Long_Recording = Dir.Path / "recording_night.txt";
  Write_Recording(Short_Recording, 1'000);
  Write_Recording(Long_Recording, Whole_Lines);
  const fs::path Eight = Dir.Path / "night_8h.script";
  Write_Night(Eight, Night_Seconds, 0);
  const Run Short_File = Run_Sim(Eight, Out, "/dev/null", {"--sensor-file", Short_Recording.string()});
  const Run Long_File = Run_Sim(Eight, Out, "/dev/null", {"--sensor-file", Long_Recording.string()});
  const double File_Ratio = static_cast<double>(Long_File.Peak_Kb) / static_cast<double>(Short_File.Peak_Kb);
  std::printf("  recording of 1000 lines %ld KB, of %lu lines (%.0f MB) %ld KB: ratio %.3f "
              "(target flat, <= %.1f): %s\n",
              Short_File.Peak_Kb, Whole_Lines, static_cast<double>(fs::file_size(Long_Recording)) / 1e6,
              Long_File.Peak_Kb, File_Ratio, Memory_Ratio_Target,
              Verdict(File_Ratio <= Memory_Ratio_Target));
  All_Ok = All_Ok && Hour_Run.Ok && Day_Run.Ok && Short_File.Ok && Long_File.Ok;
  // A measurement: the exit code says only whether every run worked.
  return All_Ok ? 0 : 1;
}

// Replays a recording through the monitor on the simulated PC for each combination of a grid
// of settings and prints what each would have given.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_fill.hpp"
#include "monitor/setting_table.hpp"
#include "nightlog/tune/tune.hpp"
#include "platform/posix/file_size_limit.hpp"
#include "platform/sim/sensor_source.hpp"

namespace {

constexpr int Usage_Error = Nightlog::Tune_Bad_Input;

// Every message may carry a file's or an argument's bytes: escaped for the terminal.
int Fail(int Code, const std::string& Message) {
  std::cerr << "somnilumina-tune: " << Sim::Escaped(Message) << '\n';
  return Code;
}

// The progress line on a terminal: done/total, elapsed, time left; from a second on.
class Progress_Line {
 public:
  Progress_Line() : Shown_(isatty(STDERR_FILENO) == 1) {}
  void Report(std::size_t Done, std::size_t Total) {
    if (!Shown_) return;
    const double Elapsed = Seconds();
    if (Elapsed < 1) return;
    const double Left = Done == 0 ? 0 : Elapsed / static_cast<double>(Done) * static_cast<double>(Total - Done);
    char Text[160];
    std::snprintf(Text, sizeof Text, "\r%zu/%zu replays, %.0f s, about %.0f s left\x1b[K", Done,
                  Total, Elapsed, Left);
    std::cerr << Text << std::flush;
    Written_ = true;
  }
  void Clear() {
    if (Written_) std::cerr << "\r\x1b[K" << std::flush;
    Written_ = false;
  }
  bool Shown() const { return Shown_; }

 private:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count();
  }
  bool Shown_;
  bool Written_ = false;
  std::chrono::steady_clock::time_point Start_ = std::chrono::steady_clock::now();
};

// A setting's values in the grid's syntax: a run of whole numbers as A-B, else A/B/C.
std::string Values_Text(const std::vector<long>& Values) {
  bool Run = Values.size() >= 3;
  for (std::size_t I = 1; I < Values.size(); ++I) Run = Run && Values[I] == Values[I - 1] + 1;
  if (Run) return std::to_string(Values.front()) + "-" + std::to_string(Values.back());
  std::string Text;
  for (const long V : Values) Text += (Text.empty() ? "" : "/") + std::to_string(V);
  return Text;
}

// The --grid option's text, from the settings table: the names, defaults and ranges, the fit
// rule, the cap and the default grid.
std::string Grid_Option_Help() {
  using Monitor::Setting_Row;
  using Monitor::Setting_Table;
  std::string Names;
  std::string Defaults;
  for (std::size_t I = 0; I < Setting_Table.size(); ++I) {
    const Setting_Row& Row = Setting_Table[I];
    Names += (I == 0 ? "" : I + 1 == Setting_Table.size() ? " or " : ", ") + std::string(Row.Name);
    Defaults += (I == 0 ? "" : " ") + std::to_string(Row.Default);
  }
  // The ranges: each but the commonest with the settings that have it, then "the others".
  std::vector<std::pair<std::pair<long, long>, std::vector<std::string_view>>> Ranges;
  for (const Setting_Row& Row : Setting_Table) {
    const std::pair<long, long> Range{Row.Lowest(), Row.Highest()};
    auto Found = std::find_if(Ranges.begin(), Ranges.end(),
                              [&](const auto& Known) { return Known.first == Range; });
    if (Found == Ranges.end()) Found = Ranges.insert(Ranges.end(), {Range, {}});
    Found->second.push_back(Row.Name);
  }
  std::stable_sort(Ranges.begin(), Ranges.end(), [](const auto& A, const auto& B) {
    return A.second.size() < B.second.size();
  });
  auto Range_Of = [](const std::pair<long, long>& Range) {
    return std::to_string(Range.first) + " to " + std::to_string(Range.second);
  };
  std::string Range_Text;
  for (std::size_t I = 0; I + 1 < Ranges.size(); ++I) {
    std::string Who;
    for (std::size_t K = 0; K < Ranges[I].second.size(); ++K)
      Who += (K == 0 ? "" : K + 1 == Ranges[I].second.size() ? " and " : ", ") +
             std::string(Ranges[I].second[K]);
    Range_Text += Who + " " + Range_Of(Ranges[I].first) + ", ";
  }
  Range_Text += (Ranges.size() > 1 ? "the others " : "") + Range_Of(Ranges.back().first);
  const Nightlog::Grid Default = Nightlog::Default_Grid();
  std::string Grid_Text;
  for (std::size_t I = 0; I < Setting_Table.size(); ++I)
    if (Default.Values[I].size() > 1)
      Grid_Text += (Grid_Text.empty() ? "" : ", ") + std::string(Setting_Table[I].Name) + "=" +
                   Values_Text(Default.Values[I]);
  auto Name_Of = [](auto Member) { return std::string(Monitor::Setting_Of(Member).Name); };

  constexpr std::size_t Indent = 20;
  constexpr std::size_t Width = 84;
  const std::string Margin(Indent, ' ');
  std::string Out = "  --grid GRID       ";
  Out += Base::Filled("the settings to try: NAME=VALUES, split by ; or , or blanks, where NAME is " +
                    Names + " (any case) and VALUES numbers and ranges A-B or A-B:STEP split "
                    "by / (a word without = after it adds more values to it).",
                Indent, Indent, Width);
  Out += Margin + Base::Filled("A setting not named keeps its default (" + Defaults + "). Every value "
                         "must lie in its setting's range (" + Range_Text + "); at most " +
                         std::to_string(Nightlog::Most_Combinations) + " combinations. Default "
                         "grid: " + Grid_Text + " (" +
                         std::to_string(Nightlog::Combinations(Default).size()) +
                         " combinations, the first setting varying slowest).",
                         Indent, Indent, Width);
  Out += Margin + Base::Filled("A combination whose " + Name_Of(&Monitor::Settings::Flash_Duration) +
                         " + " + Name_Of(&Monitor::Settings::Led_Delay) + " is not less than "
                         "its " + Name_Of(&Monitor::Settings::Min_Rem_Interval) +
                         " would be refused by parameter entry: it is listed as not allowed "
                         "and not run.",
                         Indent, Indent, Width);
  return Out;
}

void Print_Usage(std::ostream& Out) {
  Out << "usage: somnilumina-tune RECORDING [--rem PERIODS] [--grid GRID] [--answer S|never]\n"
         "                        [--csv] [--start H:MM:SS] [--jobs N]\n"
         "       somnilumina-tune RECORDING --script-for COMBINATION [--answer S|never]\n"
         "                        [--start H:MM:SS]\n"
         "Replays RECORDING (sensor counts at 100 Hz, one per line; lines beginning with # are\n"
         "comments, and the first one holding a time of day H:MM:SS gives the recording's start)\n"
         "through the monitor on the simulated PC, once for each combination of settings in the\n"
         "grid, all cores at once. A replay models a sleeper who does two things and nothing\n"
         "else: presses the goggle button at the recording's start, so that the monitor watches,\n"
         "and answers every alarm S seconds after it starts (the nine beeps go unanswered). The\n"
         "monitor's own code runs it: the start-up screens take a key, F3 enters the combination\n"
         "as typed lines, and the night ends with the recording.\n"
         "For each combination: REM detections, cues (flash periods started by a detection),\n"
         "alarms, cues per hour, and the clock times of the cues and the alarms.\n"
         "\n";
  Out << Grid_Option_Help();
  Out << "  --answer S        the sleeper answers every alarm S seconds after it starts (default\n"
         "                    30, decimals allowed), holding the button 0.5 s; never: nobody\n"
         "                    answers, and the first alarm sounds to the end of the recording\n"
         "  --rem PERIODS     where REM lay: clock times H:MM[:SS]-H:MM[:SS] split by commas\n"
         "                    (\"23:05-23:19:19,1:10-1:32\"; one that ends before it starts is\n"
         "                    taken across midnight when that makes it shorter than 12 hours),\n"
         "                    or a file of 30-s sleep stages in CSV with a header naming onset_s\n"
         "                    (seconds from the recording's start) and stage (REM is R). A REM\n"
         "                    period is one stretch, or one run of R epochs. A cue is in REM (a\n"
         "                    hit) when the detection that queued it and its LEDs ON both lie\n"
         "                    in the same period. Each row then gets the periods cued (with at\n"
         "                    least one hit), the cues in and outside REM and the median time\n"
         "                    from a cued period's start to its first hit's LEDs ON; the rows\n"
         "                    are ranked: most periods cued, then fewest cues outside REM, then\n"
         "                    shortest median time; rows equal in all three tie (rank 2=).\n"
         "                    The first line recommends the best (or names all that tie).\n"
         "  --script-for COMBINATION\n"
         "                    prints the somnilumina-sim script that replays one combination\n"
         "                    (one value per named setting: Rem_Threshold=4,Led_Delay=10), the\n"
         "                    one that tune itself runs: somnilumina-sim --script of it gives\n"
         "                    the log of that row\n"
         "  --csv             the table as CSV, a column for each setting by its name\n"
         "  --start H:MM:SS   the recording's start time of day (default: its # start line,\n"
         "                    else 22:00:00)\n"
         "  --jobs N          replays at once (default: one per core)\n"
         "  -h, --help        this text\n"
         "\n"
         "While a grid runs for more than a second, a progress line on stderr (when it is a\n"
         "terminal) says how many replays are done and about how long the rest will take.\n"
         "\n"
         "Exit status: 0 the table (or script) was printed; 1 a replay failed (named by its\n"
         "combination), no table; 2 bad input (a missing or unreadable file, a line of the\n"
         "recording or the stages file that is no value, a bad grid, period or option), with a\n"
         "one-line message, and no table.\n";
}

}  // namespace

int main(int Argc, char** Argv) {
  Posix::Ignore_File_Size_Signal();
  std::optional<std::string> Recording_Path;
  std::optional<std::string> Rem_Argument;
  std::optional<std::string> Grid_Spec;
  std::optional<std::string> Start_Text;
  std::optional<std::string> Answer_Text;
  std::optional<std::string> Script_For;
  bool Csv = false;
  unsigned Jobs = 0;
  std::vector<Nightlog::Night_Request> Nights;  // --night REC, each with the --rem after it
  std::optional<std::string> Nights_File;
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    auto Value = [&]() -> std::optional<std::string> {
      if (I + 1 >= Argc) return std::nullopt;
      return std::string(Argv[++I]);
    };
    std::optional<std::string> Got;
    if (Arg == "-h" || Arg == "--help") {
      Print_Usage(std::cout);
      return 0;
    } else if (Arg == "--csv") {
      Csv = true;
    } else if (Arg == "--night" && (Got = Value())) {
      if (!Nights.empty() && Nights.back().Rem_Periods.empty())
        return Fail(Usage_Error, "--night " + Nights.back().Recording_Path +
                                     ": no --rem PERIODS for it before the next --night");
      Nights.push_back({*Got, "", "--night " + std::to_string(Nights.size() + 1)});
    } else if (Arg == "--nights" && (Got = Value())) {
      if (Nights_File) return Fail(Usage_Error, "--nights is given twice");
      Nights_File = *Got;
    } else if (Arg == "--rem" && (Got = Value())) {
      if (!Nights.empty()) {
        if (!Nights.back().Rem_Periods.empty())
          return Fail(Usage_Error, "--night " + Nights.back().Recording_Path +
                                       ": --rem is given twice for it");
        Nights.back().Rem_Periods = *Got;
      } else {
        Rem_Argument = *Got;
      }
    } else if (Arg == "--grid" && (Got = Value())) {
      Grid_Spec = *Got;
    } else if (Arg == "--start" && (Got = Value())) {
      Start_Text = *Got;
    } else if (Arg == "--answer" && (Got = Value())) {
      Answer_Text = *Got;
    } else if (Arg == "--script-for" && (Got = Value())) {
      Script_For = *Got;
    } else if (Arg == "--jobs" && (Got = Value())) {
      unsigned N = 0;
      const auto [End, Code] = std::from_chars(Got->data(), Got->data() + Got->size(), N);
      if (Code != std::errc{} || End != Got->data() + Got->size() || N < 1 || N > 1024)
        return Fail(Usage_Error, "--jobs needs a number from 1 to 1024, not '" + *Got + "'");
      Jobs = N;
    } else if (!Arg.starts_with("-") && !Recording_Path && Nights.empty()) {
      Recording_Path = std::string(Arg);
    } else {
      return Fail(Usage_Error,
                  "unknown, extra or incomplete argument '" + std::string(Arg) + "' (see --help)");
    }
  }
  const bool Several = !Nights.empty() || Nights_File;
  if (Several && (Recording_Path || Rem_Argument))
    return Fail(Usage_Error, "give the nights either as --night REC --rem PERIODS (each) and "
                             "--nights FILE, or as one RECORDING --rem PERIODS, not both");
  if (!Nights.empty() && Nights.back().Rem_Periods.empty())
    return Fail(Usage_Error,
                "--night " + Nights.back().Recording_Path + ": no --rem PERIODS for it");
  if (!Recording_Path && !Several) return Fail(Usage_Error, "no recording given (see --help)");
  if (Several && (Script_For || Start_Text))
    return Fail(Usage_Error, "--script-for and --start are for one recording; with several "
                             "nights each takes its own '# start'");
  if (Script_For && (Grid_Spec || Rem_Argument || Csv))
    return Fail(Usage_Error, "--script-for prints one script: no --grid, --rem or --csv with it");

  Nightlog::Tune_Request Asked;
  Asked.Recording_Path = Recording_Path.value_or("");
  Asked.Nights = std::move(Nights);
  Asked.Nights_File = Nights_File;
  Asked.Rem_Periods = Rem_Argument;
  Asked.Grid_Text = Grid_Spec;
  Asked.Start_Text = Start_Text;
  Asked.Answer_Text = Answer_Text;
  Asked.Script_For = Script_For;
  Asked.Csv = Csv;
  Asked.Jobs = Jobs;
  Progress_Line Progress;
  Nightlog::Tune_Progress Told;
  if (Progress.Shown())
    Told.Report = [&](std::size_t Done, std::size_t Total) { Progress.Report(Done, Total); };
  Told.Ended = [&] { Progress.Clear(); };
  const Base::Status Ran = Nightlog::Run_Tune(Asked, std::cout, Told);
  if (!Ran.Ok()) return Fail(Ran.Code(), Ran.Error());
  return 0;
}

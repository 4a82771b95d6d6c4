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

#include "base/command_line.hpp"
#include "monitor/setting_table.hpp"
#include "nightlog/log/recording_options.hpp"
#include "nightlog/tune/tune.hpp"
#include "platform/posix/file_size_limit.hpp"

namespace {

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

  // Three paragraphs: the syntax, the defaults and limits, the combinations refused.
  return "the settings to try: NAME=VALUES, split by ; or , or blanks, where NAME is " + Names +
         " (any case) and VALUES numbers and ranges A-B or A-B:STEP split by / (a word without "
         "= after it adds more values to it).\nA setting not named keeps its default (" +
         Defaults + "). Every value must lie in its setting's range (" + Range_Text +
         "); at most " + std::to_string(Nightlog::Most_Combinations) +
         " combinations. Default grid: " + Grid_Text + " (" +
         std::to_string(Nightlog::Combinations(Default).size()) +
         " combinations, the first setting varying slowest).\nA combination whose " +
         Name_Of(&Monitor::Settings::Flash_Duration) + " + " +
         Name_Of(&Monitor::Settings::Led_Delay) + " is not less than its " +
         Name_Of(&Monitor::Settings::Min_Rem_Interval) +
         " would be refused by parameter entry: it is listed as not allowed and not run.";
}

using Base::Keep;

// Tune's table. To add an option, add a row to Options (see base/command_line.hpp).
Base::Program Tune_Program(Nightlog::Tune_Request& Asked, std::optional<std::string>& Recording) {
  // A --rem after a --night is that night's; before any, the one recording's.
  auto Take_Rem = [&Asked](std::string_view Text) -> Base::Status {
    if (Asked.Nights.empty()) {
      Asked.Rem_Periods = std::string(Text);
      return Base::Done{};
    }
    Nightlog::Night_Request& Last = Asked.Nights.back();
    if (!Last.Rem_Periods.empty())
      return Base::Usage_Error("--night " + Last.Recording_Path + ": --rem is given twice for it");
    Last.Rem_Periods = std::string(Text);
    return Base::Done{};
  };
  auto Take_Night = [&Asked](std::string_view Path) -> Base::Status {
    if (!Asked.Nights.empty() && Asked.Nights.back().Rem_Periods.empty())
      return Base::Usage_Error("--night " + Asked.Nights.back().Recording_Path +
                               ": no --rem PERIODS for it before the next --night");
    Asked.Nights.push_back({std::string(Path), "", "--night " + std::to_string(Asked.Nights.size() + 1)});
    return Base::Done{};
  };
  Base::Program Described;
  Described.Name = "somnilumina-tune";
  Described.Usage =
      "usage: somnilumina-tune RECORDING [--rem PERIODS] [--grid GRID] [--answer S|never]\n"
      "                        [--csv] [--start H:MM:SS] [--jobs N]\n"
      "                        [--channel LABEL] [--uv-per-count UV] [--count-at-zero COUNT]\n"
      "       somnilumina-tune --night RECORDING --rem PERIODS [--night ...] [--nights FILE]\n"
      "                        [--grid GRID] [--answer S|never] [--csv] [--jobs N]\n"
      "       somnilumina-tune RECORDING --script-for COMBINATION [--answer S|never]\n"
      "                        [--start H:MM:SS]\n";
  Described.Description =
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
      "Over several nights (--night, --nights) each night is replayed under every combination\n"
      "from its own start; the counts are summed, with a column a night of its REM periods\n"
      "cued, and the rows ranked by the sums. With three nights or more, each night is also\n"
      "held out: the combination that the other nights recommend, and how it does there.\n"
      "The first line says what put the best row ahead of the next and by how much; cautions\n"
      "follow where one cue decides, where the recordings hold under 3 hours in all or no\n"
      "stretch outside REM longer than an hour, and where there is only one night. Where no\n"
      "REM period lies within any recording, or no row cues one, nothing is recommended.\n"
      "\n";
  Described.Options = {
      {"grid", 0, "GRID", Grid_Option_Help(), Keep(Asked.Grid_Text)},
      {"answer", 0, "S|never",
       "the sleeper answers every alarm S seconds after it starts (default 30, decimals "
       "allowed), holding the button 0.5 s; never: nobody answers, and the first alarm sounds "
       "to the end of the recording",
       Keep(Asked.Answer_Text)},
      {"rem", 0, "PERIODS",
       "where REM lay: clock times H:MM[:SS]-H:MM[:SS] split by commas "
       "(\"23:05-23:19:19,1:10-1:32\"; one that ends before it starts is taken across midnight "
       "when that makes it shorter than 12 hours), or a file of 30-s sleep stages in CSV with a "
       "header naming onset_s (seconds from the recording's start) and stage (REM is R). A REM "
       "period is one stretch, or one run of R epochs. A cue is in REM (a hit) when the "
       "detection that queued it and its LEDs ON both lie in the same period. Each row then "
       "gets the periods cued (with at least one hit), the cues in and outside REM and the "
       "median time from a cued period's start to its first hit's LEDs ON; the rows are "
       "ranked: most periods cued, then fewest cues outside REM, then shortest median time; "
       "rows equal in all three tie (rank 2=).\nThe first line recommends the best (or names "
       "all that tie). After a --night, that night's periods.",
       Take_Rem},
      {"night", 0, "RECORDING",
       "one night of several: its recording, followed by its --rem PERIODS; give one pair a "
       "night. Each recording is replayed from its own start (its # start line, else 22:00:00).",
       Take_Night},
      {"nights", 0, "FILE",
       "more nights, a line each: the recording's path, blanks, then its REM periods "
       "(stretches or a stages file); a relative path is taken from the file's folder, and "
       "lines beginning with # are comments",
       Keep(Asked.Nights_File)},
      {"script-for", 0, "COMBINATION",
       "prints the somnilumina-sim script that replays one combination (one value per named "
       "setting: Rem_Threshold=4,Led_Delay=10), the one that tune itself runs: "
       "somnilumina-sim --script of it gives the log of that row",
       Keep(Asked.Script_For)},
      {"csv", 0, "",
       "the table as CSV, a column for each setting by its name; over several nights a row "
       "per night and combination, the night's number and recording first",
       Base::Set(Asked.Csv)},
      {"start", 0, "H:MM:SS",
       "the recording's start time of day (default: its # start line, else 22:00:00)",
       Keep(Asked.Start_Text)},
      {"jobs", 0, "N", "replays at once (default: one per core)",
       [&Asked](std::string_view Text) -> Base::Status {
         unsigned N = 0;
         const auto [End, Code] = std::from_chars(Text.data(), Text.data() + Text.size(), N);
         if (Code != std::errc{} || End != Text.data() + Text.size() || N < 1 || N > 1024)
           return Base::Usage_Error("--jobs needs a number from 1 to 1024, not '" +
                                    std::string(Text) + "'");
         Asked.Jobs = N;
         return Base::Done{};
       }},
  };
  for (Base::Option& Row : Nightlog::Recording_Rule_Options(Asked.Rules))
    Described.Options.push_back(std::move(Row));
  Described.Operand = [&Recording](std::string_view Path) -> Base::Status {
    if (Recording)
      return Base::Usage_Error("one recording at a time: extra argument '" + std::string(Path) + "'");
    Recording = std::string(Path);
    return Base::Done{};
  };
  Described.Check = [&]() -> Base::Status {
    const bool Several = !Asked.Nights.empty() || Asked.Nights_File;
    if (Several && (Recording || Asked.Rem_Periods))
      return Base::Usage_Error("give the nights either as --night REC --rem PERIODS (each) and "
                               "--nights FILE, or as one RECORDING --rem PERIODS, not both");
    if (!Asked.Nights.empty() && Asked.Nights.back().Rem_Periods.empty())
      return Base::Usage_Error("--night " + Asked.Nights.back().Recording_Path +
                               ": no --rem PERIODS for it");
    if (!Recording && !Several) return Base::Usage_Error("no recording given");
    if (Several && (Asked.Script_For || Asked.Start_Text))
      return Base::Usage_Error("--script-for and --start are for one recording; with several "
                               "nights each takes its own '# start'");
    if (Asked.Script_For && (Asked.Grid_Text || Asked.Rem_Periods || Asked.Csv))
      return Base::Usage_Error("--script-for prints one script: no --grid, --rem or --csv with it");
    return Base::Done{};
  };
  Described.After =
      "\n"
      "While a grid runs for more than a second, a progress line on stderr (when it is a\n"
      "terminal) says how many replays are done and about how long the rest will take.\n"
      "\n"
      "Exit status: 0 the table (or script) was printed; 1 a replay failed (named by its\n"
      "combination), no table; 2 bad input (a missing or unreadable file, a line of the\n"
      "recording or the stages file that is no value, a recording too short to enter the\n"
      "settings, a bad grid, period or option, a --script-for combination that parameter\n"
      "entry refuses), with a one-line message naming the night, and no table.\n";
  return Described;
}

}  // namespace

int main(int Argc, char** Argv) {
  Posix::Ignore_File_Size_Signal();
  Nightlog::Tune_Request Asked;
  std::optional<std::string> Recording;
  return Base::Run_Program(Tune_Program(Asked, Recording), Argc, Argv, [&] {
    Asked.Recording_Path = Recording.value_or("");
    Asked.Notes = &std::cerr;
    Progress_Line Progress;
    Nightlog::Tune_Progress Told;
    if (Progress.Shown())
      Told.Report = [&](std::size_t Done, std::size_t Total) { Progress.Report(Done, Total); };
    Told.Ended = [&] { Progress.Clear(); };
    return Nightlog::Run_Tune(Asked, std::cout, Told);
  });
}

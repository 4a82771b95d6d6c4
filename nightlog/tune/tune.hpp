// Settings by exact replay: a recording replayed through the monitor on the simulated PC once
// for each combination of a grid of settings, all cores at once.
//
// Each replay is the night that the monitor would have given a sleeper who does one thing: the
// two start-up screens take a key, F3 enters the combination through parameter entry as typed
// lines, the goggle button is pressed at the recording's start (Mode_Manual -> Mode_Watch), the
// recording is the sensor, the sleeper answers every alarm after a set time (the sim's answer
// rule; or never), and the night ends (as on F1) when the recording ends. What it did is read
// back from its log, which the sim keeps in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_codes.hpp"
#include "base/result.hpp"
#include "monitor/settings.hpp"
#include "nightlog/log/recording.hpp"
#include "nightlog/tune/rem_periods.hpp"

namespace Nightlog {

// A grid: for each setting in entry order, the values to try.
struct Grid {
  std::vector<std::vector<long>> Values;  // one list for each row of Monitor::Setting_Table
};
Grid Default_Grid();

// The most combinations a grid may have.
inline constexpr std::size_t Most_Combinations = 100000;

// "NAME=VALUES" items split by ";", "," or blanks, where VALUES is a list split by "/" of
// numbers and ranges A-B or A-B:STEP; a word without "=" adds values to the setting before it.
// Settings the grid does not name keep their default. Every value is checked against its
// setting's range, and the number of combinations against the cap, before anything runs.
Base::Result<Grid> Parse_Grid(std::string_view Grid_Text);
// One combination in the grid's syntax, one value per named setting ("Rem_Threshold=4,
// Led_Delay=10"); the others keep their defaults.
Base::Result<Monitor::Settings> Parse_Combination(std::string_view Text);
std::vector<Monitor::Settings> Combinations(const Grid& Of);

// What every replay shares: the recording's values (read and checked once, read-only), its
// start, and the sleeper's answer to the alarm.
struct Replay_Night {
  std::shared_ptr<const std::vector<Pc::Integer>> Values;
  Clock Start;
  std::optional<std::uint64_t> Answer_Ns;  // none: the alarm is never answered
  double Hours() const;
};
inline constexpr std::uint64_t Default_Answer_Ns = 30ULL * 1'000'000'000ULL;
// "--answer S": seconds above 0 as an exact decimal, or "never" (no value: the alarm is never
// answered).
Base::Result<std::optional<std::uint64_t>> Parse_Answer(std::string_view Text);

// Nanoseconds as exact decimal seconds: "30", "12.5", "0.000000001".
std::string Decimal_Seconds(std::uint64_t Ns);
// Why parameter entry would refuse a combination that fails the fit test.
std::string Fit_Failure(const Monitor::Settings& Values);

// The script of one replay for somnilumina-sim. With a recording's path it reads the sensor from
// that file (what --script-for prints); without, the caller supplies the sensor.
std::string Replay_Script(const Monitor::Settings& Values, const Replay_Night& Night,
                          const std::string* Recording_Path = nullptr);

struct Replay_Outcome {
  bool Allowed = true;  // false: the combination fails the fit test and was not run
  int Detections = 0;
  int Cues = 0;
  int Alarms = 0;
  std::vector<long> Detection_At;  // seconds from the recording's start
  std::vector<long> Cue_At;
  std::vector<long> Alarm_At;
  std::vector<Cue> Cue_Pairs;  // on the night's line of time
  Rem_Score Score;             // by Rank
  // By Rank: each cued REM period's time from its start to its first hit's LEDs ON, seconds.
  std::vector<double> Latencies;
  Base::Status Ran = Base::Done{};  // a replay that failed: why (its log, its run)
};
// What a replay's log says, times counted from the given start of the recording.
Replay_Outcome Outcome_Of_Log(std::string_view Log, const Clock& Start);
// One replay in this process.
Replay_Outcome Replay(const Replay_Night& Night, const Monitor::Settings& Values);

struct Tune_Row {
  Monitor::Settings Values;
  // One night: its replay. Several: the counts and the score summed over the nights (the
  // median latency over every cued period of every night), no times.
  Replay_Outcome Outcome;
  std::vector<Replay_Outcome> Per_Night;  // a replay a night, in the nights' order
  std::size_t Rank = 0;  // 1 the best; rows that tie share a rank (0: not ranked)
  bool Tied = false;     // another row has the same rank
};
// A row that ran on every night: one that a ranking places.
inline bool Is_Ranked(const Tune_Row& Row) {
  return Row.Outcome.Allowed && Row.Outcome.Ran.Ok();
}
// Told now and then from the calling thread while a grid runs: replays done, of how many.
using Progress_Report = std::function<void(std::size_t Done, std::size_t Total)>;
// Every combination, on up to Threads threads (0: one per core); not allowed ones are not run.
std::vector<Tune_Row> Run_Grid(const Replay_Night& Night,
                               const std::vector<Monitor::Settings>& Combos, unsigned Threads = 0,
                               const Progress_Report& Progress = {});
// Every combination on every night: each night's recording is shared by its replays; progress
// counts the replays over all nights. A row's Outcome is its nights' counts summed.
std::vector<Tune_Row> Run_Nights(const std::vector<Replay_Night>& Nights,
                                 const std::vector<Monitor::Settings>& Combos,
                                 unsigned Threads = 0, const Progress_Report& Progress = {});
// The first failed replay, if any: "the replay of NAME=V,... failed: why" (with the night's
// number when there are several).
std::optional<std::string> First_Failure(const std::vector<Tune_Row>& Rows, const Grid& Of);

// Scores every row's cues against the REM periods and sorts the rows, best first: the most REM
// periods cued, then the fewest cues outside REM, then the shortest median time from a cued
// period's start to its first cue (none is longest). Rows equal in all three tie and share a
// rank; rows not allowed go last, unranked.
void Rank(std::vector<Tune_Row>& Rows, const std::vector<Rem_Period>& Rem);
// The same over several nights, each with its own periods: each night's replay is scored on its
// periods, the scores are summed, and the rows ranked by the sums.
void Rank_Nights(std::vector<Tune_Row>& Rows, const std::vector<std::vector<Rem_Period>>& Rem);

// The fewest samples a recording must hold for a replay to enter its settings: the press at
// the start and the monitor's 500 ms after it come first.
std::size_t Fewest_Samples();

// "Rem_Threshold=4,Led_Delay=10": the settings that the grid varies (all seven when it varies
// none), in the grid's syntax.
std::string Combination_Text(const Monitor::Settings& Values, const Grid& Of,
                             std::string_view Separator = ",");
// The first line of the table: the recommendation, or, without REM periods, why there is none.
// Over several nights the counts are the nights' sums, and it says on how many.
std::string Recommendation(const std::vector<Tune_Row>& Rows, const Grid& Of, bool With_Rem,
                           std::size_t Nights = 1);

// The first line (Recommendation), then the rows (Print_Rows) of one night.
void Print_Table(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Grid& Of,
                 const Replay_Night& Night, bool With_Rem);
void Print_Rows(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Grid& Of,
                const Replay_Night& Night, bool With_Rem);
// A row of the table up to its counts and score (of Hours of recording), its settings those of
// the Varied rows of the settings table; a row that did not run says why and ends its line:
// false.
bool Print_Row_Start(std::ostream& Out, const Tune_Row& Row, const std::vector<std::size_t>& Varied,
                     double Hours, bool With_Rem);
void Print_Csv(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Replay_Night& Night,
               bool With_Rem);
// Its header and one line of a row, with an outcome of the row's (a night's), after Prefix.
void Print_Csv_Header(std::ostream& Out, std::string_view Prefix);
void Print_Csv_Row(std::ostream& Out, const Tune_Row& Row, const Replay_Outcome& Outcome,
                   const Replay_Night& Night, bool With_Rem, std::string_view Prefix);

// One night to tune on: its recording's name as given, the replay's night, its REM periods.
struct Tune_Night {
  std::string Name;
  Replay_Night Replay;
  std::vector<Rem_Period> Rem;
};

// A night as the arguments name it: a recording and its REM periods (stretches or a stages file),
// the texts not yet read. Where names the night in messages ("--night 2", "nights.txt:3").
struct Night_Request {
  std::string Recording_Path;
  std::string Rem_Periods;
  std::string Where;
};
// A nights file: a line a night, the recording's path and then its REM periods, split by blanks;
// "#" starts a comment line; a relative path is taken from the file's folder.
Base::Result<std::vector<Night_Request>> Parse_Nights_File(std::string_view Text,
                                                          const std::string& Path);

// What somnilumina-tune is asked, as its arguments give it (the texts not yet read).
struct Tune_Request {
  std::string Recording_Path;  // the one-night form; empty with Nights
  std::vector<Night_Request> Nights;        // --night REC --rem PERIODS, each
  std::optional<std::string> Nights_File;   // --nights FILE
  std::optional<std::string> Rem_Periods;  // --rem
  std::optional<std::string> Grid_Text;    // --grid
  std::optional<std::string> Start_Text;   // --start
  std::optional<std::string> Answer_Text;  // --answer
  std::optional<std::string> Script_For;   // --script-for
  bool Csv = false;
  unsigned Jobs = 0;  // 0: one per core
  Recording_Rules Rules;           // an EDF or BDF recording's signal and scale
  std::ostream* Notes = nullptr;   // the signal taken from an EDF or BDF file is said here
};
// While the grid runs: told how far it is, then told it has ended (before the table is written).
struct Tune_Progress {
  Progress_Report Report;
  std::function<void()> Ended;
};
// Reads and checks everything the request names before a single replay runs, then writes the
// script of one combination (--script-for) or the table (or CSV) of the grid to Out. A failure
// writes nothing to Out; its code is Base::Exit_Bad_Input (the request, a file it names) or
// Base::Exit_Failed (a replay).
Base::Status Run_Tune(const Tune_Request& Asked, std::ostream& Out,
                      const Tune_Progress& Progress = {});

}  // namespace Nightlog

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
};
// What a replay's log says, times counted from the given start of the recording; or what is
// wrong with the log.
Base::Result<Replay_Outcome> Outcome_Of_Log(std::string_view Log, const Clock& Start);
// One replay in this process (Allowed false, nothing run, for a combination that fails the fit
// test), or why it failed: its run, its log.
Base::Result<Replay_Outcome> Replay(const Replay_Night& Night, const Monitor::Settings& Values);

struct Tune_Row {
  Monitor::Settings Values;
  Replay_Outcome Outcome;
  Base::Status Ran = Base::Done{};  // the replay's failure, if it failed
  std::size_t Rank = 0;  // 1 the best; rows that tie share a rank (0: not ranked)
  bool Tied = false;     // another row has the same rank
};
// Told now and then from the calling thread while a grid runs: replays done, of how many.
using Progress_Report = std::function<void(std::size_t Done, std::size_t Total)>;
// Every combination, on up to Threads threads (0: one per core); not allowed ones are not run.
std::vector<Tune_Row> Run_Grid(const Replay_Night& Night,
                               const std::vector<Monitor::Settings>& Combos, unsigned Threads = 0,
                               const Progress_Report& Progress = {});
// The first failed replay, if any: "the replay of NAME=V,... failed: why".
std::optional<std::string> First_Failure(const std::vector<Tune_Row>& Rows, const Grid& Of);

// Scores every row's cues against the REM periods and sorts the rows, best first: the most REM
// periods cued, then the fewest cues outside REM, then the shortest median time from a cued
// period's start to its first cue (none is longest). Rows equal in all three tie and share a
// rank; rows not allowed go last, unranked.
void Rank(std::vector<Tune_Row>& Rows, const std::vector<Rem_Period>& Rem);

// "Rem_Threshold=4,Led_Delay=10": the settings that the grid varies (all seven when it varies
// none), in the grid's syntax.
std::string Combination_Text(const Monitor::Settings& Values, const Grid& Of,
                             std::string_view Separator = ",");
// The first line of the table: the recommendation, or, without REM periods, why there is none.
std::string Recommendation(const std::vector<Tune_Row>& Rows, const Grid& Of, bool With_Rem);

void Print_Table(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Grid& Of,
                 const Replay_Night& Night, bool With_Rem);
void Print_Csv(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Replay_Night& Night,
               bool With_Rem);

// What somnilumina-tune is asked, as its arguments give it (the texts not yet read).
struct Tune_Request {
  std::string Recording_Path;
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

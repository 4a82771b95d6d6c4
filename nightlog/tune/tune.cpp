/*
 * Replays recorded nights through the sleep monitor on a scripted PC, once for each night and each
 * combination of settings, and compares what the monitor did. Run_Tune checks the request and
 * loads the nights; Run_Nights shares the replays among threads; each replay types its settings by
 * script, and the log it leaves is read back into an outcome. Rank_Nights then scores cues against
 * the REM periods and sorts the rows, and the printing functions write them as text or CSV.
 * Settings are handled by their index in Setting_Table, so grids, script lines and columns must
 * keep to that table's order.
 */
#include "nightlog/tune/tune.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "base/escaped_text.hpp"
#include "monitor/context.hpp"
#include "monitor/event_log.hpp"
#include "monitor/setting_table.hpp"
#include "nightlog/log/nights.hpp"
#include "nightlog/log/whole_file.hpp"
#include "nightlog/tune/advice.hpp"
#include "nightlog/tune/figures.hpp"
#include "nightlog/log/words.hpp"
#include "platform/sim/scripted_pc.hpp"

namespace Nightlog {

namespace {

using Monitor::Setting_Count;
using Monitor::Setting_Index;
using Monitor::Setting_Of;
using Monitor::Setting_Table;
// Added by Since_Start to carry a time past midnight.
constexpr long Day = 24L * 3600;
constexpr std::uint64_t Ns_Per_Second = Pc::Ns_Per_Second;
// The sleeper holds the button this long, at the recording's start and to answer the alarm.
constexpr std::string_view Press_Seconds = "0.1";
constexpr std::string_view Answer_Hold_Seconds = "0.5";

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can hold.
std::string Lower(std::string_view Text) {
  std::string Out(Text);
  for (char& C : Out) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Out;
}

// The whole text must be one number. from_chars stops at the first character it cannot use, so the
// test of End refuses "12x"; an empty text, a leading "+" or blank and a value too big for long
// give nullopt as well.
std::optional<long> Number(std::string_view Text) {
  long Value = 0;
  const auto [End, Code] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || Code != std::errc{} || End != Text.data() + Text.size()) return std::nullopt;
  return Value;
}

std::string_view Setting_Name(std::size_t Index) { return Setting_Table[Index].Name; }
long Setting_Value(const Monitor::Settings& Values, std::size_t Index) {
  return Setting_Table[Index].Value(Values);
}

std::string Range_Text(std::size_t Index) {
  return "from " + std::to_string(Setting_Table[Index].Lowest()) + " to " +
         std::to_string(Setting_Table[Index].Highest());
}

// "A", "A-B" or "A-B:STEP"; A may be negative ("-5", "-5-3"). A and B are checked against the
// setting's range before a single value is made.
Base::Result<std::vector<long>> Values_Of(std::size_t Index, std::string_view Item) {
  const std::string Name(Setting_Name(Index));
  // Copied before Item is cut at the colon, so that the failure can quote what was typed.
  const std::string Whole(Item);
  std::string_view Step_Text;
  if (const std::size_t Colon = Item.find(':'); Colon != std::string_view::npos) {
    Step_Text = Item.substr(Colon + 1);
    Item = Item.substr(0, Colon);
  }
  // The search starts at the second character, so a leading minus belongs to A. In "-5-3" the dash
  // found is at index 2, which gives From -5 and To 3; "-5--3" gives -5 and -3.
  const std::size_t Dash = Item.find('-', 1);
  const auto From = Number(Dash == std::string_view::npos ? Item : Item.substr(0, Dash));
  const auto To = Dash == std::string_view::npos ? From : Number(Item.substr(Dash + 1));
  // A step left out counts as 1, also after a bare colon as in "2-6:".
  const auto Step = Step_Text.empty() ? std::optional<long>(1) : Number(Step_Text);
  // Besides parts that are not numbers, this refuses a step of 0 or less, a range that runs
  // backwards and a step on a single value, as in "5:2". The step test also keeps the division
  // below from dividing by zero.
  if (!From || !To || !Step || *Step <= 0 || *To < *From ||
      (Dash == std::string_view::npos && !Step_Text.empty()))
    return Base::Failure{"--grid: " + Name + ": '" + Whole +
                         "' is not a number or a range A-B or A-B:STEP"};
  for (const long End : {*From, *To})
    if (!Setting_Table[Index].Holds(End))
      return Base::Failure{"--grid: " + Name + " " + std::to_string(End) + " is not " +
                           Range_Text(Index)};
  // Both ends are 16-bit values: at most 65536 values, and From + K * Step cannot overflow.
  const long Count = (*To - *From) / *Step + 1;
  // 300-600:150 gives Count 3 and the values 300, 450 and 600. B is left out when the step does
  // not land on it: 300-500:150 gives Count 2 and ends at 450.
  std::vector<long> Values;
  for (long K = 0; K < Count; ++K) Values.push_back(*From + K * *Step);
  return Values;
}

// Seconds from the recording's start to a time on the night's line of time.
long Since_Start(long At, const Clock& Start) {
  // With a start at 22:00:00 (79200), a time of 01:00:00 (3600) gives -75600, and one day added
  // makes it 10800, three hours into the night. A time already counted past midnight, 90000, gives
  // 10800 at once.
  long Offset = At - Start.Seconds_Of_Day();
  while (Offset < 0) Offset += Day;
  return Offset;
}

// Turns offsets from the start back into clock times. They are parted by blanks, not commas, so
// that Print_Csv_Row can put a whole list into one field.
std::string Times_Text(const std::vector<long>& Offsets, const Clock& Start) {
  std::string Text;
  for (const long At : Offsets) {
    if (!Text.empty()) Text += ' ';
    Text += Clock_Text(Start.Seconds_Of_Day() + At);
  }
  return Text;
}

}  // namespace

// Words the refusal but tests nothing itself; callers use it once the settings are known not to
// fit. The sum is made in long so that it cannot overflow a narrower setting type.
std::string Fit_Failure(const Monitor::Settings& V) {
  return "not allowed: " + std::string(Setting_Of(&Monitor::Settings::Flash_Duration).Name) +
         " + " + std::string(Setting_Of(&Monitor::Settings::Led_Delay).Name) + " (" +
         std::to_string(long{V.Flash_Duration} + long{V.Led_Delay}) + ") is not less than " +
         std::string(Setting_Of(&Monitor::Settings::Min_Rem_Interval).Name) + " (" +
         std::to_string(V.Min_Rem_Interval) + ")";
}

namespace {

// Every setting at its default alone.
Grid Defaults_Grid() {
  // One list for each table row, in table order, so an index into Setting_Table is also an index
  // into G.Values. Default_Grid and Parse_Grid start here and replace only the lists they change.
  Grid G;
  for (const Monitor::Setting_Row& Row : Setting_Table) G.Values.push_back({Row.Default});
  return G;
}

}  // namespace

// Works in whole numbers, so the text is exact and Parse_Answer would read the same count back
// from it within its limits.
std::string Decimal_Seconds(std::uint64_t Ns) {
  std::string Text = std::to_string(Ns / Ns_Per_Second);
  if (const std::uint64_t Fraction = Ns % Ns_Per_Second; Fraction != 0) {
    std::string Digits = std::to_string(Fraction);
    // The fraction has to be nine digits wide before its zeros are cut: 50000000 ns is padded to
    // "050000000" and becomes "0.05", where the bare digits would read as 0.5. The cutting stops
    // in time because a fraction other than 0 has a digit other than 0.
    Digits.insert(0, 9 - Digits.size(), '0');
    while (Digits.back() == '0') Digits.pop_back();
    Text += "." + Digits;
  }
  return Text;
}

namespace {

// The ranking's key: most periods cued, fewest cues outside REM, shortest median latency.
auto Rank_Key(const Rem_Score& S) {
  // The smaller key is the better one, which is why the count of cued periods is negated. A row
  // with no median gets 1e300 and so stands behind rows that equal it in the first two parts.
  return std::make_tuple(-S.Rem_Periods_Cued, S.Cues_Outside_Rem,
                         S.Median_Latency.value_or(1e300));
}

// Each cued period's time from its start to its first hit's LEDs ON.
std::vector<double> Latencies_Of(const Replay_Outcome& Of, const std::vector<Rem_Period>& Rem) {
  // One slot for each period, empty until a cue falls in it. Periods without a cue leave nothing
  // in the result, so it can be shorter than Rem.
  std::vector<std::optional<double>> First(Rem.size());
  for (std::size_t C = 0; C < Of.Cue_Pairs.size() && C < Of.Score.Period_Of_Cue.size(); ++C) {
    const std::optional<std::size_t> P = Of.Score.Period_Of_Cue[C];
    // A cue outside REM has no period to be measured from.
    if (!P) continue;
    const double Latency = static_cast<double>(Of.Cue_Pairs[C].Leds_On_At) - Rem[*P].From;
    // Keeping the least makes the order of the cues unimportant: for a period from 1000, cues at
    // 1500 and 1240 leave 240.
    if (!First[*P] || Latency < *First[*P]) First[*P] = Latency;
  }
  std::vector<double> Latencies;
  for (const std::optional<double>& L : First)
    if (L) Latencies.push_back(*L);
  return Latencies;
}

// One night: its outcome. Several: the counts and scores added, the first failure kept.
Replay_Outcome Summed(const std::vector<Replay_Outcome>& Nights) {
  // A single night is copied whole, with its lists of times, so a one-night table can print them.
  if (Nights.size() == 1) return Nights.front();
  // The cue pairs and the lists of detection, cue and alarm times stay empty in a sum, since each
  // belongs to its own night's clock.
  Replay_Outcome Sum;
  for (const Replay_Outcome& One : Nights) {
    Sum.Allowed = Sum.Allowed && One.Allowed;
    // Ran is replaced only while it is still good, so a later night cannot cover an earlier
    // failure.
    if (Sum.Ran.Ok()) Sum.Ran = One.Ran;
    Sum.Detections += One.Detections;
    Sum.Cues += One.Cues;
    Sum.Alarms += One.Alarms;
    Sum.Score.Rem_Periods += One.Score.Rem_Periods;
    Sum.Score.Rem_Periods_Cued += One.Score.Rem_Periods_Cued;
    Sum.Score.Cues_In_Rem += One.Score.Cues_In_Rem;
    Sum.Score.Cues_Outside_Rem += One.Score.Cues_Outside_Rem;
    Sum.Latencies.insert(Sum.Latencies.end(), One.Latencies.begin(), One.Latencies.end());
  }
  // The median is taken over the latencies of all the nights together, not over the nights'
  // medians: 60 and 120 from one night and 600 from another give 120.
  Sum.Score.Median_Latency = Median(Sum.Latencies);
  return Sum;
}

}  // namespace

// Varies three settings and leaves the others at their defaults: 5 x 3 x 3 makes 45 combinations,
// each replayed on every night.
Grid Default_Grid() {
  Grid G = Defaults_Grid();
  G.Values[Setting_Index(&Monitor::Settings::Rem_Threshold)] = {2, 3, 4, 5, 6};
  G.Values[Setting_Index(&Monitor::Settings::Min_Rem_Interval)] = {300, 450, 600};
  G.Values[Setting_Index(&Monitor::Settings::Led_Delay)] = {10, 30, 60};
  return G;
}

// Reads the settings one after another; the values of the current one gather in Values until the
// next name, or the end of the text, closes it through Finish_Setting. Settings not named keep
// their default, so an empty text gives the defaults alone.
Base::Result<Grid> Parse_Grid(std::string_view Grid_Text) {
  std::string Error;  // set by Finish_Setting when it fails
  Grid G = Defaults_Grid();
  // Tells a setting given twice from one given once, which G.Values cannot show because it starts
  // filled with defaults.
  std::array<bool, Setting_Count> Named{};
  std::size_t Total = 1;
  std::optional<std::size_t> Current;  // the setting whose values are being read
  std::vector<long> Values;
  std::set<long> Seen;
  // Moves the gathered values into the grid. Before the first name there is nothing to close, and
  // that counts as success.
  auto Finish_Setting = [&]() -> bool {
    if (!Current) return true;
    if (Values.empty()) {
      Error = "--grid: " + std::string(Setting_Name(*Current)) + " has no values";
      return false;
    }
    // The product is held to the limit after each setting, so each multiplication starts from a
    // small number and cannot overflow. The limit also falls here, before Combinations builds
    // anything.
    Total *= Values.size();
    if (Total > Most_Combinations) {
      Error = "--grid: more than " + std::to_string(Most_Combinations) +
              " combinations (at most " + std::to_string(Most_Combinations) +
              " are replayed in one run)";
      return false;
    }
    G.Values[*Current] = std::move(Values);
    // A moved-from vector may hold anything valid, so it is emptied explicitly before the next
    // setting's values are added.
    Values.clear();
    Seen.clear();
    return true;
  };
  // Settings are split by ";", "," or blanks; a word with "=" names the next setting, and the
  // words after it up to the next such one are more of its values.
  for (const std::string_view Raw : Split(Grid_Text, ";, \t\n")) {
    std::string_view Item = Trim(Raw);
    if (Item.empty()) continue;
    // Blanks part the words, so a name must touch its "=", while the values may follow after
    // blanks, as in "NAME= 10 30".
    if (const std::size_t Equals = Item.find('='); Equals != std::string_view::npos) {
      if (!Finish_Setting()) return Base::Failure{Error};
      const std::string Name = Lower(Trim(Item.substr(0, Equals)));
      const auto Found =
          std::find_if(Setting_Table.begin(), Setting_Table.end(),
                       [&](const Monitor::Setting_Row& Row) { return Lower(Row.Name) == Name; });
      if (Found == Setting_Table.end())
        return Base::Failure{"--grid: unknown setting '" +
                             std::string(Trim(Item.substr(0, Equals))) + "' (" +
                             Setting_Names_Text(", ") + ")"};
      // The place in the table is the index used everywhere for this setting.
      Current = static_cast<std::size_t>(Found - Setting_Table.begin());
      if (Named[*Current])
        return Base::Failure{"--grid: " + std::string(Found->Name) + " is given twice"};
      Named[*Current] = true;
      Item = Trim(Item.substr(Equals + 1));
      // Nothing after the "=" is not yet an error, as the values may be the next words. If none
      // come, Finish_Setting refuses the setting.
      if (Item.empty()) continue;
    } else if (!Current) {
      return Base::Failure{"--grid: '" + std::string(Item) + "' is not NAME=VALUES"};
    }
    // Within a word "/" also parts values: "2/3/5-6" gives 2, 3, 5 and 6.
    for (const std::string_view Part : Split(Item, "/")) {
      const Base::Result<std::vector<long>> Got = Values_Of(*Current, Trim(Part));
      if (!Got.Ok()) return Base::Failure{Got.Error()};
      // Repeated values are dropped and the first place kept, so no combination is replayed twice:
      // "4/3-5" gives 4, 3, 5.
      for (const long V : Got.Value())
        if (Seen.insert(V).second) Values.push_back(V);
    }
  }
  // The last setting has no following name to close it.
  if (!Finish_Setting()) return Base::Failure{Error};
  return G;
}

// Uses the grid's parser, so one combination is written just like a grid and settings left out
// take their defaults.
Base::Result<Monitor::Settings> Parse_Combination(std::string_view Text) {
  const Base::Result<Grid> Parsed = Parse_Grid(Text);
  if (!Parsed.Ok()) {
    std::string Error = Parsed.Error();
    // Parse_Grid names its own option in its failures; its six characters are exchanged for the
    // option the user gave.
    if (Error.starts_with("--grid")) Error.replace(0, 6, "--script-for");
    return Base::Failure{std::move(Error)};
  }
  // With one value in each list, the product is exactly one combination, which is what makes
  // front() right at the end.
  for (std::size_t I = 0; I < Setting_Count; ++I)
    if (Parsed.Value().Values[I].size() != 1)
      return Base::Failure{"--script-for: one value for " + std::string(Setting_Name(I)) +
                           ", not a list or a range"};
  return Combinations(Parsed.Value()).front();
}

// Builds the product setting by setting, each pass replacing the list with one copy for each
// value. Values 2, 3 for one setting and 10, 30 for a later one give (2,10), (2,30), (3,10),
// (3,30).
std::vector<Monitor::Settings> Combinations(const Grid& Of) {
  std::vector<Monitor::Settings> Combos(1);
  Monitor::Set_Defaults(Combos[0]);
  // The first setting varies slowest, so that rows of one threshold stand together.
  for (std::size_t I = 0; I < Setting_Count; ++I) {
    std::vector<Monitor::Settings> Next;
    for (const Monitor::Settings& Base : Combos)
      for (const long V : Of.Values[I]) {
        Monitor::Settings One = Base;
        Setting_Table[I].Store(One, static_cast<std::int32_t>(V));
        Next.push_back(One);
      }
    // A setting with an empty list would leave no combinations at all; Parse_Grid refuses such a
    // setting.
    Combos = std::move(Next);
  }
  return Combos;
}

// Gives 0 without a recording, so callers that divide by the hours test for that first.
double Replay_Night::Hours() const {
  return Values ? static_cast<double>(Values->size()) / Recording_Rate / 3600 : 0;
}

// The two layers differ: a Failure is text that cannot be read, while a good result holding an
// empty optional means the alarm is never answered.
Base::Result<std::optional<std::uint64_t>> Parse_Answer(std::string_view Text) {
  if (Lower(Text) == "never") return std::optional<std::uint64_t>();
  // Exact decimals, as the sim's script reads them.
  const std::size_t Dot = Text.find('.');
  // Without a dot, Dot is npos and substr takes the whole text.
  const std::string_view Whole = Text.substr(0, Dot);
  std::string_view Fraction = Dot == std::string_view::npos ? "" : Text.substr(Dot + 1);
  while (Fraction.size() > 9 && Fraction.back() == '0') Fraction.remove_suffix(1);
  // all_of holds for an empty part, so ".5" and "5." are accepted; the later test for two empty
  // parts stops "" and ".".
  const bool Digits = std::all_of(Whole.begin(), Whole.end(), [](char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; }) &&
                      std::all_of(Fraction.begin(), Fraction.end(), [](char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; });
  // Zero also marks failure: bad characters, too many digits and a true 0 all leave Ns at 0 and
  // end in the same refusal.
  std::uint64_t Ns = 0;
  const bool Fits = Whole.size() <= 6 && Fraction.size() <= 9;  // at most 999999 s: 11 days
  if (Digits && Fits && !(Whole.empty() && Fraction.empty())) {
    for (const char C : Whole) Ns = Ns * 10 + static_cast<std::uint64_t>(C - '0');
    Ns *= Ns_Per_Second;
    // Each decimal is worth a tenth of the one before: "1.25" is 1000000000 + 200000000 + 50000000
    // ns. No floating point is used, so nothing is rounded.
    std::uint64_t Scale = Ns_Per_Second / 10;
    for (const char C : Fraction) {
      Ns += static_cast<std::uint64_t>(C - '0') * Scale;
      Scale /= 10;
    }
  }
  if (Ns == 0)
    return Base::Failure{
        "--answer needs seconds above 0 (at most 999999, decimals allowed) or never, not '" +
        std::string(Text) + "'"};
  return std::optional<std::uint64_t>(Ns);
}

// Writes the script both for Run_Replay and for --script-for, so a printed script does what the
// replay did. With no Recording_Path the sensor line is left out, because Run_Replay hands the
// samples over in memory.
std::string Replay_Script(const Monitor::Settings& Values, const Replay_Night& Night,
                          const std::string* Recording_Path) {
  std::ostringstream Script;
  char Start_Text[32];
  std::snprintf(Start_Text, sizeof Start_Text, "%d:%02d:%02d.%02d", Night.Start.Hour,
                Night.Start.Minute, Night.Start.Second, Night.Start.Hundredths);
  const std::size_t Samples = Night.Values ? Night.Values->size() : 0;
  std::string Settings_Line;
  for (std::size_t I = 0; I < Setting_Count; ++I)
    Settings_Line += (I == 0 ? "" : ",") + std::string(Setting_Name(I)) + "=" +
                     std::to_string(Setting_Value(Values, I));
  Script << "# somnilumina-tune's replay of " << Settings_Line << "\n"
         << "# The screens take a key, F3 enters the settings, a press at the start begins the\n"
         << "# watch; the sleeper "
         << (Night.Answer_Ns ? "answers every alarm " + Decimal_Seconds(*Night.Answer_Ns) + " s after it starts"
                             : "never answers the alarm")
         << "; the night ends with the recording.\n"
         << "start " << Start_Text << "\n"
         << "rate " << Recording_Rate << "\n";
  if (Recording_Path != nullptr) Script << "sensor 0 file " << *Recording_Path << "\n";
  Script << "at 0 key space\n"
         << "at 0 key space\n"
         << "at 0 button " << Press_Seconds << "\n"
         << "at 0 key F3\n";
  // One line typed for each setting, in table order, after F3. Run_Replay checks against the log
  // that these values were taken.
  for (std::size_t I = 0; I < Setting_Count; ++I)
    Script << "at 0 line " << Setting_Value(Values, I) << "\n";
  if (Night.Answer_Ns)
    Script << "answer " << Decimal_Seconds(*Night.Answer_Ns) << " " << Answer_Hold_Seconds << "\n";
  // Multiplying before dividing keeps the part of a second that a recording may end on.
  Script << "end " << Decimal_Seconds(Samples * Ns_Per_Second / Recording_Rate) << "\n";
  return Script.str();
}

namespace {

// A replay's log read once, line by line, keeping what the outcome needs: the events, the
// button presses, the settings records and the close record of each night. The level records,
// the bulk of a night, are counted past, never kept.
class Outcome_Reader final : public Log_Reader::Sink {
 public:
  // The splitter hands over each night it completes, and the night is moved into Nights. The
  // callback holds this object's address, so a reader must stay where it was made.
  Outcome_Reader() : Splitter_([this](Night& N) { Nights.push_back(std::move(N)); }) {}
  void Take(const Record& R) override {
    if (R.Kind != Record_Kind::Level) Splitter_.Take(R);
  }
  // Only the first bad line is kept, as the failure names just one; the splitter is still told of
  // each.
  void Take(const Bad_Line& Bad) override {
    if (!First_Bad) First_Bad = Bad;
    Splitter_.Take(Bad);
  }
  void Finish() { Splitter_.Finish(); }
  std::vector<Night> Nights;
  std::optional<Bad_Line> First_Bad;

 private:
  Night_Splitter Splitter_;
};

// Carries the settings beside the outcome because only Run_Replay has entered values to compare
// them with; Outcome_Of_Log drops them.
struct Read_Outcome {
  Replay_Outcome Outcome;
  std::optional<Monitor::Settings> Last_Settings;  // in force at the end, as the log says
};

// Tests come before figures: after a bad line, or without exactly one closed night, Ran holds the
// reason and the counts and lists stay empty.
Read_Outcome Read_Replay_Log(std::string_view Log, const Clock& Start) {
  Read_Outcome Read;
  Replay_Outcome& Outcome = Read.Outcome;
  Outcome_Reader Sink;
  {
    Log_Reader Reader(Sink);
    Reader.Feed(Log);
    Reader.Finish();
  }
  // Follows the reader's own Finish, so that no record can reach the splitter after its end.
  Sink.Finish();
  if (Sink.First_Bad) {
    Outcome.Ran = Base::Failure{"its log has a bad line " + std::to_string(Sink.First_Bad->Line) + ": " +
                    Sink.First_Bad->Reason()};
    return Read;
  }
  // An empty log, a second night or a night cut off before its close record would all give figures
  // that do not stand for one whole replay.
  if (Sink.Nights.size() != 1 || !Sink.Nights.front().Closed) {
    Outcome.Ran = Base::Failure{"its log does not hold one night ended by its close record"};
    return Read;
  }
  const Night& N = Sink.Nights.front();
  // The pairs are for scoring against REM; the lists filled below are for counting and printing.
  Outcome.Cue_Pairs = Cues_Of(N);
  for (const Timed_Record& T : N.Records) {
    if (T.Value.Kind != Record_Kind::Event) continue;
    // Stored as seconds from the start, so times after midnight still grow through the night.
    const long At = Since_Start(T.At, Start);
    switch (T.Value.Event) {
      case Event_Kind::Rem_Detected: Outcome.Detection_At.push_back(At); break;
      // A cue is counted when its LEDs go on, not when REM is detected, so detections can
      // outnumber cues.
      case Event_Kind::Leds_On: Outcome.Cue_At.push_back(At); break;
      case Event_Kind::Alarm_On: Outcome.Alarm_At.push_back(At); break;
      default: break;
    }
  }
  Outcome.Detections = static_cast<int>(Outcome.Detection_At.size());
  Outcome.Cues = static_cast<int>(Outcome.Cue_At.size());
  Outcome.Alarms = static_cast<int>(Outcome.Alarm_At.size());
  // The last change is what was in force at the end. With no settings record Last_Settings stays
  // empty, which Same_Settings takes as a mismatch.
  if (const std::vector<Settings_Change> Changes = Settings_Of(N); !Changes.empty())
    Read.Last_Settings = Changes.back().Values;
  return Read;
}

}  // namespace

Replay_Outcome Outcome_Of_Log(std::string_view Log, const Clock& Start) {
  return Read_Replay_Log(Log, Start).Outcome;
}

namespace {

// The settings the log says were in force at the end: those the replay was to run with.
bool Same_Settings(const std::optional<Monitor::Settings>& Logged, const Monitor::Settings& Values) {
  // A log that never shows its settings cannot confirm them.
  if (!Logged) return false;
  for (std::size_t I = 0; I < Setting_Count; ++I)
    if (Setting_Value(*Logged, I) != Setting_Value(Values, I)) return false;
  return true;
}

// Needs Night.Values to be set, which Replay checks first. A failure of any step ends up in Ran,
// never in a score.
Replay_Outcome Run_Replay(const Replay_Night& Night, const Monitor::Settings& Values) {
  Replay_Outcome Failed;
  Sim::Scripted_Setup Setup;
  Setup.Night = Sim::Script_Text{Replay_Script(Values, Night), "replay", ""};
  Setup.Recording = Sim::Recording_Values(*Night.Values);
  // The log is kept inside this simulated PC and fetched below with Memory_File, so replays on
  // several threads do not meet in one file.
  Setup.Files_In_Memory = true;
  // Declared outside the block so that it outlives the simulated PC that writes to it, and can be
  // read afterwards.
  std::ostringstream Notes;
  Setup.Diagnostics = &Notes;
  std::optional<std::string> Log;
  int Exit_Code = 0;
  {
    Base::Result<std::unique_ptr<Sim::Scripted_Pc>> Opened = Sim::Open_Scripted(std::move(Setup));
    if (!Opened.Ok()) {
      Failed.Ran = Opened.Failed();
      return Failed;
    }
    Exit_Code = Monitor::Somnilumina_Main(Opened.Value()->Machine());
    (void)Opened.Value()->Finish();  // no transcript, no devices file
    // The log has to be taken before the block ends, since the simulated PC goes with it.
    Log = Opened.Value()->Sim().Memory_File(Monitor::Log_Name);
  }
  // Any diagnostic text counts as a failure, even with exit code 0.
  if (Exit_Code != 0 || !Notes.str().empty()) {
    Failed.Ran = Base::Failure{"the monitor ended with exit code " + std::to_string(Exit_Code) +
                   (Notes.str().empty() ? "" : ": " + std::string(Trim(Notes.str())))};
    return Failed;
  }
  if (!Log) {
    Failed.Ran = Base::Failure{"it left no log"};
    return Failed;
  }
  Read_Outcome Read = Read_Replay_Log(*Log, Night.Start);
  Log.reset();
  // Without this test, a replay whose typed settings were not taken would be scored under the
  // wrong row.
  if (Read.Outcome.Ran.Ok() && !Same_Settings(Read.Last_Settings, Values))
    Read.Outcome.Ran = Base::Failure{"its log does not show the settings entered"};
  // A member of a local is not moved by itself on return, so the move is written out to spare a
  // copy of the lists.
  return std::move(Read.Outcome);
}

}  // namespace

// Ends in one of three ways: not allowed (Allowed false, Ran still good), failed (Ran holds the
// reason) or replayed. First_Failure looks at Ran alone, so a combination that is not allowed does
// not stop the run.
Replay_Outcome Replay(const Replay_Night& Night, const Monitor::Settings& Values) {
  Replay_Outcome Failed;
  // Settings that do not fit are never typed in: parameter entry would refuse them and ask again
  // for ever.
  if (!Monitor::Settings_Fit(Values)) {
    Failed.Allowed = false;
    return Failed;
  }
  if (!Night.Values) {
    Failed.Ran = Base::Failure{"no recording"};
    return Failed;
  }
  // Replays run on worker threads, where an exception leaving the thread would end the whole
  // program; here it becomes one row's failure.
  try {
    return Run_Replay(Night, Values);
  } catch (const std::exception& Error) {  // out of memory, most likely
    Failed.Ran = Base::Failure{Error.what()};
    return Failed;
  }
}

std::vector<Tune_Row> Run_Nights(const std::vector<Replay_Night>& Nights,
                                 const std::vector<Monitor::Settings>& Combos, unsigned Threads,
                                 const Progress_Report& Progress) {
  std::vector<Tune_Row> Rows(Combos.size());
  for (std::size_t I = 0; I < Combos.size(); ++I) {
    Rows[I].Values = Combos[I];
    // Sized before the threads start, so each task writes to its own slot and the rows need no
    // lock.
    Rows[I].Per_Night.resize(Nights.size());
  }
  // One task a replay: every night of the first combination, then of the next, so that the
  // rows fill in the grid's order.
  const std::size_t Total = Combos.size() * Nights.size();
  std::atomic<std::size_t> Next{0};
  std::atomic<std::size_t> Done{0};
  std::mutex Lock;
  std::condition_variable All_Done;
  auto Work = [&] {
    // The atomic step gives each index to exactly one thread. Threads that draw an index past the
    // end simply stop.
    for (std::size_t I = Next++; I < Total; I = Next++) {
      // With 3 nights, task 7 is combination 2 and night 1, both counted from 0. With no nights
      // Total is 0, so the division is not reached.
      const std::size_t Combo = I / Nights.size();
      const std::size_t Night = I % Nights.size();
      Rows[Combo].Per_Night[Night] = Replay(Nights[Night], Combos[Combo]);
      // Only the thread that finishes the last task wakes the caller. Taking the lock first keeps
      // the wake-up from falling between the caller's test and its sleep, where it would be lost.
      if (++Done == Total) {
        const std::lock_guard<std::mutex> Hold(Lock);
        All_Done.notify_all();
      }
    }
  };
  // hardware_concurrency may return 0 when the number is not known.
  if (Threads == 0) Threads = std::max(1U, std::thread::hardware_concurrency());
  // More threads than tasks would have nothing to do; the inner max keeps at least one when there
  // are no tasks, so Threads - 1 cannot wrap round.
  Threads = static_cast<unsigned>(std::min<std::size_t>(Threads, std::max<std::size_t>(1, Total)));
  std::vector<std::thread> Pool;
  // With a progress report the calling thread reports; else it is one of the workers.
  const unsigned Helpers = Progress ? Threads : Threads - 1;
  for (unsigned T = 0; T < Helpers; ++T) Pool.emplace_back(Work);
  if (Progress) {
    std::unique_lock<std::mutex> Hold(Lock);
    // Wakes every 100 ms to report, or at once when the last task is done. Progress is called from
    // the calling thread alone, but with Lock held. With no tasks the test is true at once and
    // nothing is reported.
    while (!All_Done.wait_for(Hold, std::chrono::milliseconds(100),
                              [&] { return Done == Total; }))
      Progress(Done, Total);
  } else {
    Work();
  }
  // The rows may be read only after all the threads have ended; the sums below depend on it.
  for (std::thread& T : Pool) T.join();
  for (Tune_Row& Row : Rows) Row.Outcome = Summed(Row.Per_Night);
  return Rows;
}

std::vector<Tune_Row> Run_Grid(const Replay_Night& Night,
                               const std::vector<Monitor::Settings>& Combos, unsigned Threads,
                               const Progress_Report& Progress) {
  return Run_Nights({Night}, Combos, Threads, Progress);
}

// Gives the first failure in the order of the rows, which is the grid's order while they are
// unranked. The night is named, counted from 1, only when there are several.
std::optional<std::string> First_Failure(const std::vector<Tune_Row>& Rows, const Grid& Of) {
  for (const Tune_Row& Row : Rows)
    for (std::size_t N = 0; N < Row.Per_Night.size(); ++N)
      if (!Row.Per_Night[N].Ran.Ok())
        return "the replay of " + Combination_Text(Row.Values, Of) +
               (Row.Per_Night.size() > 1 ? " on night " + std::to_string(N + 1) : "") +
               " failed: " + Row.Per_Night[N].Ran.Error();
  return std::nullopt;
}

void Rank_Nights(std::vector<Tune_Row>& Rows, const std::vector<std::vector<Rem_Period>>& Rem) {
  for (Tune_Row& Row : Rows) {
    // A row made by hand has its one night in Outcome alone.
    if (Row.Per_Night.empty()) Row.Per_Night.push_back(Row.Outcome);
    // Nights are matched to their periods by index; any beyond the shorter list keep the score
    // they had.
    for (std::size_t N = 0; N < Row.Per_Night.size() && N < Rem.size(); ++N) {
      Replay_Outcome& One = Row.Per_Night[N];
      One.Score = Score_Cues(One.Cue_Pairs, Rem[N]);
      // Reads the period of each cue from the score, so Score has to be set first.
      One.Latencies = Latencies_Of(One, Rem[N]);
    }
    // The sum made by Run_Nights had no scores yet, so it is made again.
    Row.Outcome = Summed(Row.Per_Night);
  }
  // A stable sort leaves tied rows, and rows without a rank, in the grid's order.
  std::stable_sort(Rows.begin(), Rows.end(), [](const Tune_Row& A, const Tune_Row& B) {
    if (Is_Ranked(A) != Is_Ranked(B)) return Is_Ranked(A);
    // Two unranked rows compare as equal, which a sort's ordering needs; their scores are not
    // looked at.
    return Is_Ranked(A) && Rank_Key(A.Outcome.Score) < Rank_Key(B.Outcome.Score);
  });
  for (std::size_t I = 0; I < Rows.size(); ++I) {
    Tune_Row& Row = Rows[I];
    Row.Rank = 0;
    Row.Tied = false;
    if (!Is_Ranked(Row)) continue;
    const bool Same_As_Before = I > 0 && Is_Ranked(Rows[I - 1]) &&
                                Rank_Key(Rows[I - 1].Outcome.Score) == Rank_Key(Row.Outcome.Score);
    // Ties share a rank and the next row takes its own place: keys a, b, b, c get ranks 1, 2, 2,
    // 4.
    Row.Rank = Same_As_Before ? Rows[I - 1].Rank : I + 1;
    // The row before learns only now that it is tied, so both are marked.
    if (Same_As_Before) Row.Tied = Rows[I - 1].Tied = true;
  }
}

void Rank(std::vector<Tune_Row>& Rows, const std::vector<Rem_Period>& Rem) {
  Rank_Nights(Rows, {Rem});
}

std::size_t Fewest_Samples() {
  // The press is held from the start and the monitor waits 500 ms after it; the pass then
  // reads the next sample and only after it reads F3, so the night must outlast that sample.
  constexpr std::uint64_t Press_Ns = 100'000'000;  // Press_Seconds
  // Press_Ns must be kept equal to Press_Seconds by hand: one is a number used here, the other
  // text in the script.
  constexpr std::uint64_t Wait_Ns = 500'000'000;
  // The 600 ms become whole samples, rounded down, and 2 more are added. At 100 samples a second,
  // say, this gives 60 + 2 = 62.
  return static_cast<std::size_t>((Press_Ns + Wait_Ns) * Recording_Rate / Ns_Per_Second) + 2;
}

// Names only the settings that vary in the grid, as the others are the same for all rows. If none
// varies, all are named, so the text is not empty.
std::string Combination_Text(const Monitor::Settings& Values, const Grid& Of,
                             std::string_view Separator) {
  std::string Text;
  bool Any_Varied = false;
  for (std::size_t I = 0; I < Setting_Count; ++I)
    Any_Varied = Any_Varied || Of.Values[I].size() > 1;
  for (std::size_t I = 0; I < Setting_Count; ++I) {
    if (Any_Varied && Of.Values[I].size() <= 1) continue;
    if (!Text.empty()) Text += Separator;
    Text += std::string(Setting_Name(I)) + "=" + std::to_string(Setting_Value(Values, I));
  }
  return Text;
}

// Reads the ranks and does no scoring, so Rank_Nights must have run when With_Rem is set.
std::string Recommendation(const std::vector<Tune_Row>& Rows, const Grid& Of, bool With_Rem,
                           std::size_t Nights) {
  if (!With_Rem)
    return "No recommendation: without --rem (where REM lay) counts alone cannot rank the "
           "combinations; the rows are in the grid's order.";
  std::vector<const Tune_Row*> Best;
  for (const Tune_Row& Row : Rows)
    if (Row.Rank == 1) Best.push_back(&Row);
  // The first ranked row gets rank 1, so having none means no row was ranked.
  if (Best.empty()) return "No recommendation: no combination is allowed.";
  constexpr std::size_t Most_Named = 5;
  std::string Text = Best.size() == 1 ? "Recommended: "
                                      : "Recommended, " + std::to_string(Best.size()) + " tied: ";
  for (std::size_t I = 0; I < std::min(Best.size(), Most_Named); ++I)
    Text += (I == 0 ? "" : " | ") + Combination_Text(Best[I]->Values, Of, " ");
  if (Best.size() > Most_Named) Text += " | and " + std::to_string(Best.size() - Most_Named) + " more";
  // Tied rows have equal keys, so the first row's figures hold for all that are named.
  const Rem_Score& S = Best.front()->Outcome.Score;
  Text += " : cues " + std::to_string(S.Rem_Periods_Cued) + " of " +
          Plural(S.Rem_Periods, "REM period", "REM periods") +
          (Nights > 1 ? " on " + std::to_string(Nights) + " nights" : "") + ", " +
          Plural(S.Cues_Outside_Rem, "cue", "cues") + " outside REM, ";
  // The median is kept in seconds: 330 is printed as 5.5 min.
  Text += S.Median_Latency ? "first cue " + Fixed(*S.Median_Latency / 60, 1) + " min into REM (median)"
                           : std::string("no REM period cued");
  return Text;
}

void Print_Table(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Grid& Of,
                 const Replay_Night& Night, bool With_Rem) {
  Out << Recommendation(Rows, Of, With_Rem) << "\n";
  Print_Rows(Out, Rows, Of, Night, With_Rem);
}

void Print_Rows(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Grid& Of,
                const Replay_Night& Night, bool With_Rem) {
  // Settings with more than one value get a column; the rest are told once above the table.
  std::vector<std::size_t> Varied;
  std::string Same;
  for (std::size_t I = 0; I < Setting_Count; ++I) {
    const auto& Values = Of.Values[I];
    if (Values.size() > 1) {
      Varied.push_back(I);
    } else {
      Same += (Same.empty() ? "" : ", ") + std::string(Setting_Name(I)) + " " +
              std::to_string(Values.front());
    }
  }
  Out << "Each replay: the button pressed at the start, "
      << (Night.Answer_Ns ? "every alarm answered after " + Decimal_Seconds(*Night.Answer_Ns) + " s"
                          : std::string("the alarm never answered"))
      << "; " << Fixed(Night.Hours(), 2) << " hours.\n";
  if (!Same.empty()) Out << "Same in every row: " << Same << "\n";
  if (With_Rem) {
    // The rows were scored against the same periods, so the first one can speak for all.
    const int Periods = Rows.empty() ? 0 : Rows.front().Outcome.Score.Rem_Periods;
    Out << "REM periods: " << Periods
        << "; a cue is in REM when its detection and its LEDs ON lie in the same period.\n";
    Out << "rank";
  }
  // Each column is as wide as its name and a blank, the same width Print_Row_Start uses for the
  // value.
  for (const std::size_t I : Varied)
    Out << std::setw(static_cast<int>(Setting_Name(I).size()) + 1) << Setting_Name(I);
  Out << " detections cues alarms cues/h";
  if (With_Rem) Out << " cued in_REM out_REM median_min";
  Out << "  cue times; alarm times\n";
  for (const Tune_Row& Row : Rows) {
    // After false the row's line is already ended with its reason, so no times may be added.
    if (!Print_Row_Start(Out, Row, Varied, Night.Hours(), With_Rem)) continue;
    const Replay_Outcome& R = Row.Outcome;
    Out << "  " << (R.Cue_At.empty() ? "-" : Times_Text(R.Cue_At, Night.Start)) << "; "
        << (R.Alarm_At.empty() ? "-" : Times_Text(R.Alarm_At, Night.Start)) << "\n";
  }
}

// Writes a row up to its figures. True leaves the line open for the caller to finish; false means
// the line was ended with why there are no figures.
bool Print_Row_Start(std::ostream& Out, const Tune_Row& Row, const std::vector<std::size_t>& Varied,
                     double Hours, bool With_Rem) {
  if (With_Rem)
    Out << std::setw(4)
        << (Row.Rank == 0 ? std::string("-") : std::to_string(Row.Rank) + (Row.Tied ? "=" : ""));
  for (const std::size_t I : Varied)
    Out << std::setw(static_cast<int>(Setting_Name(I).size()) + 1) << Setting_Value(Row.Values, I);
  const Replay_Outcome& R = Row.Outcome;
  // Asked before Ran, because a combination that is not allowed was not run and its Ran is still
  // good.
  if (!R.Allowed) {
    Out << "  " << Fit_Failure(Row.Values) << "\n";
    return false;
  }
  if (!R.Ran.Ok()) {
    Out << "  replay failed: " << R.Ran.Error() << "\n";
    return false;
  }
  // Each width is that of the heading with its leading blank, such as 11 for " detections" and 7
  // for " cues/h", here and in the REM columns below. A change to a heading in Print_Rows needs
  // the same change here.
  Out << std::setw(11) << R.Detections << std::setw(5) << R.Cues << std::setw(7) << R.Alarms
      << std::setw(7) << Fixed(Hours > 0 ? R.Cues / Hours : 0, 2);
  if (With_Rem)
    Out << std::setw(5) << R.Score.Rem_Periods_Cued << std::setw(7) << R.Score.Cues_In_Rem
        << std::setw(8) << R.Score.Cues_Outside_Rem << std::setw(11)
        << (R.Score.Median_Latency ? Fixed(*R.Score.Median_Latency / 60, 1) : std::string("-"));
  return true;
}

void Print_Csv(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Replay_Night& Night,
               bool With_Rem) {
  Print_Csv_Header(Out, "");
  for (const Tune_Row& Row : Rows) Print_Csv_Row(Out, Row, Row.Outcome, Night, With_Rem, "");
}

// The column order is shared with Print_Csv_Row by hand: the settings first, then 14 more. Prefix
// stands before the first column and must bring its own comma.
void Print_Csv_Header(std::ostream& Out, std::string_view Prefix) {
  Out << Prefix;
  for (std::size_t I = 0; I < Setting_Count; ++I) Out << Setting_Name(I) << ',';
  Out << "detections,cues,alarms,rem_periods,rem_periods_cued,cues_in_rem,cues_outside_rem,"
         "median_latency_s,cues_per_hour,rank,allowed,detection_times,cue_times,alarm_times\n";
}

// Settings and rank come from Row but the figures from R, so a caller can print either the sum or
// a single night of the same row.
void Print_Csv_Row(std::ostream& Out, const Tune_Row& Row, const Replay_Outcome& R,
                   const Replay_Night& Night, bool With_Rem, std::string_view Prefix) {
  {
    Out << Prefix;
    for (std::size_t I = 0; I < Setting_Count; ++I) Out << Setting_Value(Row.Values, I) << ',';
    if (!R.Allowed || !R.Ran.Ok()) {
      // Keeps the columns in place: ten empty fields from detections to rank, then the allowed
      // column, then three empty lists of times.
      Out << ",,,,,,,,,," << (R.Allowed ? "error" : "no") << ",,,\n";
      return;
    }
    Out << R.Detections << ',' << R.Cues << ',' << R.Alarms << ',';
    if (With_Rem) {
      const Rem_Score& S = R.Score;
      Out << S.Rem_Periods << ',' << S.Rem_Periods_Cued << ',' << S.Cues_In_Rem << ','
          << S.Cues_Outside_Rem << ',' << (S.Median_Latency ? Fixed(*S.Median_Latency, 1) : "")
          << ',';
    } else {
      // Five empty fields, from rem_periods to median_latency_s.
      Out << ",,,,,";
    }
    const double Hours = Night.Hours();
    Out << Fixed(Hours > 0 ? R.Cues / Hours : 0, 2) << ','
        << (With_Rem ? std::to_string(Row.Rank) + (Row.Tied ? "=" : "") : "") << ",yes,"
        << Times_Text(R.Detection_At, Night.Start) << ',' << Times_Text(R.Cue_At, Night.Start)
        << ',' << Times_Text(R.Alarm_At, Night.Start) << '\n';
  }
}

// Option texts are checked first, then the recordings, so a mistyped option is refused before any
// large file is read. After that it either prints one script or runs the whole grid.
Base::Status Run_Tune(const Tune_Request& Asked, std::ostream& Out, const Tune_Progress& Progress) {
  auto Refused = [](std::string Why) { return Base::Bad_Input(std::move(Why)); };
  Grid Chosen = Default_Grid();
  if (Asked.Grid_Text) {
    Base::Result<Grid> Parsed = Parse_Grid(*Asked.Grid_Text);
    if (!Parsed.Ok()) return Refused(Parsed.Error());
    Chosen = std::move(Parsed).Value();
  }
  std::optional<Monitor::Settings> One;
  if (Asked.Script_For) {
    const Base::Result<Monitor::Settings> Parsed = Parse_Combination(*Asked.Script_For);
    if (!Parsed.Ok()) return Refused(Parsed.Error());
    One = Parsed.Value();
  }
  // Left at the default unless asked; "never" makes it empty, which is not the same as not asked.
  std::optional<std::uint64_t> Answer_Ns = Default_Answer_Ns;
  if (Asked.Answer_Text) {
    const Base::Result<std::optional<std::uint64_t>> Parsed = Parse_Answer(*Asked.Answer_Text);
    if (!Parsed.Ok()) return Refused(Parsed.Error());
    Answer_Ns = Parsed.Value();
  }
  std::optional<Clock> Start;
  if (Asked.Start_Text) {
    Start = Parse_Clock(*Asked.Start_Text);
    if (!Start)
      return Refused("--start needs a time of day H:MM:SS, not '" + *Asked.Start_Text + "'");
  }
  if (One && !Monitor::Settings_Fit(*One))
    return Refused("--script-for: " + std::string(Trim(*Asked.Script_For)) + " is " +
                   Fit_Failure(*One) +
                   ", so parameter entry would refuse it and ask again for ever");

  // Every night's recording and periods are read and checked before a single replay runs;
  // each recording is read once, and every replay of its night shares the values.
  std::vector<Night_Request> Asked_Nights = Asked.Nights;
  // Remembered from the request, because Asked_Nights also gets an entry for a single recording
  // below.
  const bool Several = !Asked.Nights.empty() || Asked.Nights_File;
  if (Asked.Nights_File) {
    const Base::Result<std::string> Text = Read_Whole_File(*Asked.Nights_File);
    if (!Text.Ok()) return Refused(Text.Error());
    Base::Result<std::vector<Night_Request>> Listed =
        Parse_Nights_File(Text.Value(), *Asked.Nights_File);
    if (!Listed.Ok()) return Refused(Listed.Error());
    for (Night_Request& N : Listed.Value()) Asked_Nights.push_back(std::move(N));
  }
  if (!Several) {
    Night_Request Only;
    Only.Recording_Path = Asked.Recording_Path;
    // Periods not given become an empty text, which the loop below takes as nothing to load.
    Only.Rem_Periods = Asked.Rem_Periods.value_or("");
    Asked_Nights.push_back(std::move(Only));
  }
  std::vector<Tune_Night> Nights;
  std::string First_Choice;  // how the first recording's signal was chosen (EDF, BDF)
  for (const Night_Request& Request : Asked_Nights) {
    // A night from a list carries its file and line, which goes before each refusal about it.
    const std::string Where = Request.Where.empty() ? "" : Request.Where + ": ";
    Base::Result<Recording> Loaded = Load_Recording(Request.Recording_Path, Asked.Rules);
    if (!Loaded.Ok()) return Refused(Where + Loaded.Error());
    if (Asked.Notes != nullptr && !Loaded.Value().Choice.empty())
      *Asked.Notes << "somnilumina-tune: " << Base::Escaped(Where + Loaded.Value().Choice) << '\n';
    if (Nights.empty()) First_Choice = Loaded.Value().Choice;
    // Checked while Loaded still holds the samples; they are moved out further down.
    if (Loaded.Value().Values.size() < Fewest_Samples())
      return Refused(Where + Request.Recording_Path + ": " +
                     Plural(static_cast<long>(Loaded.Value().Values.size()), "sample", "samples") +
                     " is too short: a replay needs at least " + std::to_string(Fewest_Samples()) +
                     " (the press at the start and the 500 ms after it come before the "
                     "settings are entered)");
    Tune_Night Night;
    Night.Name = Request.Recording_Path;
    // The start asked for wins over the recording's own, and 22:00:00 stands in when neither is
    // known.
    Night.Replay.Start = Start.value_or(Loaded.Value().Start.value_or(Clock{22, 0, 0}));
    Night.Replay.Answer_Ns = Answer_Ns;
    // Shared and const: replays on several threads read the one copy, and none can change it.
    Night.Replay.Values =
        std::make_shared<const std::vector<Pc::Integer>>(std::move(Loaded.Value().Values));
    if (!Request.Rem_Periods.empty()) {
      Base::Result<std::vector<Rem_Period>> Parsed =
          Load_Rem_Periods(Request.Rem_Periods, Night.Replay.Start.Seconds_Of_Day());
      if (!Parsed.Ok()) return Refused(Where + Parsed.Error());
      // A period the recording never reaches is none of this night's to cue: it counts in no
      // total and no ranking (the advice notes a night left with none).
      const double From = Night.Replay.Start.Seconds_Of_Day();
      // The window runs from the start's time of day to the recording's length after it, so it can
      // pass 24 hours: 8 hours from 22:00 is 79200 to 108000.
      Night.Rem = Periods_Within(Parsed.Value(), From, From + Night.Replay.Hours() * 3600);
    }
    Nights.push_back(std::move(Night));
  }

  if (One) {
    // The script names the recording by its full path, so that it runs from any folder; a
    // path the script's line could not hold is refused.
    std::error_code Code;
    // The error code form does not throw; Code is looked at below with the other reasons to refuse
    // the path.
    const std::string Full =
        std::filesystem::absolute(Asked.Recording_Path, Code).lexically_normal().string();
    // A line break in the path, for one, would split the script's sensor line in two.
    const bool Control_Byte = std::any_of(Full.begin(), Full.end(), [](char C) {
      return static_cast<unsigned char>(C) < 0x20 || C == 0x7F;
    });
    // The script's sensor line reads an EDF or BDF file by the default signal and scale.
    if (!First_Choice.empty() && !(Asked.Rules == Recording_Rules{}))
      return Refused("--script-for: the script's sensor file line reads an EDF or BDF file by "
                     "its first EOG signal at 5 uV a count around 110: no --channel, "
                     "--uv-per-count or --count-at-zero with it");
    if (Code || Control_Byte || Full.find('#') != std::string::npos || Full.back() == ' ')
      return Refused("--script-for: the recording's path '" + Full +
                     "' cannot stand on a script's line (a #, a control byte or a "
                     "trailing blank in it)");
    Out << Replay_Script(*One, Nights.front().Replay, &Full);
    return Base::Done{};
  }

  // Nights given as a list are scored in any case; a single recording only when its periods were
  // asked for.
  const bool With_Rem = Several || Asked.Rem_Periods.has_value();
  std::vector<Replay_Night> Replays;
  std::vector<std::vector<Rem_Period>> Rem;
  // Filled in step with Replays, so that index N means the same night in both when Rank_Nights
  // pairs them.
  for (const Tune_Night& N : Nights) {
    Replays.push_back(N.Replay);
    Rem.push_back(N.Rem);
  }
  std::vector<Tune_Row> Rows = Run_Nights(Replays, Combinations(Chosen), Asked.Jobs, Progress.Report);
  // Lets the progress display close before the failure or the table is written.
  if (Progress.Ended) Progress.Ended();
  // One failed replay stops the run before ranking, so no table is printed with rows missing from
  // the comparison.
  if (const auto Failure = First_Failure(Rows, Chosen))
    return Base::Failure{*Failure, Base::Exit_Failed};
  if (With_Rem) Rank_Nights(Rows, Rem);
  if (Asked.Csv)
    Print_Tune_Csv(Out, Rows, Nights, With_Rem);
  else
    Print_Tune(Out, Rows, Chosen, Nights, With_Rem);
  return Base::Done{};
}

// Each line is cut at its first blank, so a recording's path cannot hold one; what follows the
// blank is the REM text, which can.
Base::Result<std::vector<Night_Request>> Parse_Nights_File(std::string_view Text,
                                                          const std::string& Path) {
  std::vector<Night_Request> Nights;
  const std::filesystem::path Folder = std::filesystem::path(Path).parent_path();
  // Relative names are taken from the nights file's folder, so the list works from any current
  // folder. Absolute names, and all names when the file's path has no folder, stay as they are.
  auto From_Folder = [&](std::string_view Name) {
    const std::filesystem::path Named{std::string(Name)};
    return (Named.is_absolute() || Folder.empty() ? Named : Folder / Named).string();
  };
  std::size_t Number = 0;
  for (const std::string_view Raw : Split(Text, "\n")) {
    // Counted before blank lines and # lines are skipped, so that Where gives the line's place in
    // the file.
    ++Number;
    const std::string_view Line = Trim(Raw);
    if (Line.empty() || Line.front() == '#') continue;
    const std::size_t Blank = Line.find_first_of(" \t");
    const std::string Where = Path + ":" + std::to_string(Number);
    if (Blank == std::string_view::npos)
      return Base::Failure{Where + ": a night is its recording, then its REM periods (stretches "
                                   "or a stages file), not '" + std::string(Line) + "' alone"};
    Night_Request Night;
    Night.Recording_Path = From_Folder(Line.substr(0, Blank));
    const std::string_view Rem = Trim(Line.substr(Blank + 1));
    // A stages file is named from the nights file's folder too; stretches are clock times.
    const std::string Rem_Path = From_Folder(Rem);
    std::error_code Code;
    // Text without a colon is taken as a file, there or not, and loading it reports what is wrong.
    // With a colon it is clock times unless such a file exists, so a path with a colon in it still
    // works.
    Night.Rem_Periods = Rem.find(':') == std::string_view::npos ||
                                std::filesystem::is_regular_file(Rem_Path, Code)
                            ? Rem_Path
                            : std::string(Rem);
    Night.Where = Where;
    Nights.push_back(std::move(Night));
  }
  // A file of only blank lines and comments is refused, so the caller has at least one night to
  // replay.
  if (Nights.empty()) return Base::Failure{Path + ": no nights in it (a line a night: recording, then REM periods)"};
  return Nights;
}

}  // namespace Nightlog

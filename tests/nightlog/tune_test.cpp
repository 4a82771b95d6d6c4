// The tuning replay: the grid and its fit test, the REM stretches, and replays of the real
// recordings (the wake recording followed by the REM recording) against single runs of the
// simulator program with the same settings.
#include "nightlog/tune/tune.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include "monitor/setting_table.hpp"

namespace {

using namespace Nightlog;

// The fit test is no part of Combinations: the list holds the full product of the grid's values,
// and the loop asks Settings_Fit about each one separately.
TEST(Tune_Grid, The_Default_Grid_Has_45_Combinations_Of_Which_Those_That_Fit_Run) {
  const std::vector<Monitor::Settings> Combos = Combinations(Default_Grid());
  ASSERT_EQ(Combos.size(), 45U);
  int Allowed = 0;
  for (const Monitor::Settings& S : Combos) {
    EXPECT_EQ(S.Flash_Duration, 180);
    EXPECT_EQ(S.Alarm_Frequency, 400);
    Allowed += Monitor::Settings_Fit(S) ? 1 : 0;
  }
  // 180 + 60 = 240 and 180 + 30 = 210 are less than 300; every combination fits.
  EXPECT_EQ(Allowed, 45);
  // Pins the order of the list at its two ends, threshold 2 first and 6 last.
  EXPECT_EQ(Combos.front().Rem_Threshold, 2);
  EXPECT_EQ(Combos.back().Rem_Threshold, 6);
}

// Values is indexed by setting, in the column order that Print_Csv uses: 0 is Rem_Threshold, 1
// Flash_Duration, 2 Led_Delay, 4 Alarm_Count, 5 Alarm_Frequency. Names match in either case, and
// spaces around a semicolon are dropped.
TEST(Tune_Grid, Parses_Lists_Ranges_And_Steps_And_Keeps_The_Rest_At_Their_Defaults) {
  const auto Got = Parse_Grid("rem_threshold=2-4; Flash_Duration=100/200 ;Alarm_Frequency=0-65535:30000");
  ASSERT_TRUE(Got.Ok()) << Got.Error();
  EXPECT_EQ(Got.Value().Values[0], (std::vector<long>{2, 3, 4}));
  EXPECT_EQ(Got.Value().Values[1], (std::vector<long>{100, 200}));
  // Led_Delay is not named in the spec, so it holds its default as a list of one value.
  EXPECT_EQ(Got.Value().Values[2], (std::vector<long>{30}));
  // A step need not land on the end of its range: after 60000 the next value would be 90000, past
  // 65535, and the end itself is not added.
  EXPECT_EQ(Got.Value().Values[5], (std::vector<long>{0, 30000, 60000}));
  // 3 thresholds x 2 durations x 3 frequencies = 18; the settings left at one value do not
  // multiply the count.
  EXPECT_EQ(Combinations(Got.Value()).size(), 18U);
  // A comma does two jobs here. Between 2 and 3 it goes on with the same list, while before
  // Alarm_Count= it ends the Led_Delay list and begins a new setting.
  const auto Commas = Parse_Grid("Rem_Threshold=2,3 Led_Delay=10/20,Alarm_Count=1");
  ASSERT_TRUE(Commas.Ok()) << Commas.Error();
  EXPECT_EQ(Commas.Value().Values[0], (std::vector<long>{2, 3}));
  EXPECT_EQ(Commas.Value().Values[2], (std::vector<long>{10, 20}));
  EXPECT_EQ(Commas.Value().Values[4], (std::vector<long>{1}));
  // A minus sign that begins a value is its sign, and one that follows a digit makes a range. So
  // -3-1 runs from -3 to 1, and the list is -5 followed by those five values.
  const auto Negative = Parse_Grid("Led_Delay=-5,-3-1");
  ASSERT_TRUE(Negative.Ok()) << Negative.Error();
  EXPECT_EQ(Negative.Value().Values[2], (std::vector<long>{-5, -3, -2, -1, 0, 1}));
}

TEST(Tune_Grid, Rejects_Bad_Specs_With_A_Message) {
  // Each pair is a spec and a part of its message. The Alarm_Count range would overflow a 64-bit
  // long if it were stepped through first: 1 plus twice the step is 2^63 + 1. The last spec has
  // 100 x 100 x 11 = 110000 combinations, just past the limit.
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {"Threshold=3", "unknown setting 'Threshold'"},
      {"Rem_Threshold", "not NAME=VALUES"},
      {"Rem_Threshold=a", "'a' is not a number"},
      {"Rem_Threshold=6-2", "'6-2'"},
      {"Rem_Threshold=1;Rem_Threshold=2", "given twice"},
      {"Flash_Delay=-1", "Flash_Delay -1 is not from 0 to 65535"},
      {"Led_Delay=40000", "not from -32768 to 32767"},
      {"Rem_Threshold=", "Rem_Threshold has no values"},
      {"3;Rem_Threshold=2", "'3' is not NAME=VALUES"},
      // Checked against the setting's range before a single value is made.
      {"Rem_Threshold=9223372036854775807", "Rem_Threshold 9223372036854775807 is not from -32768"},
      {"Alarm_Count=1-9223372036854775807:4611686018427387904", "Alarm_Count 9223372036854775807"},
      {"Flash_Delay=0-65536", "Flash_Delay 65536 is not from 0 to 65535"},
      {"Rem_Threshold=99999999999999999999", "'99999999999999999999' is not a number"},
      {"Rem_Threshold=2:3", "'2:3' is not a number"},
      {"Rem_Threshold=0-99,Led_Delay=0-99,Min_Rem_Interval=1000-1010", "more than 100000 combinations"},
  };
  for (const auto& [Grid_Text, Reason] : Cases) {
    const auto Got = Parse_Grid(Grid_Text);
    EXPECT_FALSE(Got.Ok()) << Grid_Text;
    EXPECT_NE(Got.Error().find(Reason), std::string::npos) << Grid_Text << " gave: " << Got.Error();
  }
}

// The range alone gives 0 to 65535, which is 65536 values. The 7 and the 65535 after it are
// already in the list and must not be added again, so the size stays 65536 and 65535 is still
// last.
TEST(Tune_Grid, A_Whole_Range_Of_Values_Is_Read_At_Once_Without_Repeats) {
  const auto Got = Parse_Grid("Alarm_Frequency=0-65535/7/65535");
  ASSERT_TRUE(Got.Ok()) << Got.Error();
  ASSERT_EQ(Got.Value().Values[5].size(), 65536U);
  EXPECT_EQ(Got.Value().Values[5].back(), 65535);
  const auto Steps = Parse_Grid("Rem_Threshold=-32768-32767:32767");
  ASSERT_TRUE(Steps.Ok()) << Steps.Error();
  // -32768 + 32767 = -1 and -1 + 32767 = 32766; one more step gives 65533, past the end. The sums
  // pass the 16-bit range, so they need the wider type that the lists hold.
  EXPECT_EQ(Steps.Value().Values[0], (std::vector<long>{-32768, -1, 32766}));
}

TEST(Tune_Grid, A_Combination_Names_One_Value_For_Each_Setting_It_Names) {
  const auto Got = Parse_Combination("Rem_Threshold=4,led_delay=10");
  ASSERT_TRUE(Got.Ok()) << Got.Error();
  EXPECT_EQ(Got.Value().Rem_Threshold, 4);
  EXPECT_EQ(Got.Value().Led_Delay, 10);
  EXPECT_EQ(Got.Value().Min_Rem_Interval, 300);  // the default
  // Goes through the grid's syntax, but a list or a range would stand for several combinations, so
  // both are refused, and the message carries the option's name in front.
  EXPECT_NE(Parse_Combination("Rem_Threshold=4/5").Error().find("--script-for: one value for Rem_Threshold"),
            std::string::npos);
  EXPECT_NE(Parse_Combination("Rem_Threshold=2-3").Error().find("one value"), std::string::npos);
  EXPECT_NE(Parse_Combination("Threshold=4").Error().find("--script-for: unknown setting"),
            std::string::npos);
}

// Answers are whole nanoseconds: 12.5 becomes 12'500'000'000. Nine decimals are the finest that
// fit, so 0.000000001 gives 1, and ten decimals are refused instead of rounded.
TEST(Tune_Answer, Seconds_Above_Zero_As_Exact_Decimals_Or_Never) {
  EXPECT_EQ(Parse_Answer("30").Value(), 30'000'000'000ULL);
  EXPECT_EQ(Parse_Answer("12.5").Value(), 12'500'000'000ULL);
  EXPECT_EQ(Parse_Answer("0.000000001").Value(), 1ULL);
  const auto Never = Parse_Answer("NEVER");
  ASSERT_TRUE(Never.Ok()) << Never.Error();
  // "Never" is a good result that holds an empty optional, which keeps it apart from a parse that
  // failed. The word is taken in capitals too.
  EXPECT_FALSE(Never.Value().has_value());
  // Zero is refused in both spellings, as are a sign, an exponent and a lone point. 1000000 is a
  // plain number above zero, so its refusal shows that there is an upper limit as well.
  for (const char* Bad : {"0", "0.0", "", "-3", "1e3", "soon", "1.0000000001", "1000000", "."})
    EXPECT_NE(Parse_Answer(Bad).Error().find("--answer needs seconds above 0"), std::string::npos)
        << Bad;
}

// Builds a night in memory, with no recording file. The values sit behind a shared pointer to
// const, so copies of the night share one array and replays on several threads can read it without
// a lock. An empty Answer_Ns means that the alarm is never answered.
Replay_Night Night_Of(std::vector<Pc::Integer> Values, std::optional<std::uint64_t> Answer_Ns) {
  Replay_Night Night;
  Night.Values = std::make_shared<const std::vector<Pc::Integer>>(std::move(Values));
  Night.Start = {22, 0, 0};
  Night.Answer_Ns = Answer_Ns;
  return Night;
}

TEST(Tune_Grid, A_Combination_That_Breaks_The_Fit_Test_Is_Not_Run) {
  Monitor::Settings S;
  Monitor::Set_Defaults(S);
  S.Flash_Duration = 200;
  S.Led_Delay = 100;
  S.Min_Rem_Interval = 300;  // equal: refused
  EXPECT_FALSE(Monitor::Settings_Fit(S));
  // 32767 + 32767 = 65534. In 16 bits that would wrap to -2, which is less than 300 and would pass
  // the test.
  S.Flash_Duration = 32767;
  S.Led_Delay = 32767;  // the sum is formed wide: refused, not wrapped
  EXPECT_FALSE(Monitor::Settings_Fit(S));
  const Replay_Night Night = Night_Of(std::vector<Pc::Integer>(1000, 110), Default_Answer_Ns);
  // The refused combination still gets its row, with Allowed false, so that Print_Table can give
  // the reason in its place.
  const std::vector<Tune_Row> Rows = Run_Grid(Night, {S}, 1);
  ASSERT_EQ(Rows.size(), 1U);
  EXPECT_FALSE(Rows[0].Outcome.Allowed);
  // A refusal is not a failed replay: First_Failure passes over it.
  EXPECT_FALSE(First_Failure(Rows, Default_Grid()));
  std::ostringstream Table;
  Print_Table(Table, Rows, Default_Grid(), Night, false);
  EXPECT_NE(Table.str().find("not allowed: Flash_Duration + Led_Delay (65534) is not less than "
                             "Min_Rem_Interval (300)"),
            std::string::npos)
      << Table.str();
}

TEST(Tune_Grid, A_Replay_That_Fails_Names_Its_Combination) {
  // Left as constructed, the night's Values pointer is null. The replay reports this as "no
  // recording" instead of reading through it.
  Replay_Night No_Values;
  const auto Grid = Parse_Grid("Rem_Threshold=2/5");
  ASSERT_TRUE(Grid.Ok()) << Grid.Error();
  const std::vector<Tune_Row> Rows = Run_Grid(No_Values, Combinations(Grid.Value()), 2);
  // Both replays fail, on two threads that may end in either order. The failure named is that of
  // the first row, so the message does not depend on timing. It names Rem_Threshold alone, the one
  // setting that this grid varies.
  const auto Failure = First_Failure(Rows, Grid.Value());
  ASSERT_TRUE(Failure);
  EXPECT_EQ(*Failure, "the replay of Rem_Threshold=2 failed: no recording");
  // A log that is not one closed night fails its replay too.
  EXPECT_NE(Outcome_Of_Log("# 3 22: 0: 4 Button Pressed\r\n", {22, 0, 0}).Ran.Error().find("close record"),
            std::string::npos);
  // A line that cannot be read fails the outcome with its number, before the log is asked for a
  // closed night.
  EXPECT_NE(Outcome_Of_Log("junk\r\n", {22, 0, 0}).Ran.Error().find("bad line 1"), std::string::npos);
}

TEST(Tune_Grid, Progress_Is_Told_From_The_Calling_Thread_Until_Every_Replay_Is_Done) {
  // Quiet eyes for two hours: each replay takes long enough to be reported on.
  const Replay_Night Night = Night_Of(std::vector<Pc::Integer>(2 * 3600 * 100, 110), std::nullopt);
  const auto Grid = Parse_Grid("Rem_Threshold=2-9");
  ASSERT_TRUE(Grid.Ok()) << Grid.Error();
  // Plain variables are enough for the two counters, because the callback runs on the thread that
  // called Run_Grid and not on the workers; the first check in the callback guards this.
  std::size_t Calls = 0;
  std::size_t Last_Done = 0;
  const std::thread::id Caller = std::this_thread::get_id();
  const std::vector<Tune_Row> Rows =
      Run_Grid(Night, Combinations(Grid.Value()), 2, [&](std::size_t Done, std::size_t Total) {
        EXPECT_EQ(std::this_thread::get_id(), Caller);
        EXPECT_EQ(Total, 8U);
        EXPECT_GE(Done, Last_Done);
        // Progress is told while work remains, so a report never says 8 of 8; a caller that wants
        // a final line must print it after Run_Grid returns.
        EXPECT_LT(Done, Total);
        Last_Done = Done;
        ++Calls;
      });
  ASSERT_EQ(Rows.size(), 8U);
  for (const Tune_Row& Row : Rows) EXPECT_TRUE(Row.Outcome.Ran.Ok()) << Row.Outcome.Ran.Error();
  EXPECT_GT(Calls, 0U);
}

// A row with given cues (detection, LEDs ON) on the night's line of time.
Tune_Row Row_With(int Threshold, std::vector<Cue> Cues) {
  // Makes a row without a replay. Detection_At and the other lists of times stay empty and the
  // score is unset until Rank works it out from Cue_Pairs.
  Tune_Row Row;
  Monitor::Set_Defaults(Row.Values);
  Row.Values.Rem_Threshold = static_cast<Pc::Integer>(Threshold);
  Row.Outcome.Cue_Pairs = std::move(Cues);
  // The count is kept apart from the pairs and the CSV prints it, so the two must agree.
  Row.Outcome.Cues = static_cast<int>(Row.Outcome.Cue_Pairs.size());
  return Row;
}

TEST(Tune_Rank, Most_Periods_Cued_Then_Fewest_Outside_Then_Soonest_And_Ties_Share_A_Rank) {
  // Each row below differs from its neighbours in the order by one criterion at a time. Thresholds
  // 3 and 4 both cue two periods, and the cue at 3030 puts 3 behind. Thresholds 4 and 5 are level
  // on that too, and the median latency of 130 s against 330 s decides.
  const std::vector<Rem_Period> Rem = {{1000, 2000}, {5000, 6000}};
  std::vector<Tune_Row> Rows = {
      Row_With(2, {{1100, 1130}, {3000, 3030}}),                // 1 cued, 1 outside
      Row_With(3, {{1100, 1130}, {5100, 5130}, {3000, 3030}}),  // 2 cued, 1 outside
      Row_With(4, {{1100, 1130}, {5100, 5130}}),                // 2 cued, 0 outside, 130 s
      Row_With(5, {{1300, 1330}, {5300, 5330}}),                // 2 cued, 0 outside, 330 s
      Row_With(6, {{1100, 1130}, {5100, 5130}}),                // the same as threshold 4
      Row_With(7, {{990, 1010}}),                               // detected before REM: no hit
  };
  // A refused combination has no cues to judge, so it gets rank 0 and goes to the end, after even
  // a row that hit nothing.
  Tune_Row Refused = Row_With(8, {});
  Refused.Outcome.Allowed = false;
  Rows.push_back(Refused);
  // Sorts the rows in place and fills in Score, Rank and Tied, so from here an index means a place
  // in the ranking and not in the list above.
  Rank(Rows, Rem);
  std::vector<std::pair<int, std::size_t>> Order;
  for (const Tune_Row& Row : Rows) Order.emplace_back(Row.Values.Rem_Threshold, Row.Rank);
  // Tied rows share the lower rank and the next row counts them both: 4 and 6 are first, so 5 is
  // third and no row is second. The tied rows keep the order they came in.
  const std::vector<std::pair<int, std::size_t>> Expected = {
      {4, 1}, {6, 1}, {5, 3}, {3, 4}, {2, 5}, {7, 6}, {8, 0}};
  EXPECT_EQ(Order, Expected);
  EXPECT_TRUE(Rows[0].Tied);
  EXPECT_TRUE(Rows[1].Tied);
  EXPECT_FALSE(Rows[2].Tied);
  EXPECT_EQ(Rows[5].Outcome.Score.Cues_Outside_Rem, 1);

  const auto Grid = Parse_Grid("Rem_Threshold=2-8");
  ASSERT_TRUE(Grid.Ok()) << Grid.Error();
  // The median is 130 s, and 130 / 60 = 2.17 is printed as 2.2 minutes. Rank must have run first,
  // because the text is made from the ranks and scores in the rows.
  EXPECT_EQ(Recommendation(Rows, Grid.Value(), true),
            "Recommended, 2 tied: Rem_Threshold=4 | Rem_Threshold=6 : cues 2 of 2 REM periods, "
            "0 cues outside REM, first cue 2.2 min into REM (median)");
  // One row alone shows the singular wording, "1 of 1 REM period" and "1 cue". Its hit comes 1160
  // - 1000 = 160 s into the period, which is 2.7 minutes.
  std::vector<Tune_Row> One = {Row_With(2, {{1100, 1160}, {3000, 3030}})};
  Rank(One, {{1000, 2000}});
  EXPECT_EQ(Recommendation(One, Grid.Value(), true),
            "Recommended: Rem_Threshold=2 : cues 1 of 1 REM period, 1 cue outside REM, first cue "
            "2.7 min into REM (median)");
  // The last argument tells whether REM periods were given. Without them there is nothing to score
  // the cues by, so no combination is recommended, whatever ranks the rows hold.
  EXPECT_NE(Recommendation(One, Grid.Value(), false).find("counts alone cannot rank"),
            std::string::npos);
  // Ties past five: the first five named, the rest counted.
  for (const auto& [Tied, Named, More] : std::vector<std::tuple<int, int, int>>{
           {5, 5, 0}, {6, 5, 1}, {7, 5, 2}}) {
    std::vector<Tune_Row> Many;
    for (int Threshold = 2; Threshold < 2 + Tied; ++Threshold)
      Many.push_back(Row_With(Threshold, {{1100, 1130}}));
    // All rows have the same single cue and so tie at rank 1. With seven of them, thresholds 2 to
    // 8, the text names 2 to 6 and ends in "and 2 more".
    Rank(Many, {{1000, 2000}});
    const std::string Text = Recommendation(Many, Grid.Value(), true);
    // rfind from position 0 can match nowhere but at the start, so this tests what the text begins
    // with.
    EXPECT_EQ(Text.rfind("Recommended, " + std::to_string(Tied) + " tied: Rem_Threshold=2 | ", 0), 0U)
        << Text;
    std::size_t Names = 0;
    for (std::size_t At = Text.find("Rem_Threshold="); At != std::string::npos;
         At = Text.find("Rem_Threshold=", At + 1))
      ++Names;
    EXPECT_EQ(Names, static_cast<std::size_t>(Named)) << Text;
    if (More > 0)
      EXPECT_NE(Text.find(" | and " + std::to_string(More) + " more : "), std::string::npos) << Text;
    else
      EXPECT_EQ(Text.find(" more"), std::string::npos) << Text;
  }
  std::ostringstream Table;
  Print_Table(Table, Rows, Grid.Value(), Night_Of({110}, Default_Answer_Ns), true);
  // The equals sign after a rank marks a tie. A rank without a tie leaves that column blank, as
  // the 3 in the next check shows.
  EXPECT_NE(Table.str().find("\n  1=             4"), std::string::npos) << Table.str();
  EXPECT_NE(Table.str().find("\n   3             5"), std::string::npos) << Table.str();
  std::ostringstream Csv;
  Print_Csv(Csv, Rows, Night_Of({110}, Default_Answer_Ns), true);
  EXPECT_EQ(Csv.str().substr(0, Csv.str().find('\n')),
            "Rem_Threshold,Flash_Duration,Led_Delay,Min_Rem_Interval,Alarm_Count,Alarm_Frequency,"
            "Flash_Delay,detections,cues,alarms,rem_periods,rem_periods_cued,cues_in_rem,"
            "cues_outside_rem,median_latency_s,cues_per_hour,rank,allowed,detection_times,"
            "cue_times,alarm_times");
  // The seven settings come first, then 0 detections, as Row_With sets none, 2 cues and 0 alarms;
  // then 2 periods, 2 cued, 2 cues in REM, 0 outside and the median latency. The leading newline
  // ties the match to the start of a line.
  EXPECT_NE(Csv.str().find("\n4,180,30,300,3,400,200,0,2,0,2,2,2,0,130.0,"), std::string::npos)
      << Csv.str();
}

// The replay starts where the recording does, to the hundredth, as the sim's --sensor-file of
// the same recording would.
TEST(Tune_Recording, The_Replay_Starts_At_The_Recordings_Start_To_The_Hundredth) {
  // The fraction is read as a decimal and not as a count: .5 is 50 hundredths and .07 is 7.
  // Reading the digits as a plain number would start the third case at .05. The hour is written
  // without a leading zero.
  const struct {
    const char* Line;
    const char* Start;
  } Cases[] = {{"# start 23:10:05.50", "start 23:10:05.50"},
               {"# start 0:00:59.07", "start 0:00:59.07"},
               {"# start 6:30:00.5", "start 6:30:00.50"},
               {"# start 22:00:00", "start 22:00:00.00"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Line);
    const auto Read = Parse_Recording(std::string(C.Line) + "\n110\n", "r.txt");
    ASSERT_TRUE(Read.Ok()) << Read.Error();
    ASSERT_TRUE(Read.Value().Start);
    Replay_Night Night;
    Night.Values = std::make_shared<const std::vector<Pc::Integer>>(Read.Value().Values);
    Night.Start = *Read.Value().Start;
    const std::string Script = Replay_Script(Monitor::Settings{}, Night);
    EXPECT_NE(Script.find(std::string("\n") + C.Start + "\n"), std::string::npos) << Script;
  }
}

TEST(Tune_Recording, Junk_Lines_Are_Named_By_File_And_Line) {
  // The start is also taken from a "recorded from" line, and comment lines add no value to the
  // list.
  const auto Good = Parse_Recording("# recorded from 23:10:05.50\n110\n-3\n", "r.txt");
  ASSERT_TRUE(Good.Ok()) << Good.Error();
  EXPECT_EQ(Good.Value().Values, (std::vector<Pc::Integer>{110, -3}));
  ASSERT_TRUE(Good.Value().Start);
  EXPECT_EQ(*Good.Value().Start, (Clock{23, 10, 5, 50}));
  EXPECT_EQ(Parse_Recording("110\n11x\n", "r.txt").Error(),
            "r.txt:2: not a sensor value from -32768 to 32767");
  // A blank line inside the recording is refused like any other junk. If it were skipped, the
  // values after it would move one sample earlier without notice.
  EXPECT_NE(Parse_Recording("110\n\n112\n", "r.txt").Error().find("r.txt:2:"), std::string::npos);
  EXPECT_NE(Parse_Recording("40000\n", "r.txt").Error().find("r.txt:1:"), std::string::npos);
  EXPECT_EQ(Parse_Recording("", "r.txt").Error(), "r.txt: no sensor values in the recording");
}

// The real recordings: the wake recording (300 s) and the REM recording (859 s).
class Real_Night : public ::testing::Test {
 protected:
  static std::filesystem::path Data_Dir() { return SOMNI_DATA_DIR; }
  // One folder a test: ctest runs them side by side.
  static std::filesystem::path Work_Dir() {
    return std::filesystem::path(SOMNI_TEST_WORK_DIR) / "tune_real_night" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // Binary mode hands over the bytes as they are, with no change to line ends, so a recording can
  // be written back out unchanged.
  static std::string Read(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  }
  // An ASSERT that fails here keeps the test body from running. The folder is emptied first, so a
  // log left by an earlier run cannot be taken for this run's.
  void SetUp() override {
    Wake_Path = Data_Dir() / "wake_eog_counts_100hz.txt";
    Rem_Path = Data_Dir() / "rem_eog_counts_100hz.txt";
    ASSERT_TRUE(std::filesystem::exists(Wake_Path) && std::filesystem::exists(Rem_Path))
        << "the real recordings are not in " << Data_Dir();
    std::filesystem::remove_all(Work_Dir());
    std::filesystem::create_directories(Work_Dir());
  }
  // Writes a recording of the given parts and loads it as tune does.
  Replay_Night Make(const std::string& Name, const std::string& Text,
                    std::optional<std::uint64_t> Answer_Ns) {
    // Kept in the fixture because the tests that start the programs name this same file; Make has
    // to run before they read it.
    Recording_Path = (Work_Dir() / Name).string();
    // The stream is a temporary that closes at the end of the statement, so the whole file is on
    // disk before it is loaded.
    std::ofstream(Recording_Path, std::ios::binary) << Text;
    auto Loaded = Load_Recording(Recording_Path);
    // ASSERT needs a function that returns void, so a failed load is noted and the night goes back
    // with null Values, which its replay then reports as an error.
    EXPECT_TRUE(Loaded.Ok()) << Loaded.Error();
    Replay_Night Night;
    // The night starts at 22:00:00 whatever start the recording itself may give. The scripts
    // written here and Offsets_Of count from the same time.
    Night.Start = {22, 0, 0};
    Night.Answer_Ns = Answer_Ns;
    if (Loaded.Ok())
      Night.Values = std::make_shared<const std::vector<Pc::Integer>>(std::move(Loaded.Value().Values));
    return Night;
  }
    std::filesystem::path Wake_Path;
  std::filesystem::path Rem_Path;
  std::string Recording_Path;
};

// The event records of a log, by a reading of its own: the time of day of each line with Text.
std::vector<long> Offsets_Of(const std::string& Log, std::string_view Text) {
  // Gives seconds since 22:00:00. The search is case-sensitive, and that matters: "REM Detected"
  // finds neither the settings line about REM detections nor the "Queued REM Detection Processed"
  // line.
  std::vector<long> Offsets;
  std::istringstream Lines(Log);
  std::string Line;
  while (std::getline(Lines, Line)) {
    if (Line.find(Text) == std::string::npos) continue;
    int H = 0, M = 0, S = 0;
    // %d skips leading blanks, which the log's padded times need, as in "23: 5: 3".
    EXPECT_EQ(std::sscanf(Line.c_str(), "#   %d:%d:%d", &H, &M, &S), 3) << Line;
    long At = (H * 60L + M) * 60 + S - 22L * 3600;
    // A time after midnight is less than the start: 0:01:05 is 65 - 79200 = -79135, and a day more
    // makes it 7265. This holds for nights shorter than 24 hours.
    if (At < 0) At += 24L * 3600;
    Offsets.push_back(At);
  }
  return Offsets;
}

TEST_F(Real_Night, The_Table_Rows_Equal_Single_Simulator_Runs_Of_Scripts_Written_Here) {
  // The wake part fills the first 300 s and the REM part the next 859 s, so the replay is 1159 s
  // long, which is where the script below ends.
  const std::string Wake_Then_Rem = Read(Wake_Path) + Read(Rem_Path);
  // Alarm_Count 1: every flash period ends in the alarm, so the answer decides what follows.
  const auto Grid = Parse_Grid(
      "Rem_Threshold=2/4;Min_Rem_Interval=60/300;Flash_Duration=30;Led_Delay=10;Alarm_Count=1/3");
  ASSERT_TRUE(Grid.Ok()) << Grid.Error();
  const std::vector<Monitor::Settings> Combos = Combinations(Grid.Value());
  int Alarms = 0;
  for (const char* Answer : {"12.5", "never"}) {
    const auto Parsed = Parse_Answer(Answer);
    const Replay_Night Night = Make("wake_then_rem.txt", Wake_Then_Rem, Parsed.Value());
    const std::vector<Tune_Row> Rows = Run_Grid(Night, Combos);
    ASSERT_EQ(Rows.size(), Combos.size());
    for (std::size_t I = 0; I < Rows.size(); ++I) {
      const Monitor::Settings& S = Combos[I];
      SCOPED_TRACE(std::string("answer ") + Answer + ", " + Combination_Text(S, Grid.Value()));
      ASSERT_TRUE(Rows[I].Outcome.Ran.Ok()) << Rows[I].Outcome.Ran.Error();
      // The sleeper of a replay, by hand: both screens take a key, the button starts the watch,
      // F3 enters the settings, the recording is the sensor, the alarm is answered (or not).
      std::ostringstream Script;
      Script << "start 22:00:00.00\nsensor 0 file " << Recording_Path << "\n"
             << "at 0 key space\nat 0 key space\nat 0 button 0.1\nat 0 key F3\n"
             << "at 0 line " << S.Rem_Threshold << "\nat 0 line " << S.Flash_Duration << "\n"
             << "at 0 line " << S.Led_Delay << "\nat 0 line " << S.Min_Rem_Interval << "\n"
             << "at 0 line " << S.Alarm_Count << "\nat 0 line " << S.Alarm_Frequency << "\n"
             << "at 0 line " << S.Flash_Delay << "\n"
             << (std::string_view(Answer) == "never" ? "" : std::string("answer ") + Answer + "\n")
             << "end 1159\n";
      // A folder for each answer and combination, as every run writes a log of the same name,
      // somni.out.
      const auto Dir = Work_Dir() / ("single_" + std::string(Answer) + "_" + std::to_string(I));
      std::filesystem::create_directories(Dir);
      std::ofstream(Dir / "night.script") << Script.str();
      const std::string Command = std::string("'") + SOMNI_SIM_PROGRAM + "' --script '" +
                                  (Dir / "night.script").string() + "' --log-dir '" +
                                  Dir.string() + "' >/dev/null 2>&1";
      // Run through the shell: the single quotes keep a path with spaces in one piece, and an exit
      // code other than 0 fails the test before its log is read.
      ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
      const std::string Log = Read(Dir / "somni.out");
      EXPECT_EQ(Rows[I].Outcome.Detection_At, Offsets_Of(Log, "REM Detected"));
      EXPECT_EQ(Rows[I].Outcome.Cue_At, Offsets_Of(Log, "LEDs ON"));
      EXPECT_EQ(Rows[I].Outcome.Alarm_At, Offsets_Of(Log, "Alarm On"));
      Alarms += Rows[I].Outcome.Alarms;
    }
  }
  EXPECT_GT(Alarms, 0);  // the answer had alarms to answer
}

TEST_F(Real_Night, A_Higher_Threshold_Gives_Fewer_Cues_Outside_Rem) {
  // A short quiet window lets the monitor see the wake part; no alarm stops the cues early.
  const auto Grid = Parse_Grid(
      "Rem_Threshold=2/8/17;Min_Rem_Interval=60;Flash_Duration=30;Led_Delay=10;Alarm_Count=100");
  ASSERT_TRUE(Grid.Ok()) << Grid.Error();
  // The REM recording begins 300 s after 22:00:00 and ends at 1159 s, so this one period covers it
  // exactly.
  const auto Rem = Rem_Periods_Of_Clocks("22:05:00-22:19:19", 22L * 3600);
  ASSERT_TRUE(Rem.Ok()) << Rem.Error();
  std::vector<Tune_Row> Rows =
      Run_Grid(Make("w.txt", Read(Wake_Path) + Read(Rem_Path), Default_Answer_Ns), Combinations(Grid.Value()));
  Rank(Rows, Rem.Value());
  ASSERT_EQ(Rows.size(), 3U);
  // Keyed by threshold, because Rank has put the rows in another order.
  std::map<int, int> Outside;
  for (const Tune_Row& Row : Rows) {
    ASSERT_TRUE(Row.Outcome.Ran.Ok()) << Row.Outcome.Ran.Error();
    EXPECT_EQ(Row.Outcome.Score.Cues_In_Rem + Row.Outcome.Score.Cues_Outside_Rem, Row.Outcome.Cues);
    Outside[Row.Values.Rem_Threshold] = Row.Outcome.Score.Cues_Outside_Rem;
  }
  EXPECT_GT(Outside[2], 0);
  EXPECT_GT(Outside[2], Outside[8]);
  EXPECT_GT(Outside[8], Outside[17]);
  for (std::size_t I = 1; I < Rows.size(); ++I) EXPECT_LE(Rows[I - 1].Rank, Rows[I].Rank);
}

TEST_F(Real_Night, An_Answered_Alarm_Lets_The_Cues_Go_On) {
  const std::string Wake_Then_Rem = Read(Wake_Path) + Read(Rem_Path);
  Monitor::Settings S;
  Monitor::Set_Defaults(S);
  S.Alarm_Count = 1;
  // The settings changed here must still pass the fit test: 30 + 10 = 40 is less than 120.
  S.Min_Rem_Interval = 120;
  S.Flash_Duration = 30;
  S.Led_Delay = 10;
  const Replay_Outcome Never = Replay(Make("a.txt", Wake_Then_Rem, std::nullopt), S);
  const Replay_Outcome Answered = Replay(Make("a.txt", Wake_Then_Rem, Default_Answer_Ns), S);
  ASSERT_TRUE(Never.Ran.Ok() && Answered.Ran.Ok()) << Never.Ran.Error() << Answered.Ran.Error();
  EXPECT_EQ(Never.Alarms, 1);  // sounds to the end
  EXPECT_EQ(Never.Cues, 1);
  EXPECT_GT(Answered.Cues, Never.Cues);
  // With Alarm_Count 1 each cue leads to an alarm, and the answer ends it so that the next cue can
  // come.
  EXPECT_EQ(Answered.Alarms, Answered.Cues);
}

TEST_F(Real_Night, Waking_Eye_Movements_Give_No_Hit_In_A_Quiet_Rem_Period_After_Them) {
  // The wake recording, then ten quiet minutes marked as REM: detections come on the waking
  // eye movements, and some of their LEDs come on after the period has begun.
  std::string Quiet;
  // 60000 values at 100 a second are the ten minutes. They swing by one count, so the eyes are as
  // good as still.
  for (int K = 0; K < 60000; ++K) Quiet += K % 2 == 0 ? "110\n" : "111\n";
  const Replay_Night Night = Make("wake_then_quiet.txt", Read(Wake_Path) + Quiet, Default_Answer_Ns);
  const auto Grid = Parse_Grid(
      "Rem_Threshold=2/3/4;Min_Rem_Interval=40/90;Flash_Duration=10;Led_Delay=5/15/25/35;Alarm_Count=100");
  ASSERT_TRUE(Grid.Ok()) << Grid.Error();
  std::vector<Tune_Row> Rows = Run_Grid(Night, Combinations(Grid.Value()));
  const auto Rem = Rem_Periods_Of_Clocks("22:05:00-22:15:00", 22L * 3600);
  ASSERT_TRUE(Rem.Ok()) << Rem.Error();
  Rank(Rows, Rem.Value());
  int Leds_On_In_Rem = 0;
  int Cues = 0;
  for (const Tune_Row& Row : Rows) {
    // Refused combinations have no replay to check. Of the 24 here three are refused: Led_Delay 35
    // with Min_Rem_Interval 40, at each threshold, since 10 + 35 = 45 is not less than 40.
    if (!Row.Outcome.Allowed) continue;
    ASSERT_TRUE(Row.Outcome.Ran.Ok()) << Row.Outcome.Ran.Error();
    EXPECT_EQ(Row.Outcome.Score.Cues_In_Rem, 0) << Combination_Text(Row.Values, Grid.Value());
    EXPECT_EQ(Row.Outcome.Score.Rem_Periods_Cued, 0);
    EXPECT_EQ(Row.Outcome.Score.Cues_Outside_Rem, Row.Outcome.Cues);
    Cues += Row.Outcome.Cues;
    // Looks at the LEDs' time alone, unlike the score. A detection at 22:04:50 with LEDs at
    // 22:05:05 counts here, yet it is no hit, because its detection came before the period.
    for (const Cue& C : Row.Outcome.Cue_Pairs)
      Leds_On_In_Rem += Rem.Value()[0].Holds(static_cast<double>(C.Leds_On_At)) ? 1 : 0;
  }
  EXPECT_GT(Cues, 0);
  EXPECT_GT(Leds_On_In_Rem, 0);  // the case that clock time alone would have counted as hits
}

TEST_F(Real_Night, The_Script_For_A_Combination_Replays_Its_Row) {
  const std::string Wake_Then_Rem = Read(Wake_Path) + Read(Rem_Path);
  // The spaces in the file name are there to be carried through the shell, the written script and
  // the simulator's reading of it.
  const Replay_Night Night = Make("wake then rem.txt", Wake_Then_Rem, Parse_Answer("20").Value());
  const std::string Command = std::string("'") + SOMNI_TUNE_PROGRAM + "' '" + Recording_Path +
                              "' --answer 20 --script-for Rem_Threshold=2,Min_Rem_Interval=90,"
                              "Flash_Duration=30,Led_Delay=10,Alarm_Count=1 > '" +
                              (Work_Dir() / "row.script").string() + "'";
  ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
  const std::string Script = Read(Work_Dir() / "row.script");
  EXPECT_NE(Script.find("\nanswer 20 0.5\n"), std::string::npos) << Script;
  const auto Dir = Work_Dir() / "row";
  std::filesystem::create_directories(Dir);
  const std::string Sim_Command = std::string("'") + SOMNI_SIM_PROGRAM + "' --script '" +
                                  (Work_Dir() / "row.script").string() + "' --log-dir '" +
                                  Dir.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(Sim_Command.c_str()), 0) << Sim_Command;
  // Must name the same combination as the command above, or the two logs would be of different
  // nights.
  const auto One = Parse_Combination(
      "Rem_Threshold=2,Min_Rem_Interval=90,Flash_Duration=30,Led_Delay=10,Alarm_Count=1");
  ASSERT_TRUE(One.Ok()) << One.Error();
  const Replay_Outcome Row = Replay(Night, One.Value());
  ASSERT_TRUE(Row.Ran.Ok()) << Row.Ran.Error();
  const std::string Log = Read(Dir / "somni.out");
  EXPECT_EQ(Row.Cue_At, Offsets_Of(Log, "LEDs ON"));
  EXPECT_EQ(Row.Alarm_At, Offsets_Of(Log, "Alarm On"));
  // More than one alarm shows that the script's answer took effect: an alarm left unanswered
  // sounds to the end and stays the only one.
  EXPECT_GT(Row.Alarms, 1);
}

}  // namespace

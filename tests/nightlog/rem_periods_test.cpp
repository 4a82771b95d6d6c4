// REM periods from clock stretches and stages tables, and the scoring of a night's cues by them.
#include "nightlog/tune/rem_periods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Nightlog;

constexpr long H23 = 23L * 3600;

// A night as the monitor logs it: the press that starts the watch at 23:00:04, a detection at
// 23:05:03 whose LEDs come on at 23:05:34, the alarm, the close.
const char* const One_Cue_Log =
    "#   23: 0: 2 New Limits Are:\r\n"
    "#   REM threshold =  3\r\n"
    "#   Flash Duration = 180\r\n"
    "#   Time between REM detection & LED activations =  30\r\n"
    "#   Minimum time between REM detections = 300\r\n"
    "#   Number of REM detections before turning on alarm =  1\r\n"
    "#   Alarm Frequency =  400\r\n"
    "#   Flash Delay =  200\r\n"
    "# 3 23: 0: 4 Button Pressed\r\n"
    " 60 50    196 23: 3:20\r\n"
    "#   23: 5: 3 REM Detected, Event Queued\r\n"
    "120 20     16 23: 5:20\r\n"
    "#   23: 5:34 Queued REM Detection Processed, LEDs ON\r\n"
    "#   23: 8:32 Alarm On\r\n"
    "# 0 23:10: 0 File Closed\r\n";

Night Parsed(const char* Log) {
  const Log_Contents Contents = Read_Log(Log);
  EXPECT_TRUE(Contents.Bad.empty());
  const std::vector<Night> Nights = Split_Nights(Contents);
  EXPECT_EQ(Nights.size(), 1U);
  return Nights.empty() ? Night{} : Nights.front();
}

TEST(Rem_Score, A_Cue_Hits_Only_When_Its_Detection_And_Its_Leds_On_Lie_In_One_Period) {
  const Night N = Parsed(One_Cue_Log);
  const std::vector<Cue> Cues = Cues_Of(N);
  ASSERT_EQ(Cues.size(), 1U);
  ASSERT_TRUE(Cues[0].Detected_At);
  EXPECT_EQ(*Cues[0].Detected_At, H23 + 5 * 60 + 3);
  EXPECT_EQ(Cues[0].Leds_On_At, H23 + 5 * 60 + 34);
  struct Case {
    const char* Stretches;
    bool Hit;
  };
  const std::vector<Case> Cases = {
      {"23:05:02-23:05:35", true},   // detection one second inside
      {"23:05:03-23:05:35", true},   // detection at the period's first second
      {"23:05:04-23:05:40", false},  // detection one second outside: waking eye movements
      {"23:05:02-23:05:34", false},  // LEDs ON just past the end (the end is not inside)
      {"23:05:02-23:05:33", false},
      {"23:04:00-23:05:20, 23:05:21-23:06", false},  // one in each of two periods
      {"23:06-23:07", false},
  };
  for (const Case& C : Cases) {
    const auto Periods = Rem_Periods_Of_Clocks(C.Stretches, N.Start());
    ASSERT_TRUE(Periods.Ok()) << Periods.Error();
    const Rem_Score Score = Score_Cues(Cues, Periods.Value());
    EXPECT_EQ(Score.Cues_In_Rem, C.Hit ? 1 : 0) << C.Stretches;
    EXPECT_EQ(Score.Cues_Outside_Rem, C.Hit ? 0 : 1) << C.Stretches;
    EXPECT_EQ(Score.Rem_Periods_Cued, C.Hit ? 1 : 0) << C.Stretches;
    EXPECT_EQ(Score.Median_Latency.has_value(), C.Hit) << C.Stretches;
    ASSERT_EQ(Score.Period_Of_Cue.size(), 1U);
    EXPECT_EQ(Score.Period_Of_Cue[0].has_value(), C.Hit) << C.Stretches;
  }
  const Rem_Score From_Two = Score_Cues(Cues, Rem_Periods_Of_Clocks("23:05:02-23:05:35", N.Start()).Value());
  ASSERT_TRUE(From_Two.Median_Latency);
  EXPECT_DOUBLE_EQ(*From_Two.Median_Latency, 32);
}

TEST(Rem_Score, Counts_Periods_Hits_And_The_Median_Latency_Of_Each_Cued_Periods_First_Hit) {
  // Periods [100, 200), [300, 400), [500, 600), [700, 800).
  const std::vector<Rem_Period> Periods = {{100, 200}, {300, 400}, {500, 600}, {700, 800}};
  const std::vector<Cue> Cues = {
      {110, 140},           // hit, period 0, 40 s in
      {150, 190},           // a second hit in period 0: not its first
      {290, 320},           // detected before period 1 began: outside
      {330, 350},           // hit, period 1, 50 s in
      {std::nullopt, 510},  // its detection was lost: outside
      {590, 610},           // LEDs after period 2 ended: outside
      {720, 790},           // hit, period 3, 90 s in
  };
  const Rem_Score Score = Score_Cues(Cues, Periods);
  EXPECT_EQ(Score.Rem_Periods, 4);
  EXPECT_EQ(Score.Rem_Periods_Cued, 3);
  EXPECT_EQ(Score.Cues_In_Rem, 4);
  EXPECT_EQ(Score.Cues_Outside_Rem, 3);
  ASSERT_TRUE(Score.Median_Latency);
  EXPECT_DOUBLE_EQ(*Score.Median_Latency, 50);
  // An even number of cued periods takes the mean of the middle two.
  const Rem_Score Two = Score_Cues({{110, 140}, {330, 350}}, Periods);
  ASSERT_TRUE(Two.Median_Latency);
  EXPECT_DOUBLE_EQ(*Two.Median_Latency, 45);
  const Rem_Score None = Score_Cues({}, Periods);
  EXPECT_EQ(None.Rem_Periods, 4);
  EXPECT_FALSE(None.Median_Latency);
}

TEST(Rem_Score, A_Cue_Pairs_With_The_Last_Detection_Before_It_And_A_Purge_Loses_It) {
  Night N;
  auto Event = [&](long At, Event_Kind Kind) {
    Timed_Record T;
    T.Value.Kind = Record_Kind::Event;
    T.Value.Event = Kind;
    T.At = At;
    N.Records.push_back(T);
  };
  Event(100, Event_Kind::Rem_Detected);
  Event(130, Event_Kind::Leds_On);
  Event(400, Event_Kind::Rem_Detected);
  Timed_Record Purge;
  Purge.Value.Kind = Record_Kind::Purge;
  Purge.At = 410;
  N.Records.push_back(Purge);
  Event(430, Event_Kind::Leds_On);
  // A detection whose record was lost (an append that failed): its LEDs ON has no detection,
  // not the one before, which its own cue has used.
  Event(800, Event_Kind::Rem_Detected);
  Event(830, Event_Kind::Leds_On);
  Event(1230, Event_Kind::Leds_On);
  const std::vector<Cue> Cues = Cues_Of(N);
  ASSERT_EQ(Cues.size(), 4U);
  EXPECT_EQ(Cues[0].Detected_At, 100);
  EXPECT_EQ(Cues[0].Leds_On_At, 130);
  EXPECT_FALSE(Cues[1].Detected_At);
  EXPECT_EQ(Cues[1].Leds_On_At, 430);
  EXPECT_EQ(Cues[2].Detected_At, 800);
  EXPECT_FALSE(Cues[3].Detected_At);
  EXPECT_EQ(Cues[3].Leds_On_At, 1230);
  // ...and so it hits no REM period, though the used detection and its LEDs lie in one.
  const Rem_Score Score = Score_Cues(Cues, {{700, 1300}});
  EXPECT_EQ(Score.Cues_In_Rem, 1);
  EXPECT_EQ(Score.Cues_Outside_Rem, 3);
}

TEST(Rem_Periods, Clock_Stretches_Are_Placed_From_The_Origin_And_Across_Midnight) {
  const auto Got = Rem_Periods_Of_Clocks("23:59:00-0:01, 23:05-23:10:30", H23);
  ASSERT_TRUE(Got.Ok()) << Got.Error();
  ASSERT_EQ(Got.Value().size(), 2U);  // in time order
  EXPECT_EQ(Got.Value()[0], (Rem_Period{H23 + 300, H23 + 630}));
  EXPECT_EQ(Got.Value()[1], (Rem_Period{H23 + 3540, H23 + 3660}));
  // After midnight when the night began before it; a time before the origin is the next day's.
  const auto Late = Rem_Periods_Of_Clocks("1:00-1:30, 22:30-22:40", H23);
  ASSERT_TRUE(Late.Ok()) << Late.Error();
  EXPECT_EQ(Late.Value()[0], (Rem_Period{25.0 * 3600, 25.5 * 3600}));
  EXPECT_EQ(Late.Value()[1], (Rem_Period{46.5 * 3600, 46.5 * 3600 + 600}));
}

TEST(Rem_Periods, Refuses_Stretches_That_End_Before_They_Start_Are_Empty_Or_Overlap) {
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {"3:10-2:50", "--rem: '3:10-2:50' ends before it starts"},
      {"13:00-1:00", "--rem: '13:00-1:00' ends before it starts"},
      {"1:00-1:00", "--rem: '1:00-1:00' is empty"},
      {"23:05-", "--rem: '23:05-' is not a stretch"},
      {"1:00-1:30, 1:20-1:40", "--rem: '1:00-1:30' and '1:20-1:40' overlap"},
      {"1:20-1:40, 23:50-1:30", "--rem: '23:50-1:30' and '1:20-1:40' overlap"},
  };
  for (const auto& [Text, Message] : Cases) {
    const auto Got = Rem_Periods_Of_Clocks(Text, H23);
    EXPECT_NE(Got.Error().find(Message), std::string::npos) << Text << ": " << Got.Error();
    EXPECT_FALSE(Got.Ok()) << Text;
  }
  // Eleven hours and 59 minutes across midnight is a stretch across midnight.
  EXPECT_TRUE(Rem_Periods_Of_Clocks("13:01-1:00", H23).Ok());
}

// A period holds its start and not its end: one that starts where another ends does not
// overlap it, and both are kept.
TEST(Rem_Periods, Stretches_That_Touch_Are_Two_Periods) {
  const auto Got = Rem_Periods_Of_Clocks("22:05-22:10,22:10-22:19:19", 22L * 3600);
  ASSERT_TRUE(Got.Ok()) << Got.Error();
  ASSERT_EQ(Got.Value().size(), 2U);
  EXPECT_EQ(Got.Value()[0], (Rem_Period{22 * 3600 + 300, 22 * 3600 + 600}));
  EXPECT_EQ(Got.Value()[1], (Rem_Period{22 * 3600 + 600, 22 * 3600 + 1159}));
  // ...in either order, and across midnight
  const auto Swapped = Rem_Periods_Of_Clocks("22:10-22:19:19, 22:05-22:10", 22L * 3600);
  ASSERT_TRUE(Swapped.Ok()) << Swapped.Error();
  EXPECT_EQ(Swapped.Value(), Got.Value());
  EXPECT_TRUE(Rem_Periods_Of_Clocks("23:50-0:00, 0:00-0:10", H23).Ok());
}

// Whether any period lies within a recording: one that only touches it at either end does not.
TEST(Rem_Periods, A_Period_That_Only_Touches_The_Recording_Does_Not_Lie_Within_It) {
  const double From = H23, Until = H23 + 600;
  const std::vector<std::pair<Rem_Period, bool>> Cases = {
      {{From - 300, From}, false},       // ends where the recording starts
      {{Until, Until + 300}, false},     // starts where it ends
      {{From - 300, From + 1}, true},    // one second into it
      {{Until - 1, Until + 300}, true},  // its last second
      {{From - 300, Until + 300}, true},
      {{From + 100, From + 200}, true},
  };
  std::vector<Rem_Period> All, Kept;
  for (const auto& [Period, Within] : Cases) {
    EXPECT_EQ(Any_Period_Within({Period}, From, Until), Within) << Period.From << "-" << Period.Until;
    All.push_back(Period);
    if (Within) Kept.push_back(Period);
  }
  EXPECT_FALSE(Any_Period_Within({}, From, Until));
  // Periods_Within keeps just those that lie within, in their order.
  std::sort(All.begin(), All.end(), [](const Rem_Period& A, const Rem_Period& B) { return A.From < B.From; });
  std::sort(Kept.begin(), Kept.end(), [](const Rem_Period& A, const Rem_Period& B) { return A.From < B.From; });
  EXPECT_EQ(Periods_Within(All, From, Until), Kept);
  EXPECT_TRUE(Periods_Within({}, From, Until).empty());
}

TEST(Rem_Periods, A_Stages_Table_Gives_One_Period_Per_Run_Of_R_Epochs) {
  const auto Got = Rem_Periods_Of_Stages(
      "epoch,onset_s,stage\n0,0,W\n1,30,R\n2,60,r\n3,90,N2\n4,120,R\n6,180,R\n", "s.csv", 1000);
  ASSERT_TRUE(Got.Ok()) << Got.Error();
  ASSERT_EQ(Got.Value().size(), 3U);
  EXPECT_EQ(Got.Value()[0], (Rem_Period{1030, 1090}));
  EXPECT_EQ(Got.Value()[1], (Rem_Period{1120, 1150}));
  EXPECT_EQ(Got.Value()[2], (Rem_Period{1180, 1210}));  // a missing epoch ends a run
  const std::vector<std::pair<const char*, const char*>> Bad = {
      {"epoch,onset_s,stage\n0,zero,W\n", "s.csv:2: onset 'zero'"},
      {"epoch,stage\n0,W\n", "s.csv:1: a stages table begins with a header"},
      {"epoch,onset_s,stage\n0,30,R\n1,30,R\n", "s.csv:3: onset 30 does not come after"},
      {"epoch,onset_s,stage\n0,30\n", "s.csv:2: too few fields"},
      {"\n\n", "s.csv: an empty stages table"},
  };
  for (const auto& [Text, Message] : Bad) {
    const auto Failed = Rem_Periods_Of_Stages(Text, "s.csv", 0);
    EXPECT_NE(Failed.Error().find(Message), std::string::npos) << Failed.Error();
    EXPECT_FALSE(Failed.Ok());
  }
}

}  // namespace

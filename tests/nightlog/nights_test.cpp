// Nights from a log: several runs appended, a purge, a night cut short by a power cut, records
// across midnight; and what the summary makes of them.
#include "nightlog/log/nights.hpp"

#include <gtest/gtest.h>
#include "log_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Nightlog;

using Log_Text::Crlf;

// Night 1: 23:50 to 0:20 across midnight, with a detection, a cue that ends in the alarm
// stopped 25 s later, a second alarm stopped after 65 s. Night 2 after a purge, cut short.
const std::vector<std::string> Two_Nights = {
    "# File Purged, Limits Are: 3 180 30 300 3",        // 1
    "# 3 23:50: 0 Button Pressed",                      // 2: Mode_Manual -> Mode_Watch
    " 57 12     34 23:55:10",                           // 3
    "#   23:58: 0 REM Detected, Event Queued",          // 4
    "#   23:58:30 Queued REM Detection Processed, LEDs ON",  // 5
    "#    0: 1:30 Alarm On",                            // 6
    "# 4  0: 1:55 Button Pressed",                      // 7: 25 s to the press
    "#    0: 5: 0 Alarm On",                            // 8
    "# 4  0: 6: 5 Button Pressed",                      // 9: 65 s
    "#    0: 8: 0 Alarm On",                            // 10
    "# 4  0: 8:10 Button Pressed",                      // 11: 10 s
    "# 0 0:20: 0 File Closed",                          // 12: bad (hour in width 1)
    "# 0  0:20: 0 File Closed",                         // 13
    "# 3 22: 0: 0 Button Pressed",                      // 14: the next run
    "#   22:10: 0 New Limits Are:",                     // 15
    "#   REM threshold =  5",
    "#   Flash Duration = 120",
    "#   Time between REM detection & LED activations =  20",
    "#   Minimum time between REM detections = 450",
    "#   Number of REM detections before turning on alarm =  2",
    "#   Alarm Frequency =  800",
    "#   Flash Delay =  100",                           // 22
    "#   22:20: 0 REM Detected, Event Queued",          // 23
};

TEST(Nights, Splits_At_Close_Records_And_Keeps_Going_Across_Midnight) {
  const std::string Bytes = Crlf(Two_Nights) + " 57 1";  // cut by a power cut
  const std::vector<Night> Nights = Split_Nights(Read_Log(Bytes));
  ASSERT_EQ(Nights.size(), 2U);
  const Night& First = Nights[0];
  EXPECT_TRUE(First.Closed);
  EXPECT_EQ(First.First_Line, 1U);
  EXPECT_EQ(First.Last_Line, 13U);
  EXPECT_EQ(First.Start(), (23 * 60 + 50) * 60);
  EXPECT_EQ(First.End(), 24 * 3600 + 20 * 60);  // 0:20 the next day
  ASSERT_EQ(First.Bad.size(), 1U);
  EXPECT_EQ(First.Bad[0].Line, 12U);
  EXPECT_EQ(First.Records.front().At, First.Start());  // the purge takes the first time

  const Night& Second = Nights[1];
  EXPECT_FALSE(Second.Closed);
  EXPECT_EQ(Second.First_Line, 14U);
  EXPECT_EQ(Second.Last_Line, 24U);
  ASSERT_EQ(Second.Bad.size(), 1U);
  EXPECT_EQ(Second.Bad[0].Line, 24U);
  EXPECT_EQ(Clock_Text(Second.End()), "22:20:00");
}

TEST(Nights, Summary_Counts_And_Times_From_Alarm_To_Press) {
  const std::vector<Night> Nights = Split_Nights(Read_Log(Crlf(Two_Nights)));
  ASSERT_EQ(Nights.size(), 2U);
  const Night_Summary S = Summarise(Nights[0]);
  EXPECT_EQ(S.Detections, 1);
  EXPECT_EQ(S.Cues, 1);
  EXPECT_EQ(S.Alarms, 3);
  EXPECT_EQ(S.Presses, 4);
  EXPECT_EQ(S.Purges, 1);
  EXPECT_EQ(S.Alarm_To_Press, (std::vector<long>{25, 65, 10}));
  ASSERT_TRUE(S.Median_Alarm_To_Press);
  EXPECT_DOUBLE_EQ(*S.Median_Alarm_To_Press, 25);
  EXPECT_EQ(S.Longest_Alarm_To_Press, 65);
  EXPECT_EQ(S.Alarms_Unstopped, 0);
  EXPECT_EQ(Length_Text(S.End - S.Start), "0:30:00");

  const Night_Summary Next = Summarise(Nights[1]);
  ASSERT_EQ(Next.Settings.size(), 2U);
  EXPECT_EQ(Settings_Text(Next.Settings[0].Values), "3 180 30 300 3 400 200");
  EXPECT_EQ(Settings_Text(Next.Settings[1].Values), "5 120 20 450 2 800 100");
  EXPECT_EQ(Next.Settings[1].Line, 15U);
  EXPECT_FALSE(Next.Median_Alarm_To_Press);
}

// An alarm that no press stopped (it rang until the run was closed, or until the next alarm)
// is counted apart: it has no time to a press, and must not lengthen the alarm-to-press times.
TEST(Nights, An_Alarm_No_Press_Stopped_Has_No_Alarm_To_Press_Time) {
  const std::vector<std::string> Night_Lines = {
      "# 3 22: 0: 0 Button Pressed",
      "#   22:30: 0 Alarm On",
      "# 4 22:30:20 Button Pressed",  // 20 s
      "#   23: 0: 0 Alarm On",          // rings on into the next alarm
      "#   23:10: 0 Alarm On",
      "# 4 23:10:40 Button Pressed",  // 40 s
      "#   23:20: 0 Alarm On",          // rings until the close
      "# 0 23:50: 0 File Closed",
  };
  const std::vector<Night> Nights = Split_Nights(Read_Log(Crlf(Night_Lines)));
  ASSERT_EQ(Nights.size(), 1U);
  const Night_Summary S = Summarise(Nights[0]);
  EXPECT_EQ(S.Alarms, 4);
  EXPECT_EQ(S.Alarm_To_Press, (std::vector<long>{20, 40}));
  EXPECT_EQ(S.Alarms_Unstopped, 2);
  ASSERT_TRUE(S.Median_Alarm_To_Press);
  EXPECT_DOUBLE_EQ(*S.Median_Alarm_To_Press, 30);
  EXPECT_EQ(S.Longest_Alarm_To_Press, 40);
}

// A purge record carries the first five settings only: the alarm's pitch and the flash delay
// that a limits record set before it stay in force.
TEST(Nights, A_Purge_Keeps_The_Settings_It_Does_Not_Carry) {
  // The limits record of the second night (lines 15 to 22), then a purge.
  std::vector<std::string> Lines(Two_Nights.begin() + 14, Two_Nights.begin() + 22);
  Lines.push_back("# File Purged, Limits Are: 4 180 30 300 3");
  Lines.push_back("# 0 22:30: 0 File Closed");
  const auto Nights = Split_Nights(Read_Log(Crlf(Lines)));
  ASSERT_EQ(Nights.size(), 1U);
  const std::vector<Settings_Change> Changes = Settings_Of(Nights[0]);
  ASSERT_EQ(Changes.size(), 3U);
  EXPECT_EQ(Settings_Text(Changes[1].Values), "5 120 20 450 2 800 100");
  EXPECT_EQ(Settings_Text(Changes[2].Values), "4 180 30 300 3 800 100");
}

// The median of an even number of times is the mean of the two middle ones, of the times in
// order (not in the order the alarms came).
TEST(Nights, The_Median_Of_An_Even_Number_Of_Alarm_To_Press_Times_Is_The_Mean_Of_The_Middle_Two) {
  struct Case {
    std::vector<long> Times;  // seconds from each alarm to its press, in the night's order
    double Median;
  };
  const std::vector<Case> Cases = {
      {{40, 10}, 25},
      {{65, 10, 40, 25}, 32.5},
      {{5, 200, 30, 90, 30, 60}, 45},
  };
  for (const Case& C : Cases) {
    std::vector<std::string> Lines = {"# 3 22: 0: 0 Button Pressed"};
    long At = 22 * 3600 + 600;
    for (const long Time : C.Times) {
      const auto Clock = [](long T) {
        char Text[64];
        std::snprintf(Text, sizeof Text, "%2ld:%2ld:%2ld", T / 3600, T / 60 % 60, T % 60);
        return std::string(Text);
      };
      Lines.push_back("#   " + Clock(At) + " Alarm On");
      Lines.push_back("# 4 " + Clock(At + Time) + " Button Pressed");
      At += 600;
    }
    Lines.push_back("# 0 23:59: 0 File Closed");
    const std::vector<Night> Nights = Split_Nights(Read_Log(Crlf(Lines)));
    ASSERT_EQ(Nights.size(), 1U);
    ASSERT_TRUE(Nights[0].Bad.empty()) << Nights[0].Bad[0].Line << ": " << Nights[0].Bad[0].Reason();
    const Night_Summary S = Summarise(Nights[0]);
    EXPECT_EQ(S.Alarm_To_Press, C.Times);
    ASSERT_TRUE(S.Median_Alarm_To_Press);
    EXPECT_DOUBLE_EQ(*S.Median_Alarm_To_Press, C.Median) << C.Times.size() << " times";
  }
}

TEST(Nights, Periods_Follow_The_Modes) {
  const std::vector<Night> Nights = Split_Nights(Read_Log(Crlf(Two_Nights)));
  const std::vector<Period> P = Periods_Of(Nights[0]);
  // The flash from 23:58:30 to the alarm, then three alarms each ended by a press.
  ASSERT_EQ(P.size(), 4U);
  EXPECT_EQ(P[0].Kind, Period_Kind::Flash);
  EXPECT_EQ(Clock_Text(P[0].From), "23:58:30");
  EXPECT_EQ(Clock_Text(P[0].Until), "00:01:30");
  EXPECT_FALSE(P[0].Ended_By_Press);
  for (std::size_t I = 1; I < 4; ++I) {
    EXPECT_EQ(P[I].Kind, Period_Kind::Alarm);
    EXPECT_TRUE(P[I].Ended_By_Press);
  }
  // The second night: Mode_Manual from the start until the press... which is the first record.
  const std::vector<Period> Q = Periods_Of(Nights[1]);
  for (const Period& One : Q) EXPECT_NE(One.Kind, Period_Kind::Flash);
}

TEST(Nights, A_Press_In_Watch_Mode_Turns_The_Leds_On_By_Hand_Until_The_Next) {
  const auto Nights = Split_Nights(Read_Log(Crlf({
      "# 3 22: 0: 0 Button Pressed", "# 0 22:10: 0 Button Pressed", "# 3 22:12: 0 Button Pressed",
      "# 0 22:30: 0 File Closed"})));
  ASSERT_EQ(Nights.size(), 1U);
  const std::vector<Period> P = Periods_Of(Nights[0]);
  ASSERT_EQ(P.size(), 1U);
  EXPECT_EQ(P[0].Kind, Period_Kind::Manual);
  EXPECT_EQ(Clock_Text(P[0].From), "22:10:00");
  EXPECT_EQ(Clock_Text(P[0].Until), "22:12:00");
}

// Read as a stream, each night is handed on when its close record is read, before the rest of
// the log has been seen; the last, with no close record, at the end.
TEST(Nights, The_Splitter_Hands_On_Each_Night_At_Its_Close_Record) {
  std::vector<std::pair<std::size_t, std::size_t>> Handed;  // night number, lines read by then
  std::size_t Lines_Fed = 0;
  Night_Splitter Splitter([&](Night& N) { Handed.push_back({N.Number, Lines_Fed}); });
  Log_Reader Reader(Splitter);
  for (const std::string& Line : Two_Nights) {
    ++Lines_Fed;
    Reader.Feed(Line + "\r\n");
  }
  EXPECT_EQ(Handed, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 13}}));
  Reader.Finish();
  Splitter.Finish();
  EXPECT_EQ(Handed.size(), 2U);
  EXPECT_EQ(Splitter.Nights_Read(), 2U);
}

// What each press did, by the mode it was made in; the time watched leaves out the LEDs on by
// hand (from the start to the first press, and from a press in watching to the next).
TEST(Nights, Presses_By_What_They_Did_And_The_Time_Watched) {
  const auto Nights = Split_Nights(Read_Log(Crlf({
      "# 3 22: 0: 0 Button Pressed",   // back to watching
      "# 0 22:30: 0 Button Pressed",   // LEDs on by hand
      "# 3 22:40: 0 Button Pressed",   // back to watching
      "#   23: 0: 0 REM Detected, Event Queued",
      "#   23: 0:30 Queued REM Detection Processed, LEDs ON",
      "# 1 23: 1: 0 Button Pressed",   // answering the cue
      "#   23: 5: 0 Alarm On",
      "# 4 23: 6: 0 Button Pressed",   // stopping the alarm
      "# 0 23:30: 0 File Closed"})));
  ASSERT_EQ(Nights.size(), 1U);
  const Night_Summary S = Summarise(Nights[0]);
  EXPECT_EQ(S.Presses, 5);
  EXPECT_EQ(S.Presses_By_Kind, (std::array<int, Press_Kinds>{1, 1, 1, 2}));
  EXPECT_EQ(S.Watched, 90 * 60 - 10 * 60);
}

// The level records kept apart (as the report keeps them, small): the same nights, times and
// summaries, the levels in order.
TEST(Nights, Level_Records_Kept_Apart_Give_The_Same_Nights) {
  const std::string Bytes = Crlf(Two_Nights) + " 57 1";
  const std::vector<Night> Together = Split_Nights(Read_Log(Bytes));
  std::vector<Night> Apart;
  Night_Splitter Splitter([&](Night& N) { Apart.push_back(std::move(N)); }, true);
  Log_Reader Reader(Splitter);
  Reader.Feed(" 60  7     12 23:49:50\r\n" + Bytes);  // a level record first: it starts the night
  Reader.Finish();
  Splitter.Finish();
  ASSERT_EQ(Apart.size(), Together.size());
  EXPECT_EQ(Apart[0].Levels, (std::vector<Level_Point>{{23 * 3600 + 49 * 60 + 50, 7},
                                                       {23 * 3600 + 55 * 60 + 10, 12}}));
  EXPECT_EQ(Apart[0].Start(), 23 * 3600 + 49 * 60 + 50);
  EXPECT_EQ(Apart[0].Records.front().At, Apart[0].Start());  // the purge takes the first time
  EXPECT_EQ(Apart[0].End(), Together[0].End());
  EXPECT_TRUE(std::none_of(Apart[0].Records.begin(), Apart[0].Records.end(), [](const Timed_Record& T) {
    return T.Value.Kind == Record_Kind::Level;
  }));
  const Night_Summary A = Summarise(Apart[1]);
  const Night_Summary B = Summarise(Together[1]);
  EXPECT_EQ(A.Start, B.Start);
  EXPECT_EQ(A.End, B.End);
  EXPECT_EQ(A.Detections, B.Detections);
  EXPECT_EQ(A.Settings.size(), B.Settings.size());
  EXPECT_EQ(Summarise(Apart[0]).Alarm_To_Press, Summarise(Together[0]).Alarm_To_Press);
}

}  // namespace

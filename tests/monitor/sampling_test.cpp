// Sampling: the 50 counters and the level as a table of reading sequences; the window; the
// level records in and out of Mode_Watch; the button step; the status line.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

#include "monitor/context.hpp"
#include "monitor/level_counters.hpp"
#include "tests/monitor/test_support.hpp"

namespace Monitor_Test {
namespace {

using Monitor::Monitor_State;
using Counters = std::array<Pc::Integer, 51>;  // 1 to 50; slot 0 unused

Counters Counters_Of(const Monitor_State& S) {
  Counters Out{};
  for (std::size_t I = 1; I <= 50; ++I) Out[I] = S.Level_Counters[I];
  return Out;
}

// Counters 1 to Last at Value, the rest at Rest.
Counters Bank(std::size_t Last, Pc::Integer Value, Pc::Integer Rest = 0) {
  Counters Out{};
  for (std::size_t I = 1; I <= 50; ++I) Out[I] = I <= Last ? Value : Rest;
  return Out;
}

// ---------------------------------------------------------------------------------------------
// The counters and the level

struct Counter_Case {
  const char* Name;
  Counters Start;
  Pc::Integer Last_Reading;
  std::vector<Pc::Integer> Readings;
  // After the last reading:
  Pc::Integer Level;
  Counters End;
  // After the reading before the last, when the case shows a step (-1: not checked).
  Pc::Integer Level_Before_Last = -1;
};

void PrintTo(const Counter_Case& Case, std::ostream* Out) { *Out << Case.Name; }

// A reading that differs from the one before by Delta, alternating up and down around 100.
std::vector<Pc::Integer> Changes(std::size_t Count, Pc::Integer Delta) {
  std::vector<Pc::Integer> Out;
  for (std::size_t K = 0; K < Count; ++K)
    Out.push_back(static_cast<Pc::Integer>(K % 2 == 0 ? 100 + Delta : 100));
  return Out;
}

const std::vector<Counter_Case>& Counter_Cases() {
  static const std::vector<Counter_Case> Cases = {
      // 16 x 3 = 48 is not enough, 17 x 3 = 51 sets the level.
      {"SeventeenReadingsFromZeroRaiseALevel", Bank(50, 0), 100, Changes(17, 20), 20,
       Bank(20, 51), 0},
      // From 99, 48 falls leave 51 (level 50), the 49th leaves 50 (level 0).
      {"FortyNineReadingsFromTheCeilingFallTo50", Bank(50, 99), 120,
       std::vector<Pc::Integer>(49, 120), 0, Bank(50, 50), 50},
      {"DeltaExactly1RaisesCounter1", Bank(50, 0), 100, {101}, 0, Bank(1, 3)},
      {"DeltaExactly7RaisesCounters1To7", Bank(50, 0), 100, {93}, 0, Bank(7, 3)},
      {"DeltaExactly49", Bank(50, 0), 100, {149}, 0, Bank(49, 3)},
      {"DeltaExactly50RaisesAll", Bank(50, 0), 100, {50}, 0, Bank(50, 3)},
      {"DeltaJustBelow50", Bank(50, 51), 100, {149}, 49, Bank(49, 54, 50)},
      // A counter of exactly 50 does not set the level; 51 does.
      {"Counter50Against51Falling", Bank(10, 52, 51), 120, {120}, 10, Bank(10, 51, 50)},
      {"Counter50Against51Rising", Bank(30, 48, 47), 100, {160}, 30, Bank(30, 51, 50)},
      {"CeilingHoldsAt99", Bank(50, 98), 100, {199}, 50, Bank(50, 99)},
      {"FloorHoldsAt0", Bank(5, 1), 120, {120, 120}, 0, Bank(50, 0)},
      // A steady signal lowers every counter by 1 per reading and the level follows down.
      {"SteadySignalFallsToLevel0", Bank(12, 60, 30), 120, std::vector<Pc::Integer>(100, 120), 0,
       Bank(50, 0)},
      {"SteadySignalLevelStepsDown", Bank(12, 60, 55), 120, std::vector<Pc::Integer>(5, 120), 12,
       Bank(12, 55, 50), 50},
      // Loop start leaves Last_Reading at 255: the first reading changes by 56 to 252.
      {"FirstReadingAfterLoopStart199", Bank(50, 0), 255, {199}, 0, Bank(50, 3)},
      {"FirstReadingAfterLoopStart3", Bank(50, 0), 255, {3}, 0, Bank(50, 3)},
      {"FullSwingSetsLevel50After17", Bank(50, 0), 3, Changes(17, 96), 50, Bank(50, 51), 0},
  };
  return Cases;
}

class Counter_Table : public testing::TestWithParam<Counter_Case> {};

TEST_P(Counter_Table, Counters_And_Level_After_The_Readings) {
  const auto& Case = GetParam();
  Monitor_State S;
  for (std::size_t I = 1; I <= 50; ++I) S.Level_Counters[I] = Case.Start[I];
  S.Last_Reading = Case.Last_Reading;
  Pc::Integer Before_Last = -1;
  for (std::size_t K = 0; K < Case.Readings.size(); ++K) {
    if (K + 1 == Case.Readings.size()) Before_Last = S.Level;
    const Pc::Integer Level = Monitor::Update_Level(S, Case.Readings[K]);
    EXPECT_EQ(Level, S.Level);
    EXPECT_EQ(S.Reading, Case.Readings[K]);
    EXPECT_EQ(S.Last_Reading, Case.Readings[K]);
  }
  EXPECT_EQ(S.Level, Case.Level);
  EXPECT_EQ(Counters_Of(S), Case.End);
  if (Case.Level_Before_Last >= 0 && Case.Readings.size() > 1) {
    EXPECT_EQ(Before_Last, Case.Level_Before_Last);
  }
  for (std::size_t I = 51; I <= 100; ++I) EXPECT_EQ(S.Level_Counters[I], 0) << "counter " << I;
}

INSTANTIATE_TEST_SUITE_P(Sampling, Counter_Table, testing::ValuesIn(Counter_Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Sampling_Counters, Delta_Is_The_Absolute_Change) {
  Monitor_State S;
  S.Last_Reading = 255;
  Monitor::Update_Level(S, 3);
  EXPECT_EQ(S.Delta, 252);
  Monitor::Update_Level(S, 199);
  EXPECT_EQ(S.Delta, 196);
  Monitor::Update_Level(S, 150);
  EXPECT_EQ(S.Delta, 49);
  Monitor::Update_Level(S, 150);
  EXPECT_EQ(S.Delta, 0);
}

// From zeroed counters, any in-window readings keep the counters ordered (counter i never
// above counter i - 1), within 0 to 99, and the level equal to the count of counters above 50.
TEST(Sampling_Counters, Invariants_Hold_Over_A_Long_Random_Night) {
  std::mt19937 Random(20240611);
  std::uniform_int_distribution<int> Value(3, 199);
  std::uniform_int_distribution<int> Small(-6, 6);
  Monitor_State S;
  S.Last_Reading = 255;
  Pc::Integer Reading = 120;
  for (int K = 0; K < 200000; ++K) {
    // Stretches of small changes and of wild ones, so every level is visited.
    if ((K / 3000) % 3 == 2) Reading = static_cast<Pc::Integer>(Value(Random));
    else Reading = static_cast<Pc::Integer>(std::clamp(Reading + Small(Random), 3, 199));
    Monitor::Update_Level(S, Reading);
    int Above = 0;
    for (std::size_t I = 1; I <= 50; ++I) {
      ASSERT_GE(S.Level_Counters[I], 0);
      ASSERT_LE(S.Level_Counters[I], 99);
      if (I > 1) {
        ASSERT_LE(S.Level_Counters[I], S.Level_Counters[I - 1]) << "at reading " << K;
      }
      if (S.Level_Counters[I] > 50) ++Above;
    }
    ASSERT_EQ(S.Level, Above) << "at reading " << K;
  }
}

// ---------------------------------------------------------------------------------------------
// Sample_Sensor on the simulated PC

const std::string Failure = "Could not append Out_File.";

// Sets counters 1 to Level to 52 and the rest to 0, so that a reading equal to the last one
// (no change) brings them to 51 and the level to Level.
void Prime_Level(Monitor_State& S, std::size_t Level) {
  for (std::size_t I = 1; I <= 100; ++I) S.Level_Counters[I] = I <= Level && I <= 50 ? 52 : 0;
}

std::string Status(std::string_view Marker, int Reading, int Level, unsigned Seconds,
                   const Pc::Clock_Time& T) {
  return std::string(Marker) + Format("%3d%3d%6u%3u:%2u:%2u.%2u", Reading, Level, Seconds, T.Hour,
                                      T.Minute, T.Second, T.Hundredths);
}

std::string Level_Line(int Reading, int Level, unsigned Seconds, const Pc::Clock_Time& T) {
  return Format("%3d%3d %6u%3u:%2u:%2u", Reading, Level, Seconds, T.Hour, T.Minute, T.Second);
}

struct Watch_Rig : Monitor_Rig {
  explicit Watch_Rig(std::string_view Script_Text = "") : Monitor_Rig(Script_Of(Script_Text), true) {
    Run.State.Mode = Monitor::Mode_Watch;
    Create_Log();
  }
  // One pass at the given level: the reading repeats the last one.
  void Pass_At_Level(std::size_t Level, Pc::Integer Reading = 120) {
    Run.State.Last_Reading = Reading;
    Prime_Level(Run.State, Level);
    Sensor.push_back(Reading);
    Monitor::Sample_Sensor(Run);
  }
  Pc::Clock_Time Now() { return Machine().Clock.Time_Of_Day(); }
  unsigned Seconds() { return Run.Ticks.Elapsed_Seconds(2); }
};

TEST(Sample_Sensor, Status_Line_Layout) {
  Watch_Rig Rig("start 23:15:07\n");
  Rig.Pc.Advance_To(Pc::Tick_Time_Ns(18 * 34));  // counter 2 at 34 seconds
  Rig.Pass_At_Level(5, 105);
  const Pc::Clock_Time T = Rig.Now();
  ASSERT_EQ(Rig.Seconds(), 34U);
  const auto Lines = Crlf_Lines(Rig.Take_Transcript());
  ASSERT_EQ(Lines.size(), 1U);
  EXPECT_EQ(Lines[0], Status("R ", 105, 5, 34, T));
  EXPECT_EQ(Lines[0].size(), 26U);
  EXPECT_EQ(Lines[0].substr(0, 14), "R 105  5    34");
  // The clock was read after the stick read: the status line shows that sample's time.
  EXPECT_EQ(Rig.Run.State.Time_Of_Day, T);
}

TEST(Sample_Sensor, Levels_515_In_Watch_Write_Two_Records) {
  Watch_Rig Rig("start 2:04:30\n");
  Rig.Pc.Advance_To(Pc::Tick_Time_Ns(18 * 34 + 5));
  Rig.Run.State.Last_Logged_Level = 9;

  Rig.Pass_At_Level(5);
  const std::string First = Level_Line(120, 5, Rig.Seconds(), Rig.Now());
  const std::string First_Status = Status("R ", 120, 5, Rig.Seconds(), Rig.Now());
  EXPECT_EQ(Rig.Run.State.Last_Logged_Level, 5);

  Rig.Pass_At_Level(1);
  EXPECT_EQ(Rig.Run.State.Level, 1);
  EXPECT_EQ(Rig.Run.State.Last_Logged_Level, 1);
  const std::string Second_Status = Status("  ", 120, 1, Rig.Seconds(), Rig.Now());

  Rig.Pc.Advance_By(3 * Second);
  Rig.Pass_At_Level(5);
  const std::string Third = Level_Line(120, 5, Rig.Seconds(), Rig.Now());
  const std::string Third_Status = Status("R ", 120, 5, Rig.Seconds(), Rig.Now());
  EXPECT_EQ(Rig.Run.State.Last_Logged_Level, 5);

  EXPECT_EQ(Rig.Log(), Crlf({First, Third}));
  EXPECT_EQ(Rig.Take_Transcript(), Crlf({First_Status, Second_Status, Third_Status}));
  EXPECT_EQ(First.size(), 22U);
  EXPECT_EQ(First_Status.size(), 26U);
}

TEST(Sample_Sensor, No_Record_Without_A_Change_Or_Below_Level_2) {
  Watch_Rig Rig;
  Rig.Pass_At_Level(0);  // 0 against 0: no change
  Rig.Pass_At_Level(1);  // a change, but level 1 is not logged
  Rig.Pass_At_Level(2);  // logged
  Rig.Pass_At_Level(2);  // no change
  Rig.Pass_At_Level(0);  // a change to 0: remembered, not logged
  EXPECT_EQ(Rig.Run.State.Last_Logged_Level, 0);
  const auto Log_Lines = Crlf_Lines(Rig.Log());
  ASSERT_EQ(Log_Lines.size(), 1U);
  EXPECT_EQ(Log_Lines[0].substr(0, 6), "120  2");
  const auto Lines = Crlf_Lines(Rig.Take_Transcript());
  ASSERT_EQ(Lines.size(), 5U);
  for (std::size_t K = 0; K < Lines.size(); ++K) {
    EXPECT_EQ(Lines[K].size(), 26U);
    EXPECT_EQ(Lines[K].substr(0, 2), K == 2 ? "R " : "  ") << "pass " << K;
  }
}

TEST(Sample_Sensor, A_Change_Outside_Watch_Is_Written_On_The_First_Pass_Back_In_Watch) {
  Watch_Rig Rig;
  Rig.Run.State.Mode = Monitor::Mode_Manual;
  Rig.Pass_At_Level(5);
  Rig.Pass_At_Level(7);
  EXPECT_EQ(Rig.Run.State.Last_Logged_Level, 0);
  EXPECT_EQ(Rig.Log(), "");
  for (const auto Other : {Monitor::Mode_Flash, Monitor::Mode_Alarm}) {
    Rig.Run.State.Mode = Other;
    Rig.Pass_At_Level(7);
  }
  EXPECT_EQ(Rig.Log(), "");
  for (const auto& Line : Crlf_Lines(Rig.Take_Transcript())) EXPECT_EQ(Line.substr(0, 2), "  ");

  Rig.Run.State.Mode = Monitor::Mode_Watch;
  Rig.Pass_At_Level(7);
  EXPECT_EQ(Rig.Run.State.Last_Logged_Level, 7);
  EXPECT_EQ(Rig.Log(), Crlf({Level_Line(120, 7, Rig.Seconds(), Rig.Now())}));
  EXPECT_EQ(Rig.Take_Transcript().substr(0, 2), "R ");
}

struct Window_Case {
  Pc::Integer Value;
  bool In_Window;
  const char* Line;  // the out-of-window line
};

void PrintTo(const Window_Case& Case, std::ostream* Out) { *Out << "sensor " << Case.Value; }

class Window : public testing::TestWithParam<Window_Case> {};

TEST_P(Window, Only_Values_From_3_To_199_Are_Readings) {
  const auto& Case = GetParam();
  Watch_Rig Rig;
  Monitor_State& S = Rig.Run.State;
  S.Last_Reading = 100;
  S.Reading = 100;
  S.Delta = 4;
  S.Level = 7;
  S.Last_Logged_Level = 3;
  for (std::size_t I = 1; I <= 50; ++I) S.Level_Counters[I] = static_cast<Pc::Integer>(I <= 7 ? 60 : 20);
  S.Time_Of_Day = {1, 2, 3, 4};
  const Monitor_State Before = S;

  Rig.Sensor.push_back(Case.Value);
  Monitor::Sample_Sensor(Rig.Run);
  const std::string Out = Rig.Take_Transcript();
  if (Case.In_Window) {
    EXPECT_EQ(S.Reading, Case.Value);
    EXPECT_EQ(S.Last_Reading, Case.Value);
    EXPECT_EQ(S.Delta, std::abs(Case.Value - 100));
    EXPECT_NE(S.Time_Of_Day, Before.Time_Of_Day);
    ASSERT_EQ(Crlf_Lines(Out).size(), 1U);
    EXPECT_EQ(Crlf_Lines(Out)[0].size(), 26U);
  } else {
    EXPECT_EQ(Out, std::string(Case.Line) + "\r\n");
    // Nothing of the level state moves.
    EXPECT_EQ(S.Reading, Before.Reading);
    EXPECT_EQ(S.Last_Reading, Before.Last_Reading);
    EXPECT_EQ(S.Delta, Before.Delta);
    EXPECT_EQ(S.Level, Before.Level);
    EXPECT_EQ(S.Last_Logged_Level, Before.Last_Logged_Level);
    EXPECT_EQ(S.Level_Counters, Before.Level_Counters);
    EXPECT_EQ(S.Time_Of_Day, Before.Time_Of_Day);
    EXPECT_EQ(Rig.Log(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sample_Sensor, Window,
    testing::Values(
        Window_Case{2, false, "Reading =   2 Goggles not connected or to far from your eye?"},
        Window_Case{3, true, ""}, Window_Case{199, true, ""},
        Window_Case{200, false, "Reading = 200 Goggles not connected or to far from your eye?"},
        Window_Case{0, false, "Reading =   0 Goggles not connected or to far from your eye?"},
        Window_Case{-5, false, "Reading =  -5 Goggles not connected or to far from your eye?"},
        Window_Case{-1, false, "Reading =  -1 Goggles not connected or to far from your eye?"},
        Window_Case{-999, false, "Reading =-999 Goggles not connected or to far from your eye?"},
        Window_Case{-32768, false, "Reading =-32768 Goggles not connected or to far from your eye?"},
        Window_Case{32767, false, "Reading =32767 Goggles not connected or to far from your eye?"}),
    [](const auto& Info) {
      const int V = Info.param.Value;
      return (V < 0 ? "Minus" + std::to_string(-V) : std::to_string(V));
    });

TEST(Sample_Sensor, The_Next_Reading_Is_Measured_Against_The_Last_In_Window_One) {
  Watch_Rig Rig;
  Rig.Run.State.Last_Reading = 100;
  for (const Pc::Integer V : std::initializer_list<Pc::Integer>{0, 250, -3, 2}) Rig.Sensor.push_back(V);
  Rig.Sensor.push_back(110);
  for (int K = 0; K < 5; ++K) Monitor::Sample_Sensor(Rig.Run);
  EXPECT_EQ(Rig.Run.State.Delta, 10);
  EXPECT_EQ(Rig.Run.State.Level_Counters[10], 3);
  EXPECT_EQ(Rig.Run.State.Level_Counters[11], 0);
}

TEST(Sample_Sensor, Button_Record_Comes_Before_The_Line_Of_Its_Pass_With_The_Last_Clock_Read) {
  Watch_Rig Rig("start 23:15:07\nat 120 button 0.3\n");
  Monitor_State& S = Rig.Run.State;
  S.Detection_Count = 2;
  S.Event_Queued = true;

  Rig.Sensor.push_back(150);  // in the window: the clock is read, 23:15:07.01
  Monitor::Sample_Sensor(Rig.Run);
  Rig.Sensor.push_back(0);  // out of the window: the clock is not read
  Monitor::Sample_Sensor(Rig.Run);
  Rig.Pc.Advance_To(120 * Second);
  Rig.Take_Transcript();

  Rig.Sensor.push_back(0);
  Monitor::Sample_Sensor(Rig.Run);
  EXPECT_EQ(Rig.Take_Transcript(),
            Crlf({"# 0 23:15: 7 Button Pressed",
                  "Reading =   0 Goggles not connected or to far from your eye?"}));
  EXPECT_EQ(Rig.Log(), "# 0 23:15: 7 Button Pressed\r\n");
  EXPECT_TRUE(S.Button_Flag);
  EXPECT_EQ(S.Detection_Count, 0);
  EXPECT_FALSE(S.Event_Queued);
  // Held until 120.3 s, then 500 ms more, then the next sample.
  EXPECT_GE(Rig.Pc.Now_Ns(), 120'800 * Ms);
  EXPECT_LE(Rig.Pc.Now_Ns(), 120'820 * Ms);

  Rig.Sensor.push_back(0);
  Monitor::Sample_Sensor(Rig.Run);
  EXPECT_FALSE(S.Button_Flag);
}

TEST(Sample_Sensor, Button_Record_Carries_The_Mode_Before_The_Press_Then_The_Status_Line) {
  Watch_Rig Rig("start 6:00:00\nat 0 button 0.05\n");
  Rig.Run.State.Mode = Monitor::Mode_Manual;
  Rig.Run.State.Time_Of_Day = {5, 59, 58, 40};
  Rig.Sensor.push_back(120);
  Monitor::Sample_Sensor(Rig.Run);
  const auto Lines = Crlf_Lines(Rig.Take_Transcript());
  ASSERT_EQ(Lines.size(), 2U);
  EXPECT_EQ(Lines[0], "# 3  5:59:58 Button Pressed");
  EXPECT_EQ(Lines[1].size(), 26U);
  EXPECT_EQ(Lines[1].substr(0, 8), "  120  0");
  EXPECT_TRUE(Rig.Run.State.Button_Flag);
  EXPECT_EQ(Rig.Run.State.Mode, Monitor::Mode_Manual);  // the loop, not sampling, changes it
}

TEST(Sample_Sensor, A_Failed_Button_Append_Shows_The_Copy_First_And_The_Press_Stands) {
  Watch_Rig Rig("start 6:00:00\nat 0 button 0.05\n");
  std::filesystem::remove(Rig.Log_Path());
  Rig.Run.State.Event_Queued = true;
  Rig.Run.State.Time_Of_Day = {6, 0, 0, 0};
  Rig.Sensor.push_back(0);
  Monitor::Sample_Sensor(Rig.Run);
  EXPECT_EQ(Rig.Take_Transcript(),
            Crlf({"# 0  6: 0: 0 Button Pressed", Failure,
                  "Reading =   0 Goggles not connected or to far from your eye?"}));
  EXPECT_TRUE(Rig.Run.State.Button_Flag);
  EXPECT_FALSE(Rig.Run.State.Event_Queued);
}

TEST(Sample_Sensor, A_Failed_Level_Append_Shows_The_Message_Before_The_Status_Line) {
  Watch_Rig Rig;
  std::filesystem::remove(Rig.Log_Path());
  Rig.Pass_At_Level(6);
  const std::string Expected_Status = Status("R ", 120, 6, Rig.Seconds(), Rig.Now());
  EXPECT_EQ(Rig.Take_Transcript(), Crlf({Failure, Expected_Status}));
  EXPECT_EQ(Rig.Run.State.Last_Logged_Level, 6);
  // The level is taken as logged: the next pass at 6 tries no record.
  Rig.Pass_At_Level(6);
  const auto Lines = Crlf_Lines(Rig.Take_Transcript());
  ASSERT_EQ(Lines.size(), 1U);
  EXPECT_EQ(Lines[0].substr(0, 2), "  ");
  EXPECT_FALSE(std::filesystem::exists(Rig.Log_Path()));
}

TEST(Sample_Sensor, A_Held_Button_Holds_The_Call_Until_Release_And_500_Ms) {
  Watch_Rig Rig("at 1 button 2.5\n");
  Rig.Pc.Advance_To(1 * Second);
  Rig.Sensor.push_back(120);
  Monitor::Sample_Sensor(Rig.Run);
  EXPECT_EQ(Rig.Stick_Reads, 1U);
  EXPECT_GE(Rig.Pc.Now_Ns(), 4 * Second);
  EXPECT_LE(Rig.Pc.Now_Ns(), 4 * Second + 20 * Ms);
  // Counter 2 kept counting while the button was held.
  EXPECT_EQ(Rig.Run.Ticks.Read_Ticks(2), Rig.Pc.Ticks_Delivered());
}

// A button still held when the end request comes was never released: the wait ends, but there
// is no press: no record, no flag, the state as it was. The pass goes on with its reading.
TEST(Sample_Sensor, A_Button_Still_Held_At_The_End_Request_Is_No_Press) {
  Watch_Rig Rig("start 23:00:00\nat 1 button 3600\nend 10\n");
  Monitor_State& S = Rig.Run.State;
  S.Detection_Count = 2;
  S.Event_Queued = true;
  Rig.Pc.Advance_To(1 * Second);
  Rig.Take_Transcript();
  Rig.Sensor.push_back(0);
  Monitor::Sample_Sensor(Rig.Run);
  EXPECT_EQ(Rig.Take_Transcript(),
            Crlf({"Reading =   0 Goggles not connected or to far from your eye?"}));
  EXPECT_EQ(Rig.Log(), "");
  EXPECT_FALSE(S.Button_Flag);
  EXPECT_EQ(S.Detection_Count, 2);
  EXPECT_TRUE(S.Event_Queued);
  EXPECT_EQ(Rig.Stick_Reads, 1U);
  // The wait ended at the request, the button still down.
  EXPECT_GE(Rig.Pc.Now_Ns(), 10 * Second);
  EXPECT_LE(Rig.Pc.Now_Ns(), 10 * Second + 20 * Ms);
}

// The whole program: the first press takes the monitor to Mode_Watch; the button then sticks
// down until after the end request. The log holds the one finished press and the close record.
TEST(Sample_Sensor, A_Stuck_Button_At_The_End_Of_The_Night_Leaves_Only_The_Close_Record) {
  Sim_Rig Rig(Script_Of("at 0 key a\nat 0 key b\nat 5 button 0.5\nat 60 button 3600\nend 120\n"));
  EXPECT_EQ(Monitor::Somnilumina_Main(Rig.Machine()), 0);
  EXPECT_EQ(Rig.Log(), "# 3 22: 0: 0 Button Pressed\r\n# 0 22: 2: 0 File Closed\r\n");
  const std::string Transcript = Rig.Take_Transcript();
  EXPECT_TRUE(Transcript.ends_with("File Closed\r\n"));
  std::size_t Presses = 0;
  for (auto At = Transcript.find("Button Pressed"); At != std::string::npos;
       At = Transcript.find("Button Pressed", At + 1))
    ++Presses;
  EXPECT_EQ(Presses, 1U);
}

// A release that came before the end request finished the press: it stands, and is logged.
TEST(Sample_Sensor, A_Button_Released_Before_The_End_Request_Is_A_Press) {
  Watch_Rig Rig("start 23:00:00\nat 1 button 2\nend 3.2\n");
  Rig.Pc.Advance_To(1 * Second);
  Rig.Run.State.Time_Of_Day = {23, 0, 1, 0};
  Rig.Take_Transcript();
  Rig.Sensor.push_back(0);
  Monitor::Sample_Sensor(Rig.Run);
  EXPECT_EQ(Rig.Log(), "# 0 23: 0: 1 Button Pressed\r\n");
  EXPECT_TRUE(Rig.Run.State.Button_Flag);
  // Released at 3 s; the 500 ms after it end at the request at the latest, then one sample.
  EXPECT_GE(Rig.Pc.Now_Ns(), 3'200 * Ms);
  EXPECT_LE(Rig.Pc.Now_Ns(), 3'520 * Ms);
}

}  // namespace
}  // namespace Monitor_Test

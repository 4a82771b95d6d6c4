// The level trace drawn from the log alone, held against the truth: the sim's transcript shows
// the level of every pass in its status line.
#include "nightlog/picture/level_trace.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "nightlog/log/log_records.hpp"

namespace Nightlog {
namespace {

std::string Read(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Out;
  Out << In.rdbuf();
  return Out.str();
}

struct Pass {
  double At = 0;  // on the night's line of time
  int Level = 0;
};

// The status lines of a transcript: marker, reading, level, counter 2, then "hh:mm:ss.cc".
std::vector<Pass> Passes_Of(const std::string& Transcript, long Night_Start) {
  std::vector<Pass> Out;
  std::istringstream In(Transcript);
  std::string Line;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.size() != 26 || Line[17] != ':' || Line[20] != ':' || Line[23] != '.') continue;
    int Reading = 0, Level = 0, Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
    unsigned long Seconds = 0;
    if (std::sscanf(Line.c_str() + 2, "%3d%3d%6lu%3d:%2d:%2d.%2d", &Reading, &Level, &Seconds, &Hour,
                    &Minute, &Second, &Hundredths) != 7)
      continue;
    double At = Hour * 3600.0 + Minute * 60.0 + Second + Hundredths / 100.0;
    if (At < static_cast<double>(Night_Start) - 12 * 3600.0) At += 24 * 3600.0;
    Out.push_back({At, Level});
  }
  return Out;
}

struct Agreement {
  long Watched = 0;  // passes where the monitor watched, by the trace
  long Claimed = 0;  // of them, where the trace says the level (or the floor)
  long Wrong = 0;
  std::string First_Wrong;
};

// Every pass is checked against what its stretch says.
Agreement Compare(const std::vector<Level_Stretch>& Trace, const std::vector<Pass>& Passes) {
  Agreement A;
  std::size_t S = 0;
  for (const Pass& P : Passes) {
    while (S < Trace.size() && static_cast<double>(Trace[S].Until) <= P.At) ++S;
    if (S == Trace.size()) break;
    const Level_Stretch& T = Trace[S];
    if (P.At < static_cast<double>(T.From) || T.What == Level_Knowledge::Not_Watching) continue;
    ++A.Watched;
    bool Right = true;
    switch (T.What) {
      case Level_Knowledge::Known: Right = P.Level == T.Level; ++A.Claimed; break;
      case Level_Knowledge::Floor: Right = P.Level <= Level_Floor; ++A.Claimed; break;
      case Level_Knowledge::Unknown: Right = T.Level < 0 || P.Level <= T.Level; break;
      case Level_Knowledge::Not_Watching: break;
    }
    if (!Right && A.Wrong++ == 0)
      A.First_Wrong = "level " + std::to_string(P.Level) + " at " + Clock_Text(static_cast<long>(P.At)) +
                      " in a stretch " + Clock_Text(T.From) + "-" + Clock_Text(T.Until) +
                      " of kind " + std::to_string(static_cast<int>(T.What)) + " level " +
                      std::to_string(T.Level);
  }
  return A;
}

struct Scenario_Night {
  const char* Name;
  // The least share of the watched passes where the trace says the level (or the floor). A
  // night whose detections can never come (an interval of an hour) tells nothing of a level
  // held: there only the agreement is checked.
  double Least_Claimed = 0.6;
};
void PrintTo(const Scenario_Night& Night, std::ostream* Out) { *Out << Night.Name; }

class Level_Trace_Against_Transcript : public testing::TestWithParam<Scenario_Night> {};

TEST_P(Level_Trace_Against_Transcript, Agrees_Wherever_It_Claims_To_Know) {
  const std::string Name = GetParam().Name;
  const double Least = GetParam().Least_Claimed;
  const auto Dir = std::filesystem::path(SOMNI_TEST_WORK_DIR) / ("level_trace_" + Name);
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  const std::string Command = std::string("'") + SOMNI_SIM_PROGRAM + "' --script '" +
                              SOMNI_SCENARIO_DIR + "/scripts/" + Name + ".script' --log-dir '" +
                              Dir.string() + "' > '" + (Dir / "transcript.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
  const std::vector<Night> Nights = Split_Nights(Read_Log(Read(Dir / "somni.out")));
  ASSERT_EQ(Nights.size(), 1U);
  const Night& N = Nights.front();
  const std::vector<Level_Stretch> Trace = Level_Trace_Of(N);
  ASSERT_FALSE(Trace.empty());
  EXPECT_EQ(Trace.front().From, N.Start());
  for (std::size_t I = 1; I < Trace.size(); ++I) {
    EXPECT_EQ(Trace[I].From, Trace[I - 1].Until) << I;
    EXPECT_LT(Trace[I].From, Trace[I].Until) << I;
  }
  const std::vector<Pass> Passes = Passes_Of(Read(Dir / "transcript.txt"), N.Start());
  const Agreement A = Compare(Trace, Passes);
  EXPECT_GT(A.Watched, 1000);
  EXPECT_EQ(A.Wrong, 0) << A.First_Wrong;
  // Most of what was watched is known.
  EXPECT_GE(static_cast<double>(A.Claimed), Least * static_cast<double>(A.Watched))
      << A.Claimed << " of " << A.Watched;
  // The report keeps the level records apart from the others: the same truth holds.
  std::vector<Level_Stretch> Apart;
  Night_Splitter Splitter([&](Night& Read_Night) { Apart = Level_Trace_Of(Read_Night); }, true);
  ASSERT_TRUE(Scan_Log_File((Dir / "somni.out").string(), Splitter).Ok());
  Splitter.Finish();
  const Agreement B = Compare(Apart, Passes);
  EXPECT_EQ(B.Wrong, 0) << B.First_Wrong;
  EXPECT_GE(static_cast<double>(B.Claimed), Least * static_cast<double>(B.Watched));
}

INSTANTIATE_TEST_SUITE_P(Scenario_Nights, Level_Trace_Against_Transcript,
                         testing::Values(Scenario_Night{"rem_cycle"}, Scenario_Night{"whole_night"},
                                         Scenario_Night{"answer_alarm"}, Scenario_Night{"button_flash"},
                                         Scenario_Night{"level_held_31_passes"},
                                         Scenario_Night{"f3_restarts_counter"},
                                         Scenario_Night{"answer_beeps"}, Scenario_Night{"answer_in_beep"},
                                         Scenario_Night{"alarm_count_one"},
                                         Scenario_Night{"negative_led_delay"},
                                         Scenario_Night{"min_interval_3640", 0},
                                         Scenario_Night{"counter_wrap"}, Scenario_Night{"button_queued"},
                                         Scenario_Night{"disk_full", 0}, Scenario_Night{"log_removed", 0}));

}  // namespace
}  // namespace Nightlog

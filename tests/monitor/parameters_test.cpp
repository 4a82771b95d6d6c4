// Parameter entry on the simulated PC with typed lines: the list, the seven prompts, the fit
// test, the answer reader's rules, the limits record and counter 2.
#include <gtest/gtest.h>

#include "monitor/context.hpp"
#include "tests/monitor/test_support.hpp"

namespace Monitor_Test {
namespace {

using Monitor::Settings;

const std::string Prompts =
    "REM threshold? Flash Duration? Time between REM detection & LED activations? "
    "Minimum time between REM detections? Number of REM detections before turning on alarm? "
    "Alarm Frequency? Flash Delay? ";

const std::string Default_List = Crlf({"REM threshold =  3",
                                       "Flash Duration = 180",
                                       "Time between REM detection & LED activations =  30",
                                       "Minimum time between REM detections = 300",
                                       "Number of REM detections before turning on alarm =  3",
                                       "Alarm Frequency =  400",
                                       "Flash Delay =  200"});

const std::string Signed_Hint = "Please enter a whole number from -32768 to 32767.\r\n";
const std::string Unsigned_Hint = "Please enter a whole number from 0 to 65535.\r\n";

const std::vector<std::string> Default_Answers = {"3", "180", "30", "300", "3", "400", "200"};

std::vector<std::string> Then(std::vector<std::string> First, const std::vector<std::string>& More) {
  First.insert(First.end(), More.begin(), More.end());
  return First;
}

struct Values {
  int Rem_Threshold, Flash_Duration, Led_Delay, Min_Rem_Interval, Alarm_Count;
  unsigned Alarm_Frequency, Flash_Delay;
};

Values Values_Of(const Settings& S) {
  return {S.Rem_Threshold, S.Flash_Duration, S.Led_Delay, S.Min_Rem_Interval, S.Alarm_Count,
          S.Alarm_Frequency, S.Flash_Delay};
}

void Expect_Values(const Settings& S, const Values& V) {
  const Values Got = Values_Of(S);
  EXPECT_EQ(Got.Rem_Threshold, V.Rem_Threshold);
  EXPECT_EQ(Got.Flash_Duration, V.Flash_Duration);
  EXPECT_EQ(Got.Led_Delay, V.Led_Delay);
  EXPECT_EQ(Got.Min_Rem_Interval, V.Min_Rem_Interval);
  EXPECT_EQ(Got.Alarm_Count, V.Alarm_Count);
  EXPECT_EQ(Got.Alarm_Frequency, V.Alarm_Frequency);
  EXPECT_EQ(Got.Flash_Delay, V.Flash_Delay);
}

// The limits record as the log shows it, built with printf's widths.
std::string Limits_Text(const Pc::Clock_Time& T, const Values& V) {
  return Crlf({Format("#   %2u:%2u:%2u New Limits Are:", T.Hour, T.Minute, T.Second),
               Format("#   REM threshold = %2d", V.Rem_Threshold),
               Format("#   Flash Duration = %3d", V.Flash_Duration),
               Format("#   Time between REM detection & LED activations = %3d", V.Led_Delay),
               Format("#   Minimum time between REM detections = %3d", V.Min_Rem_Interval),
               Format("#   Number of REM detections before turning on alarm = %2d", V.Alarm_Count),
               Format("#   Alarm Frequency = %4u", V.Alarm_Frequency),
               Format("#   Flash Delay = %4u", V.Flash_Delay)});
}

// The answers arrive one a second from t = 10 s; the entry starts at t = 5 s.
struct Entry_Rig : Monitor_Rig {
  explicit Entry_Rig(const std::vector<std::string>& Answers, bool With_Log = true)
      : Monitor_Rig(Script_With(Answers)) {
    if (With_Log) Create_Log();
    Pc.Advance_To(5 * Second);
    Last_Answer_Ns = (10 + Answers.size() - 1) * Second;
  }
  static Sim::Script Script_With(const std::vector<std::string>& Answers) {
    Sim::Script Script = Script_Of("start 23:59:30\n");
    for (std::size_t K = 0; K < Answers.size(); ++K) Add_Line(Script, (10 + K) * Second, Answers[K]);
    return Script;
  }
  Monitor::Entry_Result Enter() { return Monitor::Enter_Parameters(Run); }
  std::uint64_t Last_Answer_Ns = 0;
};

struct Entry_Case {
  const char* Name;
  std::vector<std::string> Answers;
  int Rounds;  // how often the seven prompts are shown
  Values Final;
};

void PrintTo(const Entry_Case& Case, std::ostream* Out) { *Out << Case.Name; }

const std::vector<Entry_Case>& Entry_Cases() {
  static const std::vector<Entry_Case> Cases = {
      {"DefaultsAcceptedAtOnce", Default_Answers, 1, {3, 180, 30, 300, 3, 400, 200}},
      // 200 + 100 = 300 is not less than 300.
      {"SumEqualToTheMinimumIsAskedAgain",
       Then({"3", "200", "100", "300", "3", "400", "200"}, {"4", "180", "30", "300", "3", "400", "200"}),
       2, {4, 180, 30, 300, 3, 400, 200}},
      {"SumJustBelowTheMinimumFits", {"3", "199", "100", "300", "3", "400", "200"}, 1,
       {3, 199, 100, 300, 3, 400, 200}},
      // 60000 would be -5536 in 16 bits, which is below 300.
      {"WideSumDoesNotWrap",
       Then({"3", "30000", "30000", "300", "3", "400", "200"}, Default_Answers), 2,
       {3, 180, 30, 300, 3, 400, 200}},
      // -32769 would be 32767 in 16 bits, which is not below -32768.
      {"WideNegativeSumFits", {"-5", "-32768", "-1", "-32768", "-2", "0", "65535"}, 1,
       {-5, -32768, -1, -32768, -2, 0, 65535}},
      {"FirstNumberOfTheLineOnly", {"12 15", "180", "30", "300", "3", "400", "200"}, 1,
       {12, 180, 30, 300, 3, 400, 200}},
      {"EmptyAndBlankLinesArePassedOver",
       {"", "", "   ", "\t", "7", "", "181", "30", "300", "3", "400", "200"}, 1,
       {7, 181, 30, 300, 3, 400, 200}},
      {"BlanksBeforeTheNumberAndASign", {"   +8", "\t180\tseconds", " -0", "300 ", "3", "400", "200"},
       1, {8, 180, 0, 300, 3, 400, 200}},
      {"UnsignedAbove32767", {"3", "180", "30", "300", "3", "65535", "40000"}, 1,
       {3, 180, 30, 300, 3, 65535, 40000}},
  };
  return Cases;
}

class Entry : public testing::TestWithParam<Entry_Case> {};

TEST_P(Entry, Transcript_Settings_Record_And_Counter_2) {
  const auto& Case = GetParam();
  Entry_Rig Rig(Case.Answers);
  ASSERT_GT(Rig.Run.Ticks.Read_Ticks(2), 0);

  EXPECT_EQ(Rig.Enter(), Monitor::Entry_Result::Done);

  std::string Expected = Default_List;
  for (int K = 0; K < Case.Rounds; ++K) Expected += Prompts;
  Expected += "Limits Updated\r\n";
  EXPECT_EQ(Rig.Take_Transcript(), Expected);
  Expect_Values(Rig.Run.Values, Case.Final);
  // The clock is read once the last answer is in; every line was read, none is left over.
  EXPECT_EQ(Rig.Pc.Now_Ns(), Rig.Last_Answer_Ns);
  EXPECT_EQ(Rig.Machine().Console.Test_Key(), Pc::Key_Test::None);
  EXPECT_EQ(Rig.Log(), Limits_Text(Rig.Run.State.Time_Of_Day, Case.Final));
  EXPECT_EQ(Rig.Run.State.Time_Of_Day.Second, static_cast<Pc::Word>((30 + 9 + Case.Answers.size()) % 60));
  // Counter 2 restarts; counter 1 is left alone.
  EXPECT_EQ(Rig.Run.Ticks.Read_Ticks(2), 0);
  EXPECT_EQ(Rig.Run.Ticks.Read_Ticks(1), Rig.Pc.Ticks_Delivered());
}

INSTANTIATE_TEST_SUITE_P(Parameter_Entry, Entry, testing::ValuesIn(Entry_Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Parameter_Entry, The_List_Shows_Negative_And_Wide_Values_Whole) {
  Entry_Rig Rig(Default_Answers);
  Settings& V = Rig.Run.Values;
  V.Rem_Threshold = -5;
  V.Flash_Duration = 1000;
  V.Led_Delay = -32768;
  V.Min_Rem_Interval = 32767;
  V.Alarm_Count = 100;
  V.Alarm_Frequency = 65535;
  V.Flash_Delay = 65535;
  EXPECT_EQ(Rig.Enter(), Monitor::Entry_Result::Done);
  EXPECT_EQ(Rig.Take_Transcript(),
            Crlf({"REM threshold = -5",
                  "Flash Duration = 1000",
                  "Time between REM detection & LED activations = -32768",
                  "Minimum time between REM detections = 32767",
                  "Number of REM detections before turning on alarm = 100",
                  "Alarm Frequency = 65535",
                  "Flash Delay = 65535"}) +
                Prompts + "Limits Updated\r\n");
}

TEST(Parameter_Entry, A_Non_Number_Or_An_Out_Of_Range_Answer_Is_Asked_Again_With_A_Hint) {
  Entry_Rig Rig({"abc", "40000", "-32769", "5", "12abc", "180", "30", "300", "3", "-1", "65536",
                 "1e3", "400", "200"});
  EXPECT_EQ(Rig.Enter(), Monitor::Entry_Result::Done);
  const std::string Rem = "REM threshold? ";
  const std::string Flash = "Flash Duration? ";
  const std::string Alarm = "Alarm Frequency? ";
  EXPECT_EQ(Rig.Take_Transcript(),
            Default_List + Rem + Signed_Hint + Rem + Signed_Hint + Rem + Signed_Hint + Rem + Flash +
                Signed_Hint + Flash +
                "Time between REM detection & LED activations? "
                "Minimum time between REM detections? "
                "Number of REM detections before turning on alarm? " +
                Alarm + Unsigned_Hint + Alarm + Unsigned_Hint + Alarm + Unsigned_Hint + Alarm +
                "Flash Delay? Limits Updated\r\n");
  Expect_Values(Rig.Run.Values, {5, 180, 30, 300, 3, 400, 200});
}

TEST(Parameter_Entry, A_Failed_Limits_Append_Replaces_Limits_Updated_And_Counter_2_Still_Restarts) {
  Entry_Rig Rig({"4", "100", "50", "200", "2", "800", "100"}, false);
  EXPECT_EQ(Rig.Enter(), Monitor::Entry_Result::Done);
  EXPECT_EQ(Rig.Take_Transcript(), Default_List + Prompts + "Could not append Out_File.\r\n");
  Expect_Values(Rig.Run.Values, {4, 100, 50, 200, 2, 800, 100});
  EXPECT_EQ(Rig.Run.Ticks.Read_Ticks(2), 0);
  EXPECT_FALSE(std::filesystem::exists(Rig.Log_Path()));
}

TEST(Parameter_Entry, End_Of_Input_Stops_At_Once_Without_The_Limits_Record) {
  Entry_Rig Rig({"4", "190"});
  EXPECT_EQ(Rig.Enter(), Monitor::Entry_Result::Input_Ended);
  EXPECT_EQ(Rig.Take_Transcript(), Default_List +
                                       "REM threshold? Flash Duration? "
                                       "Time between REM detection & LED activations? \r\n");
  EXPECT_EQ(Rig.Log(), "");
  // Each answer went into its setting when it was read.
  Expect_Values(Rig.Run.Values, {4, 190, 30, 300, 3, 400, 200});
}

TEST(Parameter_Entry, Answers_Of_A_Rejected_Round_Stand_Until_Replaced) {
  Entry_Rig Rig({"3", "200", "100", "300", "5", "401", "201", "9"});
  EXPECT_EQ(Rig.Enter(), Monitor::Entry_Result::Input_Ended);
  Expect_Values(Rig.Run.Values, {9, 200, 100, 300, 5, 401, 201});
  EXPECT_EQ(Rig.Log(), "");
}

}  // namespace
}  // namespace Monitor_Test

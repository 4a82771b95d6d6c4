// Start-up on the simulated PC: the two screens and the log check, byte for byte, with the log
// in a real directory; keys at the screens consumed whole; counter 2 restarted for the monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "monitor/context.hpp"
#include "tests/monitor/test_support.hpp"

namespace Monitor_Test {
namespace {

namespace fs = std::filesystem;

std::string Intro_Screen() {
  return "\f" + Crlf({std::string(24, ' ') + "Somnilumina",
                     std::string(28, ' ') + "V1.0",
                     std::string(26, ' ') + "10/01/95",
                     "",
                     "",
                     "A log file will be created in whatever sub-directory that you",
                     "launched this program from. (I suggest you change to a ram drive",
                     "so that your hard drive isnt being written to all night long)",
                     "",
                     "The display will show the current reading from the sensor, a",
                     "calculated \"level\", and the current time. The log file will show",
                     "entries only when the value of \"level\" changes (to save on file",
                     "size)",
                     "",
                     "<Press Any Key to Continue>"});
}

// With the defaults: 3 in two columns, 30 in three, 180, 300, 3 in two, 400 and 200 in four.
std::string Help_Screen() {
  return "\f" + Crlf({"Function Keys:",
                     "F1 = Exit",
                     "F2 = Clear Screen",
                     "F3 = Change Parameters",
                     "F4 = Purge Output File",
                     "",
                     "Goggle Button will turn on LEDs when their off and",
                     "and turn the LEDs and the alarm off when their on.",
                     "",
                     "",
                     "The current parameter settings are:",
                     "",
                     "REM threshold (level to indicate REM detection) =  3",
                     "Time between REM detection & LED activations =  30",
                     "Flash Duration = 180",
                     "Minimum time between REM detections = 300",
                     "Number of REM detections before turning on alarm =  3",
                     "Alarm Frequency =  400",
                     "Flash Delay =  200",
                     "",
                     "<Press Any Key to Start Somnilumina>"});
}

const std::string No_Goggles = "Reading =   0 Goggles not connected or to far from your eye?";
// The first pass at t = 0 with the sensor at 0, F1 waiting: one out-of-window line, the LEDs
// flash once (400 ms), then the close record at 22:00:00.
const std::string One_Pass = Crlf({No_Goggles, "File Closed"});
const std::string Close_Record = "# 0 22: 0: 0 File Closed\r\n";

const std::string Appending = "Appending to existing Out_File";
const std::string Creating = "Out_File does not exist, Creating...";
const std::string Unable = "Unable to Create Out_File.";

struct Log_Check_Case {
  const char* Name;
  std::function<void(Sim_Rig&)> Prepare;
  std::vector<std::string> Messages;
  bool Monitor_Runs;
  std::string Where;     // the file that holds the log afterwards, relative to the directory
  std::string Log_After;  // its contents
};

void PrintTo(const Log_Check_Case& Case, std::ostream* Out) { *Out << Case.Name; }

const std::vector<Log_Check_Case>& Log_Check_Cases() {
  static const std::vector<Log_Check_Case> Cases = {
      {"MissingLogIsCreatedEmpty", [](Sim_Rig&) {}, {Creating}, true, "somni.out", Close_Record},
      {"ExistingLogKeepsItsContents",
       [](Sim_Rig& Rig) { Rig.Create_Log("# 0 21:30: 0 File Closed\r\n"); }, {Appending}, true,
       "somni.out", "# 0 21:30: 0 File Closed\r\n" + Close_Record},
      {"ExistingLogIsCutAtItsEndOfFileMark",
       [](Sim_Rig& Rig) { Rig.Create_Log("# 0 21:30: 0 File Closed\r\n\x1A\x1A junk"); },
       {Appending}, true, "somni.out", "# 0 21:30: 0 File Closed\r\n" + Close_Record},
      {"NotAppendableButCreatableEndsUpEmpty",
       [](Sim_Rig& Rig) {
         fs::create_directory(Rig.Dir / "store");
         fs::create_symlink(Rig.Dir / "store" / "night.log", Rig.Log_Path());
       },
       {Creating}, true, "store/night.log", Close_Record},
      {"DirectoryInPlaceOfTheLog", [](Sim_Rig& Rig) { fs::create_directory(Rig.Log_Path()); },
       {Creating, Unable}, false, "", ""},
      {"LinkIntoAMissingDirectory",
       [](Sim_Rig& Rig) { fs::create_symlink(Rig.Dir / "gone" / "somni.out", Rig.Log_Path()); },
       {Creating, Unable}, false, "", ""},
  };
  return Cases;
}

class Log_Check : public testing::TestWithParam<Log_Check_Case> {};

TEST_P(Log_Check, Transcript_And_Log_Byte_For_Byte) {
  const auto& Case = GetParam();
  Sim_Rig Rig(Script_Of("at 0 key a\nat 0 key b\nat 0 key F1\n"));
  Case.Prepare(Rig);
  const Pc::Vector Tick_Before = Rig.Machine().Interrupts.Get_Vector(Pc::User_Timer_Tick);

  EXPECT_EQ(Monitor::Somnilumina_Main(Rig.Machine()), 0);

  EXPECT_EQ(Rig.Take_Transcript(),
            Intro_Screen() + Help_Screen() + "\f" + Crlf(Case.Messages) +
                (Case.Monitor_Runs ? One_Pass : ""));
  if (!Case.Where.empty()) {
    EXPECT_EQ(Read_File(Rig.Dir / Case.Where), Case.Log_After);
  }
  // The shutdown ran on this path too: the timer tick is back with its earlier handler.
  EXPECT_EQ(Rig.Machine().Interrupts.Get_Vector(Pc::User_Timer_Tick), Tick_Before);
}

INSTANTIATE_TEST_SUITE_P(Start_Up, Log_Check, testing::ValuesIn(Log_Check_Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Start_Up, When_The_Log_Can_Be_Neither_Appended_To_Nor_Created_The_Monitor_Never_Runs) {
  Sim_Rig Rig(Script_Of("at 0 key a\nat 0 key b\nat 0 key F1\n"));
  fs::create_directory(Rig.Log_Path());
  EXPECT_EQ(Monitor::Somnilumina_Main(Rig.Machine()), 0);
  const auto Lines = Crlf_Lines(Rig.Take_Transcript());
  ASSERT_GE(Lines.size(), 2U);
  EXPECT_EQ(Lines[Lines.size() - 2], "\f" + Creating);
  EXPECT_EQ(Lines.back(), Unable);
  // No LED was ever lit: the monitor did not start.
  EXPECT_TRUE(std::none_of(Rig.Pc.Port_Log().begin(), Rig.Pc.Port_Log().end(),
                           [](const Sim::Port_Access& A) { return A.Is_Write && A.Port == 0x378; }));
}

// Keys at the two screens, then F1 for the monitor, all waiting at t = 0. Each screen takes one
// key whole; if half of an extended key were left over, the monitor would need a second pass
// to reach its F1 (or would act on a leftover F3/F4).
struct Screen_Keys {
  const char* Name;
  const char* Intro;
  const char* Help;
};

void PrintTo(const Screen_Keys& Case, std::ostream* Out) { *Out << Case.Name; }

class Screen_Key : public testing::TestWithParam<Screen_Keys> {};

TEST_P(Screen_Key, Is_Consumed_Whole_And_Only_Continues) {
  const auto& Keys = GetParam();
  Sim_Rig Rig(Script_Of(std::string("at 0 key ") + Keys.Intro + "\nat 0 key " + Keys.Help +
                        "\nat 0 key F1\n"));
  EXPECT_EQ(Monitor::Somnilumina_Main(Rig.Machine()), 0);
  EXPECT_EQ(Rig.Take_Transcript(), Intro_Screen() + Help_Screen() + "\f" + Crlf({Creating}) + One_Pass);
  EXPECT_EQ(Rig.Log(), Close_Record);
}

INSTANTIATE_TEST_SUITE_P(Start_Up, Screen_Key,
                         testing::Values(Screen_Keys{"OrdinaryThenF1", "a", "F1"},
                                         Screen_Keys{"F1AtBoth", "F1", "F1"},
                                         Screen_Keys{"F3ThenF4", "F3", "F4"},
                                         Screen_Keys{"F4ThenF3", "F4", "F3"},
                                         Screen_Keys{"EscThenUp", "esc", "up"},
                                         Screen_Keys{"EnterThenF12", "enter", "F12"},
                                         Screen_Keys{"DelThenSpace", "del", "space"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Start_Up, F1_At_The_Help_Screen_Does_Not_End_The_Program) {
  // The monitor runs after F1 at the help screen and is ended later by the end request.
  Sim_Rig Rig(Script_Of("at 0 key a\nat 0 key F1\nend 2\n"));
  EXPECT_EQ(Monitor::Somnilumina_Main(Rig.Machine()), 0);
  const auto Lines = Crlf_Lines(Rig.Take_Transcript());
  const auto Passes = std::count(Lines.begin(), Lines.end(), No_Goggles);
  EXPECT_GT(Passes, 3);
  EXPECT_EQ(Lines.back(), "File Closed");
}

TEST(Start_Up, Counter_2_Starts_From_Zero_However_Long_The_Screens_Were_Shown) {
  Sim_Rig Rig(Script_Of("start 23:30:00\nsensor 0 steady 120\nat 100 key a\nat 200 key b\n"
                        "at 200 key F1\n"));
  EXPECT_EQ(Monitor::Somnilumina_Main(Rig.Machine()), 0);
  const auto Lines = Crlf_Lines(Rig.Take_Transcript());
  // The first pass reads sample 20001, at 200.01 s: 23:33:20.01, 0 seconds on counter 2.
  const auto First = std::find(Lines.begin(), Lines.end(), "\f" + Creating);
  ASSERT_NE(First, Lines.end());
  ASSERT_NE(First + 1, Lines.end());
  EXPECT_EQ(*(First + 1), "  120  0     0 23:33:20. 1");
}

// Input that ends while a screen waits for its key ends the program there: no log check, no
// monitor, exit code 0, and the shutdown still runs.
TEST(Start_Up, Input_Ending_At_A_Screen_Ends_Without_The_Monitor) {
  Sim_Rig At_Help(Script_Of("at 0 key a\n"));
  const Pc::Vector Tick_Before = At_Help.Machine().Interrupts.Get_Vector(Pc::User_Timer_Tick);
  EXPECT_EQ(Monitor::Somnilumina_Main(At_Help.Machine()), 0);
  EXPECT_EQ(At_Help.Take_Transcript(), Intro_Screen() + Help_Screen());
  EXPECT_FALSE(fs::exists(At_Help.Log_Path()));
  EXPECT_EQ(At_Help.Machine().Interrupts.Get_Vector(Pc::User_Timer_Tick), Tick_Before);

  // The end request comes before the first key.
  Sim_Rig At_Intro(Script_Of("at 10 key a\nat 10 key b\nend 5\n"));
  EXPECT_EQ(Monitor::Somnilumina_Main(At_Intro.Machine()), 0);
  EXPECT_EQ(At_Intro.Take_Transcript(), Intro_Screen());
  EXPECT_FALSE(fs::exists(At_Intro.Log_Path()));
}

}  // namespace
}  // namespace Monitor_Test

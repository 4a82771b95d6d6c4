// The event log: every record layout against worked examples, the cut at an end-of-file mark
// on real files, and the failures that real files give (missing, a directory, a full device,
// a dangling link), each with its one console message.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "monitor/event_log.hpp"
#include "tests/monitor/test_support.hpp"

namespace Monitor_Test {
namespace {

namespace fs = std::filesystem;
using Monitor::Settings;

constexpr std::string_view Failure_Line = "Could not append Out_File.\r\n";

Settings Defaults() {
  Settings Values;
  Monitor::Set_Defaults(Values);
  return Values;
}

// ---------------------------------------------------------------------------------------------
// Record layouts

struct Layout_Case {
  const char* Name;
  std::function<std::vector<std::string>()> Make;
  std::vector<std::string> Expected;
};

void PrintTo(const Layout_Case& Case, std::ostream* Out) { *Out << Case.Name; }

// The lines of a record as the file gets it: every line, the last too, ends with CR LF.
std::vector<std::string> One(const Monitor::Record_Text& Record) {
  EXPECT_TRUE(Record.View().ends_with("\r\n")) << '"' << Record.View() << '"';
  return Crlf_Lines(Record.View());
}

std::vector<std::string> Limits_With(std::function<void(Settings&)> Change) {
  Settings Values = Defaults();
  Change(Values);
  return One(Monitor::Limits_Record({22, 30, 0, 0}, Values));
}

Monitor::Record_Text Purge_With(std::function<void(Settings&)> Change) {
  Settings Values = Defaults();
  Change(Values);
  return Monitor::Purge_Record(Values);
}

const std::vector<Layout_Case>& Layout_Cases() {
  static const std::vector<Layout_Case> Cases = {
      {"ButtonInWatch", [] { return One(Monitor::Button_Record(Monitor::Mode_Watch, {23, 15, 7, 42})); },
       {"# 0 23:15: 7 Button Pressed"}},
      {"ButtonInAlarmEarlyMorning", [] { return One(Monitor::Button_Record(Monitor::Mode_Alarm, {1, 2, 3, 0})); },
       {"# 4  1: 2: 3 Button Pressed"}},
      {"LevelExample", [] { return One(Monitor::Level_Record(57, 12, 34, {2, 5, 9, 99})); },
       {" 57 12     34  2: 5: 9"}},
      {"LevelAtMidnightWidest", [] { return One(Monitor::Level_Record(199, 50, 3640, {0, 0, 0, 0})); },
       {"199 50   3640  0: 0: 0"}},
      {"LevelSmallest", [] { return One(Monitor::Level_Record(3, 2, 0, {23, 59, 59, 0})); },
       {"  3  2      0 23:59:59"}},
      {"EventRemDetected", [] { return One(Monitor::Event_Record({3, 41, 27, 0}, Monitor::Text_Rem_Detected)); },
       {"#    3:41:27 REM Detected, Event Queued"}},
      {"EventLedsOn", [] { return One(Monitor::Event_Record({3, 41, 27, 0}, Monitor::Text_Leds_On)); },
       {"#    3:41:27 Queued REM Detection Processed, LEDs ON"}},
      {"EventLedsOff", [] { return One(Monitor::Event_Record({12, 0, 5, 0}, Monitor::Text_Leds_Off)); },
       {"#   12: 0: 5 LEDs OFF"}},
      {"EventAlarmOn", [] { return One(Monitor::Event_Record({0, 9, 10, 0}, Monitor::Text_Alarm_On)); },
       {"#    0: 9:10 Alarm On"}},
      {"EventAlarmReset", [] { return One(Monitor::Event_Record({23, 59, 59, 0}, Monitor::Text_Alarm_Reset)); },
       {"#   23:59:59 Alarm Reset"}},
      {"LimitsDefaults", [] { return Limits_With([](Settings&) {}); },
       {"#   22:30: 0 New Limits Are:",
        "#   REM threshold =  3",
        "#   Flash Duration = 180",
        "#   Time between REM detection & LED activations =  30",
        "#   Minimum time between REM detections = 300",
        "#   Number of REM detections before turning on alarm =  3",
        "#   Alarm Frequency =  400",
        "#   Flash Delay =  200"}},
      {"LimitsWideNegativeAndUnsigned",
       [] {
         return Limits_With([](Settings& V) {
           V.Rem_Threshold = 100;
           V.Flash_Duration = -32768;
           V.Led_Delay = -5;
           V.Min_Rem_Interval = 32767;
           V.Alarm_Count = -1;
           V.Alarm_Frequency = 65535;
           V.Flash_Delay = 40000;
         });
       },
       {"#   22:30: 0 New Limits Are:",
        "#   REM threshold = 100",
        "#   Flash Duration = -32768",
        "#   Time between REM detection & LED activations =  -5",
        "#   Minimum time between REM detections = 32767",
        "#   Number of REM detections before turning on alarm = -1",
        "#   Alarm Frequency = 65535",
        "#   Flash Delay = 40000"}},
      // Every field at its widest: the longest record there is.
      {"LimitsEveryFieldAtItsWidest",
       [] {
         Settings Values;
         Values.Rem_Threshold = Values.Flash_Duration = Values.Led_Delay = -32768;
         Values.Min_Rem_Interval = Values.Alarm_Count = -32768;
         Values.Alarm_Frequency = Values.Flash_Delay = 65535;
         return One(Monitor::Limits_Record({65535, 65535, 65535, 65535}, Values));
       },
       {"#   65535:65535:65535 New Limits Are:",
        "#   REM threshold = -32768",
        "#   Flash Duration = -32768",
        "#   Time between REM detection & LED activations = -32768",
        "#   Minimum time between REM detections = -32768",
        "#   Number of REM detections before turning on alarm = -32768",
        "#   Alarm Frequency = 65535",
        "#   Flash Delay = 65535"}},
      {"LimitsNegativeThreshold",
       [] {
         auto Lines = Limits_With([](Settings& V) {
           V.Rem_Threshold = -5;
           V.Flash_Delay = 0;
         });
         return std::vector<std::string>{Lines.at(1), Lines.at(7)};
       },
       {"#   REM threshold = -5", "#   Flash Delay =    0"}},
      {"PurgeDefaults", [] { return One(Purge_With([](Settings&) {})); },
       {"# File Purged, Limits Are: 3 180 30 300 3"}},
      {"PurgeNegativeBareAndWithoutTheUnsignedSettings",
       [] {
         return One(Purge_With([](Settings& V) {
           V.Rem_Threshold = -1;
           V.Flash_Duration = 0;
           V.Led_Delay = -32768;
           V.Min_Rem_Interval = 7;
           V.Alarm_Count = 12345;
           V.Alarm_Frequency = 65535;
           V.Flash_Delay = 999;
         }));
       },
       {"# File Purged, Limits Are: -1 0 -32768 7 12345"}},
      {"CloseLevel0", [] { return One(Monitor::Close_Record(0, {6, 30, 0, 0})); },
       {"# 0  6:30: 0 File Closed"}},
      {"CloseLevel12", [] { return One(Monitor::Close_Record(12, {6, 30, 0, 0})); },
       {"#12  6:30: 0 File Closed"}},
      {"CloseLevel50LateEvening", [] { return One(Monitor::Close_Record(50, {23, 5, 59, 0})); },
       {"#50 23: 5:59 File Closed"}},
  };
  return Cases;
}

class Record_Layout : public testing::TestWithParam<Layout_Case> {};

TEST_P(Record_Layout, Matches_The_Worked_Example) {
  const auto Lines = GetParam().Make();
  EXPECT_EQ(Lines, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Event_Log, Record_Layout, testing::ValuesIn(Layout_Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Event_Log_Layout, Level_Record_Is_Always_22_Characters) {
  for (const Pc::Integer Reading : std::initializer_list<Pc::Integer>{3, 57, 199})
    for (const Pc::Integer Level : std::initializer_list<Pc::Integer>{2, 9, 10, 50})
      for (const Pc::Word Seconds : std::initializer_list<Pc::Word>{0, 9, 3640})
        for (const Pc::Word Hour : std::initializer_list<Pc::Word>{0, 9, 23}) {
          const std::string Line(Monitor::Level_Record(Reading, Level, Seconds, {Hour, 0, 5, 0}).Line());
          EXPECT_EQ(Line.size(), 22U) << '"' << Line << '"';
          EXPECT_EQ(Line, Format("%3d%3d %6u%3u:%2u:%2u", Reading, Level, Seconds, Hour, 0U, 5U));
        }
}

// ---------------------------------------------------------------------------------------------
// Appending on real files

const Monitor::Record_Text Record = Monitor::Event_Record({22, 0, 0, 0}, Monitor::Text_Leds_Off);
const std::string Record_Text = "#   22: 0: 0 LEDs OFF\r\n";

TEST(Event_Log_Append, Every_Line_Of_A_Record_Ends_With_Cr_Lf_And_Nothing_Else_Is_Written) {
  Sim_Rig Rig;
  Rig.Create_Log();
  Monitor::Event_Log Log(Rig.Machine());
  const auto Limits = Monitor::Limits_Record({22, 30, 0, 0}, Defaults());
  ASSERT_TRUE(Log.Append_Record(Limits));
  ASSERT_TRUE(Log.Append_Record(Record));
  EXPECT_EQ(Rig.Log(), std::string(Limits.View()) + Record_Text);
  EXPECT_EQ(Rig.Take_Transcript(), "");
}

struct Tail_Case {
  const char* Name;
  std::string Before;
  std::string After;  // the file after one record has been appended
};

void PrintTo(const Tail_Case& Case, std::ostream* Out) { *Out << Case.Name; }

const std::string Filler_127(127, 'x');
const std::string Filler_128(128, 'x');

const std::vector<Tail_Case>& Tail_Cases() {
  static const std::vector<Tail_Case> Cases = {
      {"MarkAsLastByte", "# 0 21:59:58 Button Pressed\r\n\x1A",
       "# 0 21:59:58 Button Pressed\r\n" + Record_Text},
      {"MarkWithTextAfterIt", "# 0 21:59:58 Button Pressed\r\n\x1Aleft by an editor\r\n",
       "# 0 21:59:58 Button Pressed\r\n" + Record_Text},
      {"FirstOfTwoMarks", "a\r\n\x1A" "b\x1A" "c", "a\r\n" + Record_Text},
      {"MarkExactly128BytesFromTheEnd", "head\x1A" + Filler_127, "head" + Record_Text},
      {"Mark129BytesFromTheEndIsKept", "head\x1A" + Filler_128,
       "head\x1A" + Filler_128 + Record_Text},
      {"MarkOutsideAndInsideTheTail", "\x1A" + Filler_128 + "\x1A" + "tail",
       "\x1A" + Filler_128 + Record_Text},
      {"ShortFileWithoutMark", "one line\r\n", "one line\r\n" + Record_Text},
      {"ShortFileMarkFirst", "\x1A" "abc", Record_Text},
      {"OnlyAMark", "\x1A", Record_Text},
      {"EmptyFile", "", Record_Text},
      {"LongFileWithoutMark", std::string(1000, 'y'), std::string(1000, 'y') + Record_Text},
  };
  return Cases;
}

class Tail_Scan : public testing::TestWithParam<Tail_Case> {};

TEST_P(Tail_Scan, Append_Cuts_At_The_First_Mark_Among_The_Last_128_Bytes) {
  Sim_Rig Rig;
  Rig.Create_Log(GetParam().Before);
  Monitor::Event_Log Log(Rig.Machine());
  EXPECT_TRUE(Log.Append_Record(Record));
  EXPECT_EQ(Rig.Log(), GetParam().After);
  EXPECT_EQ(Rig.Take_Transcript(), "");
}

TEST_P(Tail_Scan, Start_Up_Check_Makes_The_Same_Cut_And_Writes_Nothing) {
  Sim_Rig Rig;
  Rig.Create_Log(GetParam().Before);
  Monitor::Event_Log Log(Rig.Machine());
  EXPECT_EQ(Log.Check_Append(), 0);
  std::string Expected = GetParam().After;
  Expected.resize(Expected.size() - Record_Text.size());
  EXPECT_EQ(Rig.Log(), Expected);
}

INSTANTIATE_TEST_SUITE_P(Event_Log, Tail_Scan, testing::ValuesIn(Tail_Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------
// Failures with real files

TEST(Event_Log_Failure, Append_To_A_Missing_File_Fails_And_Does_Not_Create_It) {
  Sim_Rig Rig;
  Monitor::Event_Log Log(Rig.Machine());
  EXPECT_FALSE(Log.Append_Record(Record));
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Rig.Log_Path())));
}

TEST(Event_Log_Failure, A_Directory_In_Place_Of_The_File) {
  Sim_Rig Rig;
  fs::create_directory(Rig.Log_Path());
  Monitor::Event_Log Log(Rig.Machine());
  EXPECT_FALSE(Log.Append_Record(Record));
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
  EXPECT_TRUE(fs::is_directory(Rig.Log_Path()));
  EXPECT_TRUE(fs::is_empty(Rig.Log_Path()));
  EXPECT_NE(Log.Check_Append(), 0);
}

TEST(Event_Log_Failure, A_Write_That_Fails_Gives_The_Message_Once_For_A_Whole_Record) {
  Sim_Rig Rig;
  fs::create_symlink("/dev/full", Rig.Log_Path());
  Monitor::Event_Log Log(Rig.Machine());
  // Eight lines, one failure, one message.
  EXPECT_FALSE(Log.Append_Record(Monitor::Limits_Record({22, 30, 0, 0}, Defaults())));
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
  EXPECT_FALSE(Log.Append_Record(Record));
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
  // The link is left as it was.
  ASSERT_TRUE(fs::is_symlink(Rig.Log_Path()));
  EXPECT_EQ(fs::read_symlink(Rig.Log_Path()), "/dev/full");
}

TEST(Event_Log_Failure, A_Dangling_Link_Is_Not_Followed_Into_A_Create) {
  Sim_Rig Rig;
  fs::create_symlink(Rig.Dir / "no-such-dir" / "somni.out", Rig.Log_Path());
  fs::create_directory(Rig.Dir / "existing");
  fs::create_symlink(Rig.Dir / "existing" / "somni.out", Rig.Dir / "second.out");
  Monitor::Event_Log Log(Rig.Machine());
  EXPECT_FALSE(Log.Append_Record(Record));
  Log.Bind("second.out");
  EXPECT_FALSE(Log.Append_Record(Record));
  EXPECT_EQ(Rig.Take_Transcript(), std::string(Failure_Line) + std::string(Failure_Line));
  EXPECT_FALSE(fs::exists(Rig.Dir / "existing" / "somni.out"));
}

TEST(Event_Log_Failure, A_Failure_Does_Not_Carry_Over_To_The_Next_Record) {
  Sim_Rig Rig;
  Monitor::Event_Log Log(Rig.Machine());
  EXPECT_FALSE(Log.Append_Record(Record));
  Rig.Create_Log("kept\r\n");
  EXPECT_TRUE(Log.Append_Record(Record));
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
  EXPECT_EQ(Rig.Log(), "kept\r\n" + Record_Text);
}

TEST(Event_Log_Purge, Empties_The_File_And_Leaves_Exactly_The_Purge_Record) {
  Sim_Rig Rig;
  Rig.Create_Log("old\r\nlines\r\n" + std::string(300, 'z'));
  Monitor::Event_Log Log(Rig.Machine());
  const Monitor::Record_Text Purge = Monitor::Purge_Record(Defaults());
  EXPECT_TRUE(Log.Purge_Log(Purge));
  EXPECT_EQ(Rig.Log(), "# File Purged, Limits Are: 3 180 30 300 3\r\n");
  EXPECT_EQ(Rig.Take_Transcript(), "");
}

TEST(Event_Log_Purge, After_The_File_Was_Deleted_Recreates_It_Holding_Only_The_Purge_Record) {
  Sim_Rig Rig;
  Rig.Create_Log();
  Monitor::Event_Log Log(Rig.Machine());
  ASSERT_TRUE(Log.Append_Record(Record));
  fs::remove(Rig.Log_Path());
  EXPECT_FALSE(Log.Append_Record(Record));
  EXPECT_FALSE(fs::exists(Rig.Log_Path()));
  EXPECT_TRUE(Log.Purge_Log(Monitor::Purge_Record(Defaults())));
  EXPECT_EQ(Rig.Log(), "# File Purged, Limits Are: 3 180 30 300 3\r\n");
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
  // Appending works again from here.
  EXPECT_TRUE(Log.Append_Record(Record));
  EXPECT_EQ(Rig.Log(), "# File Purged, Limits Are: 3 180 30 300 3\r\n" + Record_Text);
}

TEST(Event_Log_Purge, A_Failed_Create_Gives_One_Message_And_Writes_Nothing) {
  Sim_Rig Rig;
  fs::create_directory(Rig.Log_Path());
  Monitor::Event_Log Log(Rig.Machine());
  EXPECT_FALSE(Log.Purge_Log(Monitor::Purge_Record(Defaults())));
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
  EXPECT_TRUE(fs::is_directory(Rig.Log_Path()));
  EXPECT_TRUE(fs::is_empty(Rig.Log_Path()));

  Sim_Rig Dangling;
  fs::create_symlink(Dangling.Dir / "no-such-dir" / "x", Dangling.Log_Path());
  Monitor::Event_Log Log_2(Dangling.Machine());
  EXPECT_FALSE(Log_2.Purge_Log(Monitor::Purge_Record(Defaults())));
  EXPECT_EQ(Dangling.Take_Transcript(), Failure_Line);
}

TEST(Event_Log_Purge, A_Purge_Into_A_Full_Device_Fails_Once) {
  Sim_Rig Rig;
  fs::create_symlink("/dev/full", Rig.Log_Path());
  Monitor::Event_Log Log(Rig.Machine());
  EXPECT_FALSE(Log.Purge_Log(Monitor::Purge_Record(Defaults())));
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
}

// ---------------------------------------------------------------------------------------------
// A record that does not fit: what part of it reached the file is cut back off, so the file
// holds whole records only; when even the cut fails, the next record starts on a new line.

struct Faulty_Rig : Sim_Rig {
  Faulty_Rig() : Files(Machine().Files), Faulty_Machine(With_Files(Machine(), Files)) {}
  // Appends the record while the disk takes only Stored bytes of it and the cut fails, which
  // leaves that part in the file; then the disk works again.
  void Leave_Part_Of(const Monitor::Record_Text& Failing, std::size_t Stored) {
    Files.Write_Stores = Stored;
    Files.Cut_Fails = true;
    EXPECT_FALSE(Out_File.Append_Record(Failing));
    Files.Write_Stores.reset();
    Files.Cut_Fails = false;
  }

  Faulty_Files Files;
  Pc::Machine Faulty_Machine;
  Monitor::Event_Log Out_File{Faulty_Machine};
};

const std::string Earlier = "# 0 21:59:58 Button Pressed\r\n";
const Monitor::Record_Text Limits = Monitor::Limits_Record({22, 30, 0, 0}, Defaults());

struct Partial_Case {
  const char* Name;
  const Monitor::Record_Text* Failing;
  std::size_t Stored;  // bytes of the failing record that reach the file before the failure
};

void PrintTo(const Partial_Case& Case, std::ostream* Out) { *Out << Case.Name; }

const std::size_t Event_Size = Record_Text.size();
const std::size_t Limits_Size = Limits.View().size();

const Partial_Case Partial_Cases[] = {
    {"EventNothingStored", &Record, 0},
    {"EventOneByte", &Record, 1},
    {"EventHalf", &Record, Event_Size / 2},
    {"EventAllButTheLineEnd", &Record, Event_Size - 2},
    {"EventAllButTheLf", &Record, Event_Size - 1},
    {"EventAllStoredYetFailed", &Record, Event_Size},
    {"LimitsFirstLineOnly", &Limits, Crlf_Lines(Limits.View()).at(0).size() + 2},
    {"LimitsHalf", &Limits, Limits_Size / 2},
    {"LimitsAllButTheLf", &Limits, Limits_Size - 1},
};

class Partial_Write : public testing::TestWithParam<Partial_Case> {};

TEST_P(Partial_Write, Is_Cut_Back_And_The_Next_Record_Follows_The_Last_Whole_One) {
  Faulty_Rig Rig;
  Rig.Create_Log(Earlier);
  Rig.Files.Write_Stores = GetParam().Stored;
  EXPECT_FALSE(Rig.Out_File.Append_Record(*GetParam().Failing));
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
  EXPECT_EQ(Rig.Log(), Earlier);

  Rig.Files.Write_Stores.reset();
  EXPECT_TRUE(Rig.Out_File.Append_Record(Record));
  EXPECT_EQ(Rig.Log(), Earlier + Record_Text);
  EXPECT_EQ(Rig.Take_Transcript(), "");
}

TEST_P(Partial_Write, Whose_Cut_Fails_Is_Followed_By_A_Record_On_A_New_Line) {
  Faulty_Rig Rig;
  Rig.Create_Log(Earlier);
  Rig.Leave_Part_Of(*GetParam().Failing, GetParam().Stored);
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
  const std::string Left = Earlier + std::string(GetParam().Failing->View().substr(0, GetParam().Stored));
  EXPECT_EQ(Rig.Log(), Left);

  // A line end comes first only where the part left behind did not end its line.
  EXPECT_TRUE(Rig.Out_File.Append_Record(Record));
  const std::string New_Line = Left.ends_with("\n") ? "" : "\r\n";
  EXPECT_EQ(Rig.Log(), Left + New_Line + Record_Text);
  // The one after it follows at once.
  EXPECT_TRUE(Rig.Out_File.Append_Record(Record));
  EXPECT_EQ(Rig.Log(), Left + New_Line + Record_Text + Record_Text);
  EXPECT_EQ(Rig.Take_Transcript(), "");
  for (const auto& Line : Crlf_Lines(Rig.Log().substr(Left.size() + New_Line.size())))
    EXPECT_EQ(Line + "\r\n", Record_Text);
}

INSTANTIATE_TEST_SUITE_P(Event_Log, Partial_Write, testing::ValuesIn(Partial_Cases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Event_Log_Partial, Nothing_Stored_Means_No_Cut) {
  Faulty_Rig Rig;
  Rig.Create_Log(Earlier);
  Rig.Files.Write_Stores = 0;
  Rig.Files.Cut_Fails = true;  // would leave the next record on a new line if it were tried
  EXPECT_FALSE(Rig.Out_File.Append_Record(Record));
  EXPECT_EQ(Rig.Files.Cuts, 0);
  Rig.Files.Write_Stores.reset();
  EXPECT_TRUE(Rig.Out_File.Append_Record(Record));
  EXPECT_EQ(Rig.Log(), Earlier + Record_Text);
}

TEST(Event_Log_Partial, The_Cut_Goes_Back_To_Where_The_Record_Started_After_The_Mark_Was_Cut) {
  Faulty_Rig Rig;
  Rig.Create_Log("a\r\n\x1A" "left by an editor");
  Rig.Files.Write_Stores = 5;
  EXPECT_FALSE(Rig.Out_File.Append_Record(Record));
  EXPECT_EQ(Rig.Log(), "a\r\n");
}

TEST(Event_Log_Partial, Failures_In_A_Row_Keep_The_New_Line_Owed_Until_A_Record_Goes_In) {
  Faulty_Rig Rig;
  Rig.Create_Log(Earlier);
  Rig.Leave_Part_Of(Record, 7);
  const std::string Left = Earlier + std::string(Record.View().substr(0, 7));
  // The next one fails as well, and is cut back: the line end is still owed.
  Rig.Files.Write_Stores = 7;
  EXPECT_FALSE(Rig.Out_File.Append_Record(Limits));
  EXPECT_EQ(Rig.Log(), Left);
  Rig.Files.Write_Stores.reset();
  EXPECT_TRUE(Rig.Out_File.Append_Record(Record));
  EXPECT_EQ(Rig.Log(), Left + "\r\n" + Record_Text);
  EXPECT_EQ(Rig.Take_Transcript(), std::string(Failure_Line) + std::string(Failure_Line));
}

TEST(Event_Log_Partial, A_Purge_That_Does_Not_Fit_Leaves_The_File_Empty) {
  Faulty_Rig Rig;
  Rig.Create_Log(Earlier);
  Rig.Files.Write_Stores = 10;
  EXPECT_FALSE(Rig.Out_File.Purge_Log(Monitor::Purge_Record(Defaults())));
  EXPECT_EQ(Rig.Take_Transcript(), Failure_Line);
  EXPECT_EQ(Rig.Log(), "");
}

TEST(Event_Log_Partial, A_Purge_After_A_Failed_Cut_Starts_The_File_With_Its_Record) {
  Faulty_Rig Rig;
  Rig.Create_Log(Earlier);
  Rig.Leave_Part_Of(Record, 7);
  EXPECT_TRUE(Rig.Out_File.Purge_Log(Monitor::Purge_Record(Defaults())));
  EXPECT_EQ(Rig.Log(), "# File Purged, Limits Are: 3 180 30 300 3\r\n");
}

// ---------------------------------------------------------------------------------------------
// A log beyond 4 GiB: offsets and the tail scan in 64 bits.

TEST(Event_Log_Large, A_Log_Beyond_4_GiB_Gets_Its_Record_At_The_End) {
  Sim_Rig Rig;
  constexpr std::uint64_t Hole = (std::uint64_t{1} << 32) + 37;
  const std::string Tail = "last line\r\n\x1A" "after the mark";
  {
    const int Fd = ::open(Rig.Log_Path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(::ftruncate(Fd, static_cast<off_t>(Hole)), 0);
    ASSERT_EQ(::pwrite(Fd, Tail.data(), Tail.size(), static_cast<off_t>(Hole)),
              static_cast<ssize_t>(Tail.size()));
    struct stat Info {};
    ASSERT_EQ(::fstat(Fd, &Info), 0);
    ::close(Fd);
    if (static_cast<std::uint64_t>(Info.st_blocks) * 512 > (std::uint64_t{1} << 30))
      GTEST_SKIP() << "the file system here does not keep sparse files";
  }
  Monitor::Event_Log Log(Rig.Machine());
  EXPECT_TRUE(Log.Append_Record(Record));
  EXPECT_TRUE(Log.Append_Record(Record));
  EXPECT_EQ(Rig.Take_Transcript(), "");

  const std::string Expected_End = "last line\r\n" + Record_Text + Record_Text;
  EXPECT_EQ(fs::file_size(Rig.Log_Path()), Hole + Expected_End.size());
  const int Fd = ::open(Rig.Log_Path().c_str(), O_RDONLY);
  ASSERT_GE(Fd, 0);
  std::string End(Expected_End.size(), '\0');
  EXPECT_EQ(::pread(Fd, End.data(), End.size(), static_cast<off_t>(Hole)),
            static_cast<ssize_t>(End.size()));
  ::close(Fd);
  EXPECT_EQ(End, Expected_End);
}

}  // namespace
}  // namespace Monitor_Test

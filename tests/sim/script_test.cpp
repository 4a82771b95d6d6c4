#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/sim/script.hpp"

namespace {

Sim::Script Parse_Ok(std::string_view Text, const std::string& Base = {}) {
  Base::Result<Sim::Script> Result = Sim::Parse_Script(Text, "night.txt", Base);
  EXPECT_TRUE(Result.Ok()) << Result.Error();
  return Result.Ok() ? Result.Value() : Sim::Script{};
}

TEST(Script, Reads_Every_Command) {
  const Sim::Script S = Parse_Ok(
      "start 23:30:00.05   # the time of day at t = 0\n"
      "rate 50\n"
      "sensor 0 steady 120\n"
      "sensor 400 alternate 80 140\n"
      "sensor 900 value -3\n"
      "at 0.5 key space\n"
      "at 1 key F1\n"
      "at 2 button 0.3\n"
      "at 700 line 12 15  \n"
      "end 7200.125\n");
  EXPECT_EQ(S.Start, (Pc::Clock_Time{23, 30, 0, 5}));
  EXPECT_EQ(S.Rate, 50U);
  ASSERT_EQ(S.Sensor.size(), 3U);
  EXPECT_EQ(S.Sensor[1].From_Ns, 400'000'000'000ULL);
  EXPECT_EQ(S.Sensor[1].Form, Sim::Sensor_Segment::Kind::Alternate);
  EXPECT_EQ(S.Sensor[1].First, 80);
  EXPECT_EQ(S.Sensor[1].Second, 140);
  EXPECT_EQ(S.Sensor[2].First, -3);
  ASSERT_EQ(S.Input.size(), 3U);
  EXPECT_EQ(S.Input[0].At_Ns, 500'000'000ULL);
  EXPECT_EQ(S.Input[0].Bytes, (std::vector<Pc::Byte>{' '}));
  EXPECT_EQ(S.Input[1].Bytes, (std::vector<Pc::Byte>{0, Pc::Scan_F1}));
  // The typed text keeps its inner blank and loses its trailing ones; Enter ends it.
  EXPECT_EQ(S.Input[2].Bytes, (std::vector<Pc::Byte>{'1', '2', ' ', '1', '5', 13}));
  ASSERT_EQ(S.Button.size(), 1U);
  EXPECT_EQ(S.Button[0].From_Ns, 2'000'000'000ULL);
  EXPECT_EQ(S.Button[0].Until_Ns, 2'300'000'000ULL);
  EXPECT_EQ(S.End_Request_Ns(), 7'200'125'000'000ULL);
}

TEST(Script, Device_Faults_Are_Read_In_Order_Of_Time_And_Reach_The_Default_End) {
  using Kind = Sim::Device_Fault::Kind;
  const Sim::Script S = Parse_Ok(
      "at 990 SOUND Lost\n"
      "at 900 goggles unplug\n"
      "at 960 goggles plug\n"
      "at 1000 sound back\n"
      "at 5 port taken\n"
      "at 7.5 port free\n"
      "at 2000 terminal gone\n");
  const std::vector<Sim::Device_Fault> Expected = {
      {5'000'000'000ULL, Kind::Port_Taken},       {7'500'000'000ULL, Kind::Port_Free},
      {900'000'000'000ULL, Kind::Goggles_Unplug}, {960'000'000'000ULL, Kind::Goggles_Plug},
      {990'000'000'000ULL, Kind::Sound_Lost},     {1000'000'000'000ULL, Kind::Sound_Back},
      {2000'000'000'000ULL, Kind::Terminal_Gone},
  };
  EXPECT_EQ(S.Device_Faults, Expected);
  EXPECT_EQ(S.Latest_Ns(), 2000'000'000'000ULL);
  // Each fault as a line that reads back as itself.
  for (const auto& Fault : Expected) {
    const Sim::Script Again = Parse_Ok(Sim::Device_Fault_Line(Fault) + "\n");
    ASSERT_EQ(Again.Device_Faults.size(), 1U) << Sim::Device_Fault_Line(Fault);
    EXPECT_EQ(Again.Device_Faults[0], Fault) << Sim::Device_Fault_Line(Fault);
  }
  EXPECT_EQ(Sim::Device_Fault_Line(Expected[1]), "at 7.500 port free");
}

TEST(Fault_Services, A_List_Names_Each_Service_Once) {
  struct Case {
    const char* List;
    bool Ok;
    Sim::Fault_Services Chosen;
  };
  const Case Cases[] = {
      {"files", true, {true, false, false, false, false}},
      {"goggles,SOUND,port", true, {false, true, true, true, false}},
      {"terminal,files", true, {true, false, false, false, true}},
      {"", false, {}},
      {"disk", false, {}},
      {"files,", false, {}},
      {"sound,sound", false, {}},
  };
  for (const Case& C : Cases) {
    const Base::Result<Sim::Fault_Services> Got = Sim::Parse_Fault_Services(C.List);
    EXPECT_EQ(Got.Ok(), C.Ok) << C.List;
    if (C.Ok && Got.Ok()) {
      EXPECT_TRUE(Got.Value() == C.Chosen) << C.List;
    }
  }
  // The default: every service but the terminal.
  EXPECT_TRUE((Sim::Fault_Services{} == Sim::Fault_Services{true, true, true, true, false}));
}

TEST(Random_Device_Faults, A_Seed_Gives_Each_Service_Its_Own_Faults_Within_The_Night) {
  constexpr std::uint64_t Span = 3600ULL * 1'000'000'000ULL;
  const Sim::Fault_Services All{true, true, true, true, true};
  const Sim::Fault_Services Goggles_Only{false, true, false, false, false};
  bool Any_Left_Unplugged = false;
  for (std::uint64_t Seed = 0; Seed < 200; ++Seed) {
    const std::vector<Sim::Device_Fault> Faults = Sim::Random_Device_Faults(Seed, Span, All);
    EXPECT_EQ(Faults, Sim::Random_Device_Faults(Seed, Span, All)) << "seed " << Seed;
    // The goggles' faults are the same whether the other services fail or not.
    std::vector<Sim::Device_Fault> Goggles;
    for (const auto& Fault : Faults) {
      EXPECT_LE(Fault.At_Ns, Span);
      if (Fault.What == Sim::Device_Fault::Kind::Goggles_Unplug ||
          Fault.What == Sim::Device_Fault::Kind::Goggles_Plug)
        Goggles.push_back(Fault);
    }
    EXPECT_EQ(Goggles, Sim::Random_Device_Faults(Seed, Span, Goggles_Only)) << "seed " << Seed;
    EXPECT_EQ(std::count_if(Faults.begin(), Faults.end(),
                            [](const auto& F) { return F.What == Sim::Device_Fault::Kind::Terminal_Gone; }),
              1)
        << "seed " << Seed;
    EXPECT_TRUE(std::is_sorted(Faults.begin(), Faults.end(),
                               [](const auto& A, const auto& B) { return A.At_Ns < B.At_Ns; }));
    const auto Unplugs = std::count_if(Goggles.begin(), Goggles.end(), [](const auto& F) {
      return F.What == Sim::Device_Fault::Kind::Goggles_Unplug;
    });
    if (Unplugs > static_cast<std::ptrdiff_t>(Goggles.size()) - Unplugs) Any_Left_Unplugged = true;
  }
  // Now and then the goggles stay out to the end of the night.
  EXPECT_TRUE(Any_Left_Unplugged);
}

TEST(Script, Answer_Takes_A_Delay_And_A_Hold_Of_Half_A_Second_Unless_Given) {
  EXPECT_FALSE(Parse_Ok("end 5\n").Answer);
  const Sim::Script Default_Hold = Parse_Ok("answer 30\n");
  ASSERT_TRUE(Default_Hold.Answer);
  EXPECT_EQ(Default_Hold.Answer->After_Ns, 30'000'000'000ULL);
  EXPECT_EQ(Default_Hold.Answer->Hold_Ns, 500'000'000ULL);
  const Sim::Script Given = Parse_Ok("answer 12.5 0.125  # the sleeper\n");
  ASSERT_TRUE(Given.Answer);
  EXPECT_EQ(Given.Answer->After_Ns, 12'500'000'000ULL);
  EXPECT_EQ(Given.Answer->Hold_Ns, 125'000'000ULL);
  // It adds no time of its own to the script's: the end request is not moved.
  EXPECT_EQ(Given.End_Request_Ns(), 24ULL * 3600ULL * 1'000'000'000ULL);
}

TEST(Script, Key_Names_Ignore_Case) {
  struct Case {
    const char* Name;
    std::vector<Pc::Byte> Bytes;
  };
  const Case Cases[] = {
      {"a", {'a'}},          {"Q", {'Q'}},           {"ENTER", {13}},
      {"esc", {27}},         {"Tab", {9}},           {"backspace", {8}},
      {"f2", {0, 60}},       {"F3", {0, 61}},        {"F4", {0, 62}},
      {"F10", {0, 68}},      {"F11", {0, 133}},      {"F12", {0, 134}},
      {"Up", {0, 72}},       {"down", {0, 80}},      {"LEFT", {0, 75}},
      {"right", {0, 77}},    {"home", {0, 71}},      {"end", {0, 79}},
      {"PgUp", {0, 73}},     {"pgdn", {0, 81}},      {"ins", {0, 82}},
      {"del", {0, 83}},
  };
  for (const auto& C : Cases) {
    const Sim::Script S = Parse_Ok(std::string("at 1 key ") + C.Name + "\n");
    ASSERT_EQ(S.Input.size(), 1U) << C.Name;
    EXPECT_EQ(S.Input[0].Bytes, C.Bytes) << C.Name;
  }
}

TEST(Script, Empty_Line_And_Comments_In_Text) {
  const Sim::Script S = Parse_Ok("at 5 line\nat 6 line 42 # the answer\n");
  ASSERT_EQ(S.Input.size(), 2U);
  EXPECT_EQ(S.Input[0].Bytes, (std::vector<Pc::Byte>{13}));
  EXPECT_EQ(S.Input[1].Bytes, (std::vector<Pc::Byte>{'4', '2', 13}));
}

TEST(Script, Input_Is_Ordered_By_Time_Keeping_The_Order_Of_Equal_Times) {
  const Sim::Script S = Parse_Ok("at 9 key b\nat 3 key a\nat 9 key c\n");
  ASSERT_EQ(S.Input.size(), 3U);
  EXPECT_EQ(S.Input[0].Bytes[0], 'a');
  EXPECT_EQ(S.Input[1].Bytes[0], 'b');
  EXPECT_EQ(S.Input[2].Bytes[0], 'c');
}

TEST(Script, Without_End_The_Request_Comes_A_Day_After_The_Latest_Time) {
  const Sim::Script S = Parse_Ok("sensor 100 steady 5\nat 30 key x\nat 40 button 2\n");
  EXPECT_EQ(S.End_Request_Ns(), (100ULL + 24ULL * 3600ULL) * 1'000'000'000ULL);
}

TEST(Script, Sensor_File_Is_Read_Relative_To_The_Script_Folder_And_Checked_Once) {
  const auto Dir = std::filesystem::temp_directory_path() /
                   ("somni-script-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(Dir);
  {
    std::ofstream Out(Dir / "trace.txt");
    Out << "# 22:30:00.00\n110\n112\n-7\n\n";
    std::ofstream Gap(Dir / "gap.txt");
    Gap << "110\n\n112\n";
  }
  const Sim::Script S =
      Parse_Ok("sensor 2 file trace.txt\nsensor 9 steady 1\nsensor 20 file trace.txt\n", Dir.string());
  ASSERT_EQ(S.Sensor.size(), 3U);
  for (const std::size_t I : {0U, 2U}) {
    EXPECT_EQ(S.Sensor[I].Form, Sim::Sensor_Segment::Kind::File);
    EXPECT_EQ(S.Sensor[I].Path, (Dir / "trace.txt").string());
    // The comment line and the blank line at the end are no samples.
    EXPECT_EQ(S.Sensor[I].Count, 3U);
  }
  // One line is one sample: an empty line among the values would move every later value one
  // sample early, so it is an error (empty lines at the end are not).
  const auto Gap = Sim::Parse_Script("sensor 2 file gap.txt\n", "night.txt", Dir.string());
  EXPECT_FALSE(Gap.Ok());
  EXPECT_NE(Gap.Error().find("gap.txt:2: an empty line among the values"), std::string::npos) << Gap.Error();
  std::filesystem::remove_all(Dir);
}

// A script file is read a line at a time: a line past the limit is refused as soon as the
// limit is reached, a bad line stops the reading where it stands (whatever follows), and a
// good script read from its file is the script read from its text.
TEST(Script, A_File_Is_Read_A_Line_At_A_Time_Each_Line_Held_To_The_Limit) {
  const auto Dir = std::filesystem::temp_directory_path() /
                   ("somni-script-lines-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(Dir);
  const std::string Good = "start 23:30:00.00\nat 1 key space\nend 60";  // no line end at the end
  struct Case {
    const char* Name;
    std::string Text;
    std::string Error;  // empty: read as Good is
  };
  const std::vector<Case> Cases = {
      {"good.script", Good, ""},
      {"long.script", "end 60\n" + std::string(100000, '7') + "\n", "long.script:2: a line longer than 65536 bytes"},
      {"bad.script", "end 60\nsleep 3\n" + std::string(100000, '7'), "bad.script:2: unknown command 'sleep'"},
  };
  for (const Case& C : Cases) {
    { std::ofstream(Dir / C.Name, std::ios::binary) << C.Text; }
    const Base::Result<Sim::Script> Got = Sim::Load_Script((Dir / C.Name).string());
    if (C.Error.empty()) {
      ASSERT_TRUE(Got.Ok()) << C.Name << ": " << Got.Error();
      const Sim::Script Text = Parse_Ok(Good, Dir.string());
      EXPECT_EQ(Got.Value().End_Ns, Text.End_Ns);
      EXPECT_EQ(Got.Value().Input.size(), Text.Input.size());
      EXPECT_TRUE(Got.Value().Start_Given);
    } else {
      ASSERT_FALSE(Got.Ok()) << C.Name;
      EXPECT_NE(Got.Error().find(C.Error), std::string::npos) << Got.Error();
    }
  }
  std::filesystem::remove_all(Dir);
}

TEST(Script, Times_Are_Exact_Decimals_Down_To_The_Nanosecond) {
  const Sim::Script S = Parse_Ok("at 1.0000000000 key a\nat 2.000000001 key b\nat .5 key c\n");
  ASSERT_EQ(S.Input.size(), 3U);
  EXPECT_EQ(S.Input[0].At_Ns, 500'000'000ULL);
  EXPECT_EQ(S.Input[1].At_Ns, 1'000'000'000ULL);
  EXPECT_EQ(S.Input[2].At_Ns, 2'000'000'001ULL);
}

TEST(Script, Bad_Lines_Name_The_File_And_Line) {
  struct Case {
    const char* Text;
    const char* Starts;
  };
  const Case Cases[] = {
      {"start 25:00:00.00\n", "night.txt:1: start"},
      {"\n\nrate 0\n", "night.txt:3: rate"},
      {"sensor x steady 1\n", "night.txt:1: sensor needs a time"},
      {"sensor 1 steady 40000\n", "night.txt:1: sensor steady needs a value"},
      {"sensor 1 alternate 5\n", "night.txt:1: sensor alternate"},
      {"sensor 1 wobble 5\n", "night.txt:1: unknown sensor form"},
      {"sensor 1 file missing-trace.txt\n",
       "night.txt:1: /nonexistent-dir/missing-trace.txt: cannot open: No such file"},
      {"sensor 1 file /\n", "night.txt:1: /: is a directory"},
      {"sensor 1 file /dev/zero\n", "night.txt:1: /dev/zero: is a device"},
      {"at 1 key F13\n", "night.txt:1: unknown key 'F13'"},
      {"at 1.0000000001 key a\n", "night.txt:1: at needs a time"},
      {"at -1 key a\n", "night.txt:1: at needs a time"},
      {"at 1 press a\n", "night.txt:1: unknown input"},
      {"at 1 goggles out\n", "night.txt:1: unknown goggles change 'out' (unplug | plug)"},
      {"at 1 sound\n", "night.txt:1: unknown sound change '' (lost | back)"},
      {"at 1 port taken now\n", "night.txt:1: unexpected 'now'"},
      {"at 1 terminal back\n", "night.txt:1: unknown terminal change 'back' (gone)"},
      {"at 1 button\n", "night.txt:1: button needs a duration"},
      {"end soon\n", "night.txt:1: end needs a time"},
      {"jump 3\n", "night.txt:1: unknown command 'jump'"},
      {"rate 100 extra\n", "night.txt:1: unexpected 'extra'"},
      {"sensor 0 steady +-20\n", "night.txt:1: sensor steady needs a value"},
      {"sensor 0 steady --20\n", "night.txt:1: sensor steady needs a value"},
      {"start -0:00:00.00\n", "night.txt:1: start"},
      {"rate -100\n", "night.txt:1: rate"},
      {"answer\n", "night.txt:1: answer needs a time in seconds above 0"},
      {"answer 0\n", "night.txt:1: answer needs a time in seconds above 0"},
      {"answer 30 0\n", "night.txt:1: answer needs a hold in seconds above 0"},
      {"answer 30 soon\n", "night.txt:1: answer needs a hold"},
      {"answer 30 0.5 1\n", "night.txt:1: unexpected '1'"},
      {"answer 30\nanswer 20\n", "night.txt:2: answer is given twice"},
  };
  for (const auto& C : Cases) {
    const auto Result = Sim::Parse_Script(C.Text, "night.txt", "/nonexistent-dir");
    EXPECT_FALSE(Result.Ok()) << C.Text;
    EXPECT_EQ(Result.Error().rfind(C.Starts, 0), 0U) << C.Text << " gave: " << Result.Error();
  }
}

}  // namespace

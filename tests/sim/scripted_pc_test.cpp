// The scripted set-up: a recording's values are the sensor from t = 0 until a script's sensor
// line takes over, and each part of the set-up that fails says what is wrong with its code.
#include "platform/sim/scripted_pc.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/log_lock.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

Pc::Integer Read_Sensor(Pc::Machine& Machine) {
  Pc::Registers Axes;
  Axes.Dx = Pc::Joystick_Read_Axes;
  return static_cast<Pc::Integer>(Machine.Joystick.Call(Axes).Ax);
}

TEST(Open_Scripted, Recorded_Values_Are_The_Sensor_Until_A_Later_Script_Line) {
  const std::vector<Pc::Integer> Recorded = {10, 20, 30, 40, 50, 60, 70};
  Sim::Scripted_Setup Setup;
  // Sample 5 falls at 0.05 s, where the script's own sensor line starts.
  Setup.Night = Sim::Script_Text{"rate 100\nsensor 0.05 steady 150\nend 1\n", "night", ""};
  Setup.Recording = Sim::Recording_Values(Recorded);
  auto Opened = Sim::Open_Scripted(std::move(Setup));
  ASSERT_TRUE(Opened.Ok()) << Opened.Error();
  std::vector<Pc::Integer> Read;
  for (int I = 0; I < 7; ++I) Read.push_back(Read_Sensor(Opened.Value()->Machine()));
  EXPECT_EQ(Read, (std::vector<Pc::Integer>{10, 20, 30, 40, 50, 150, 150}));
  EXPECT_TRUE(Opened.Value()->Finish().Ok());
}

TEST(Open_Scripted, A_Failed_Part_Of_The_Set_Up_Is_Bad_Input_With_Its_Message) {
  struct Case {
    const char* What;
    Sim::Scripted_Setup Setup;
    std::string Message;
  };
  std::vector<Case> Cases;
  Cases.push_back({"script", {}, "night:2: unknown command"});
  Cases.back().Setup.Night = Sim::Script_Text{"end 1\nsleep 3\n", "night", ""};
  Cases.push_back({"recording", {}, "/nonexistent/recording.txt: cannot open"});
  Cases.back().Setup.Night = Sim::Script_Text{"end 1\n", "night", ""};
  Cases.back().Setup.Recording = Sim::Recording_File{"/nonexistent/recording.txt", {}};
  Cases.push_back({"devices", {}, "cannot write the devices file /nonexistent/devices.txt"});
  Cases.back().Setup.Night = Sim::Script_Text{"end 1\n", "night", ""};
  Cases.back().Setup.Devices_Path = "/nonexistent/devices.txt";
  for (Case& One : Cases) {
    const auto Got = Sim::Open_Scripted(std::move(One.Setup));
    ASSERT_FALSE(Got.Ok()) << One.What;
    EXPECT_EQ(Got.Code(), Base::Exit_Bad_Input) << One.What;
    EXPECT_EQ(Got.Error().rfind(One.Message, 0), 0U) << One.What << ": " << Got.Error();
  }
}

// A machine refused its log (another program writes it) makes, empties and writes no file:
// the devices file it was given may be the one that program writes. Once the log is free, the
// same set-up makes the devices file anew: written beside it, it takes the name when the run
// has finished.
TEST(Open_Scripted, A_Refused_Machine_Leaves_Its_Devices_File_Alone) {
  const Test_Support::Temp_Dir Folder("somni-refused-devices");
  const std::filesystem::path Log = Folder / "somni.out";
  Test_Support::Write_File(Log, "the other program's night\r\n");
  auto Set_Up = [&Folder](const std::filesystem::path& Devices) {
    Sim::Scripted_Setup Setup;
    Setup.Night = Sim::Script_Text{"end 1\n", "night", ""};
    Setup.Log_Dir = Folder.Path().string();
    Setup.Lock_Log_Name = "somni.out";
    Setup.Devices_Path = Devices.string();
    return Setup;
  };
  const std::string Written = "0.000 led 1\n0.040 led 0\n";
  Test_Support::Write_File(Folder / "dev.txt", Written);
  {
    Posix::Log_Lock Other;  // another open file: the lock excludes it as another process
    ASSERT_TRUE(Other.Take(Log.string()));
    for (const char* Name : {"dev.txt", "new-dev.txt"}) {
      const auto Got = Sim::Open_Scripted(Set_Up(Folder / Name));
      ASSERT_FALSE(Got.Ok()) << Name;
      // Another program's log is no fault of the set-up.
      EXPECT_EQ(Got.Code(), Base::Exit_Failed) << Name << ": " << Got.Error();
    }
    EXPECT_EQ(Test_Support::Read_File(Folder / "dev.txt"), Written);
    EXPECT_FALSE(std::filesystem::exists(Folder / "new-dev.txt"));
  }
  auto Free = Sim::Open_Scripted(Set_Up(Folder / "dev.txt"));
  ASSERT_TRUE(Free.Ok()) << Free.Error();
  EXPECT_EQ(Test_Support::Read_File(Folder / "dev.txt"), Written);
  EXPECT_TRUE(Free.Value()->Finish().Ok());
  EXPECT_EQ(Test_Support::Read_File(Folder / "dev.txt"), "");
}

}  // namespace

// The sensor recorder: the start line, whole lines reaching the file every second of samples,
// an existing file never replaced, and the recording read back by the simulator's sensor-file
// reader. Beside the monitor: both on one virtual joystick, each with its own device handle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "checker/check_session.hpp"
#include "devices/goggles.hpp"
#include "platform/host/devices/joystick.hpp"
#include "platform/sim/script.hpp"
#include "platform/sim/sensor_source.hpp"
#include "tests/host/devices/test_support.hpp"

namespace {

namespace fs = std::filesystem;

class Recorder_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() /
             ("somni-recorder-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(Folder);
    Path = (Folder / "night.txt").string();
  }
  void TearDown() override { fs::remove_all(Folder); }

  std::string File_Text() const {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
  }

  // The recording's values through the simulator's own reader (--sensor-file), which takes
  // the start line as a comment.
  void Expect_Simulator_Reads(const std::vector<Pc::Integer>& Values) {
    const Base::Result<Sim::Sensor_Segment> Read = Sim::Load_Recording(Path);
    ASSERT_TRUE(Read.Ok()) << Read.Error();
    ASSERT_EQ(Read.Value().Count, Values.size());
    Sim::Recording_Replay Replay(Read.Value().Path, Read.Value().Count);
    std::vector<Pc::Integer> Got;
    for (std::uint64_t J = 0; J < Values.size(); ++J) Got.push_back(Replay.Value_At(J));
    EXPECT_EQ(Got, Values);
    EXPECT_EQ(Replay.Take_Fault(), "");
  }

  fs::path Folder;
  std::string Path;
};

std::size_t Lines_In(const std::string& Text) {
  return static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

TEST_F(Recorder_Test, Start_Line_Then_One_Count_A_Line_Written_Out_Every_Second_Of_Samples) {
  auto Made = Checker::Sensor_Recorder::Create(Path);
  ASSERT_TRUE(Made.Ok()) << Made.Error();
  Made.Value()->Start({23, 5, 9, 7});
  EXPECT_EQ(File_Text(), "# start 23:05:09.07\n");
  std::vector<Pc::Integer> Values;
  for (int I = 0; I < 250; ++I) {
    const auto Value = static_cast<Pc::Integer>(I % 7 == 0 ? -I : I);
    Values.push_back(Value);
    Made.Value()->Add(Value);
    const std::string Text = File_Text();
    // Whole lines only, and never more than a second (100 samples) behind.
    ASSERT_EQ(Text.back(), '\n');
    ASSERT_EQ(Lines_In(Text), 1 + static_cast<std::size_t>(I + 1) / 100 * 100) << I;
  }
  ASSERT_TRUE(Made.Value()->Finish()) << Made.Value()->Error();
  const std::string Text = File_Text();
  EXPECT_EQ(Lines_In(Text), 251u);
  EXPECT_EQ(Text.substr(0, 26), "# start 23:05:09.07\n0\n1\n2\n");
}

TEST_F(Recorder_Test, The_Simulators_Sensor_File_Reader_Takes_The_Recording) {
  auto Made = Checker::Sensor_Recorder::Create(Path);
  ASSERT_TRUE(Made.Ok()) << Made.Error();
  Made.Value()->Start({0, 0, 0, 0});
  const std::vector<Pc::Integer> Values = {120, 3, -32768, 32767, 0, 199};
  for (const Pc::Integer Value : Values) Made.Value()->Add(Value);
  ASSERT_TRUE(Made.Value()->Finish()) << Made.Value()->Error();
  Expect_Simulator_Reads(Values);
}

TEST_F(Recorder_Test, An_Existing_File_Is_Never_Replaced) {
  std::ofstream(Path) << "yesterday\n";
  const auto Made = Checker::Sensor_Recorder::Create(Path);
  EXPECT_FALSE(Made.Ok());
  EXPECT_EQ(Made.Code(), Base::Exit_Bad_Input);
  EXPECT_NE(Made.Error().find("the file was not changed"), std::string::npos) << Made.Error();
  EXPECT_EQ(File_Text(), "yesterday\n");
  const auto In_No_Folder =
      Checker::Sensor_Recorder::Create((Folder / "missing" / "x.txt").string());
  EXPECT_FALSE(In_No_Folder.Ok());
  EXPECT_EQ(In_No_Folder.Code(), Base::Exit_Failed);
}

// The recorder and the monitor's goggle interface each open the same (virtual) joystick, as two
// programs each open the same event device; the axis moves between samples. What the recorder
// writes is what the monitor read at the same sample.
TEST_F(Recorder_Test, Beside_The_Monitor_Both_Read_The_Same_Joystick) {
  Device_Test::Use_Test_Sdl_Environment();
  Host::Sdl_Joystick Recorder_Stick(Host::Stick_Pace::Unpaced);
  ASSERT_EQ(Recorder_Stick.Error(), "");
  if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick is plugged in; this test needs its own";
  Device_Test::Virtual_Stick Goggles(2, 1);
  ASSERT_TRUE(Goggles.Attached());
  Host::Sdl_Joystick Monitor_Stick(Host::Stick_Pace::Unpaced);

  Device_Test::Inert_Speaker Speaker;
  Device_Test::Inert_Ports Ports;
  Device_Test::Goggle_Machine Monitor_Machine(Monitor_Stick, Speaker, Ports);
  const Pc::Word Tone = 400;
  Devices::Goggle_Interface Monitor_Goggles(Monitor_Machine.Machine(), Tone);
  Device_Test::Goggle_Machine Recorder_Machine(Recorder_Stick, Speaker, Ports);

  auto Made = Checker::Sensor_Recorder::Create(Path);
  ASSERT_TRUE(Made.Ok()) << Made.Error();
  class Fixed_Clock final : public Pc::Clock {
   public:
    Pc::Clock_Time Time_Of_Day() override { return {22, 59, 58, 99}; }
  } Clock;

  const std::vector<Sint16> Trace = {0, 16384, -16384, 32767, -32768, 1000, 8000, -8000};
  std::vector<Pc::Integer> Monitor_Saw;
  std::size_t Next = 0;
  Goggles.Set_Axis(0, Trace[Next++]);
  Checker::Record(*Made.Value(), Recorder_Machine.Machine(), Clock, [&] {
    Devices::Stick_State Stick;
    Monitor_Goggles.Read_Stick(Stick);
    Monitor_Saw.push_back(Stick.Axis[0]);
    if (Next == Trace.size()) return true;
    Goggles.Set_Axis(0, Trace[Next++]);
    return false;
  });
  ASSERT_TRUE(Made.Value()->Finish()) << Made.Value()->Error();

  std::vector<Pc::Integer> Want;
  for (const Sint16 Value : Trace) Want.push_back(static_cast<Pc::Integer>(Host::Axis_Count(Value)));
  EXPECT_EQ(Monitor_Saw, Want);
  std::string Expected_Text = "# start 22:59:58.99\n";
  for (const Pc::Integer Value : Want) Expected_Text += std::to_string(Value) + "\n";
  EXPECT_EQ(File_Text(), Expected_Text);
}

// A joystick lost during the night: the samples while it is gone are recorded as the monitor
// reads them (0), and one line says when it went and one when it came back.
TEST_F(Recorder_Test, A_Joystick_Lost_And_Back_Is_Recorded_As_Zero_And_Said) {
  Device_Test::Use_Test_Sdl_Environment();
  Host::Sdl_Joystick Stick(Host::Stick_Pace::Unpaced);
  ASSERT_EQ(Stick.Error(), "");
  if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick is plugged in; this test needs its own";
  auto Goggles = std::make_unique<Device_Test::Virtual_Stick>(2, 1);
  ASSERT_TRUE(Goggles->Attached());
  Goggles->Set_Axis(0, 16384);

  Device_Test::Inert_Speaker Speaker;
  Device_Test::Inert_Ports Ports;
  Device_Test::Goggle_Machine Machine(Stick, Speaker, Ports);
  auto Made = Checker::Sensor_Recorder::Create(Path);
  ASSERT_TRUE(Made.Ok()) << Made.Error();
  class Fixed_Clock final : public Pc::Clock {
   public:
    Pc::Clock_Time Time_Of_Day() override { return {3, 4, 5, 0}; }
  } Clock;

  std::vector<std::string> Said;
  Checker::Joystick_Watch Watch;
  Watch.Present = [&] { return Stick.Info().Present; };
  Watch.Say = [&](const std::string& Line) { Said.push_back(Line); };
  Watch.Every = 1;
  int Samples = 1;
  Checker::Record(*Made.Value(), Machine.Machine(), Clock, [&] {
    if (Samples == 3) Goggles.reset();  // unplugged after the third sample
    if (Samples == 6) {
      Goggles = std::make_unique<Device_Test::Virtual_Stick>(2, 1);
      Goggles->Set_Axis(0, 16384);
    }
    return ++Samples > 9;
  }, Watch);
  ASSERT_TRUE(Made.Value()->Finish()) << Made.Value()->Error();

  const std::string Live = std::to_string(Host::Axis_Count(16384));
  EXPECT_EQ(File_Text(), "# start 03:04:05.00\n" + Live + "\n" + Live + "\n" + Live + "\n0\n0\n0\n" +
                             Live + "\n" + Live + "\n" + Live + "\n");
  ASSERT_EQ(Said.size(), 2U);
  EXPECT_EQ(Said[0], "somnilumina-check: the joystick went at 03:04:05; recorded as 0, as the "
                     "monitor reads it, until it comes back");
  EXPECT_EQ(Said[1], "somnilumina-check: the joystick came back at 03:04:05");
}

}  // namespace

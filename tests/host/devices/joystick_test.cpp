// The goggle interface reading the host joystick, with SDL's virtual joysticks as the goggles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host/timing/monotonic.hpp"

#include "devices/goggles.hpp"
#include "platform/host/devices/device_log.hpp"
#include "platform/host/devices/joystick.hpp"
#include "platform/host/host_services.hpp"
#include "tests/host/devices/test_support.hpp"

namespace {

class Host_Joystick : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Device_Test::Use_Test_Sdl_Environment(); }

  void SetUp() override {
    Joystick = Host::Make_Sdl_Joystick();
    const auto* Host_Stick = dynamic_cast<Host::Sdl_Joystick*>(Joystick.get());
    ASSERT_NE(Host_Stick, nullptr);
    ASSERT_EQ(Host_Stick->Error(), "");
    if (SDL_NumJoysticks() > 0)
      GTEST_SKIP() << "a joystick is plugged in; these tests need none but their own";
    Machine = std::make_unique<Device_Test::Goggle_Machine>(*Joystick, Speaker, Ports);
    Goggles = std::make_unique<Devices::Goggle_Interface>(Machine->Machine(), Alarm_Frequency);
  }

  Devices::Stick_State Read_Stick() {
    Devices::Stick_State Stick;
    Stick.Axis.fill(-1);
    Goggles->Read_Stick(Stick);
    return Stick;
  }

  Devices::Button_State Read_Buttons() {
    Devices::Button_State Buttons;
    Buttons.Pressed.fill(true);
    Goggles->Read_Buttons(Buttons);
    return Buttons;
  }

  void Expect_None_Found() {
    EXPECT_EQ(Read_Stick().Axis, (std::array<Pc::Integer, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Read_Buttons().Pressed, (std::array<bool, 4>{false, false, false, false}));
  }

  std::unique_ptr<Pc::Bios_Joystick> Joystick;
  Device_Test::Inert_Speaker Speaker;
  Device_Test::Inert_Ports Ports;
  Pc::Word Alarm_Frequency = 400;
  std::unique_ptr<Device_Test::Goggle_Machine> Machine;
  std::unique_ptr<Devices::Goggle_Interface> Goggles;
};

struct Axis_Case {
  Sint16 Value;
  Pc::Integer Count;
};
// Both ends, the middle and the quarters of the range.
constexpr std::array<Axis_Case, 5> Axis_Cases{
    {{-32768, 0}, {-16384, 64}, {0, 128}, {16384, 191}, {32767, 255}}};

TEST_F(Host_Joystick, Axis_Counts_Span_The_Range_In_The_Order_Ax_Bx_Cx_Dx) {
  Device_Test::Virtual_Stick Stick(4, 4);
  ASSERT_TRUE(Stick.Attached()) << SDL_GetError();
  // Each round puts a different case on each axis, so a mixed-up axis order shows.
  for (std::size_t Round = 0; Round < Axis_Cases.size(); ++Round) {
    std::array<Pc::Integer, 4> Expected{};
    for (std::size_t Axis = 0; Axis < 4; ++Axis) {
      const Axis_Case& Case = Axis_Cases[(Round + Axis) % Axis_Cases.size()];
      Stick.Set_Axis(static_cast<int>(Axis), Case.Value);
      Expected[Axis] = Case.Count;
    }
    EXPECT_EQ(Read_Stick().Axis, Expected) << "round " << Round;
  }
}

TEST_F(Host_Joystick, Each_Button_Reads_On_Its_Own_Bit_Held_As_Zero) {
  Device_Test::Virtual_Stick Stick(4, 4);
  ASSERT_TRUE(Stick.Attached()) << SDL_GetError();
  // Held buttons as a mask of buttons 1 to 4.
  for (const unsigned Held : {0x0U, 0x1U, 0x2U, 0x4U, 0x8U, 0x5U, 0xFU}) {
    for (int Button = 0; Button < 4; ++Button)
      Stick.Set_Button(Button, ((Held >> Button) & 1U) != 0);
    const Devices::Button_State Buttons = Read_Buttons();
    for (unsigned Button = 0; Button < 4; ++Button)
      EXPECT_EQ(Buttons.Pressed[Button], ((Held >> Button) & 1U) != 0)
          << "held " << Held << ", button " << Button + 1;

    Pc::Registers In;
    In.Ax = Pc::Joystick_Function << 8;
    In.Dx = Pc::Joystick_Read_Switches;
    const Pc::Registers Out = Joystick->Call(In);
    EXPECT_EQ(Pc::Low_Byte(Out.Ax), ((~Held & 0xFU) << 4)) << "held " << Held;
    EXPECT_FALSE(Out.Carry);
  }
}

TEST_F(Host_Joystick, Missing_Axes_Read_Zero_And_Missing_Buttons_Released) {
  // The goggles themselves: one axis and one button.
  Device_Test::Virtual_Stick Stick(1, 1, "test goggles");
  ASSERT_TRUE(Stick.Attached()) << SDL_GetError();
  Stick.Set_Axis(0, 32767);
  Stick.Set_Button(0, true);
  EXPECT_EQ(Read_Stick().Axis, (std::array<Pc::Integer, 4>{255, 0, 0, 0}));
  EXPECT_EQ(Read_Buttons().Pressed, (std::array<bool, 4>{true, false, false, false}));

  const Host::Joystick_Info Info = dynamic_cast<Host::Sdl_Joystick&>(*Joystick).Info();
  EXPECT_TRUE(Info.Present);
  EXPECT_EQ(Info.Name, "test goggles");
  EXPECT_EQ(Info.Axes, 1);
  EXPECT_EQ(Info.Buttons, 1);
}

// At its start the devices log says which joystick is read as the goggles, or that none is.
TEST_F(Host_Joystick, The_Start_Says_Which_Joystick_Was_Found_In_One_Line) {
  const std::string Log_Path = Host::Device_Log_Path();
  if (Log_Path.empty()) GTEST_SKIP() << "no devices log could be opened here";
  auto Count = [&](const std::string& Line) {
    std::ifstream In(Log_Path);
    std::size_t Found = 0;
    for (std::string Text; std::getline(In, Text);) Found += Text.find(Line) != std::string::npos ? 1U : 0U;
    return Found;
  };
  const std::string None = "joystick: none found at the start";
  const std::string Named = "joystick: start test goggles, read as the goggles";
  const std::size_t None_Before = Count(None);
  { const auto Alone = Host::Make_Sdl_Joystick(); }
  EXPECT_EQ(Count(None), None_Before + 1);
  Device_Test::Virtual_Stick Stick(1, 1, "start test goggles");
  ASSERT_TRUE(Stick.Attached()) << SDL_GetError();
  const std::size_t Named_Before = Count(Named);
  { const auto With_Goggles = Host::Make_Sdl_Joystick(); }
  EXPECT_EQ(Count(Named), Named_Before + 1);
  EXPECT_EQ(Count(None), None_Before + 1);
}

TEST_F(Host_Joystick, Unplugged_Reads_As_None_And_Plugging_In_Is_Taken_Up) {
  Expect_None_Found();
  EXPECT_FALSE(dynamic_cast<Host::Sdl_Joystick&>(*Joystick).Info().Present);

  for (int Plugging = 1; Plugging <= 2; ++Plugging) {
    SCOPED_TRACE(Plugging);
    Device_Test::Virtual_Stick Stick(4, 4);
    ASSERT_TRUE(Stick.Attached()) << SDL_GetError();
    Stick.Set_Axis(0, 16384);
    Stick.Set_Axis(3, -16384);
    Stick.Set_Button(0, true);
    EXPECT_EQ(Read_Stick().Axis, (std::array<Pc::Integer, 4>{191, 128, 128, 64}));
    EXPECT_EQ(Read_Buttons().Pressed, (std::array<bool, 4>{true, false, false, false}));

    Stick.Detach();
    Expect_None_Found();
  }
}

TEST_F(Host_Joystick, The_First_Joystick_Found_Is_The_Game_Ports_Stick) {
  Device_Test::Virtual_Stick First(4, 4, "first");
  Device_Test::Virtual_Stick Second(4, 4, "second");
  ASSERT_TRUE(First.Attached() && Second.Attached()) << SDL_GetError();
  First.Set_Axis(0, 16384);
  Second.Set_Axis(0, -16384);
  Second.Set_Button(1, true);
  EXPECT_EQ(Read_Stick().Axis[0], 191);
  EXPECT_EQ(Read_Buttons().Pressed, (std::array<bool, 4>{false, false, false, false}));

  // With the first one gone, the one left is the first found.
  First.Detach();
  EXPECT_EQ(Read_Stick().Axis[0], 64);
  EXPECT_EQ(Read_Buttons().Pressed, (std::array<bool, 4>{false, true, false, false}));
}

// The two reads of a pass may see one sample (a switches read within 1 ms of an axes read takes
// the state that read brought up to date, once); the switches reads after it, as in a loop
// waiting for a button to be let go, see the device as it is.
TEST_F(Host_Joystick, Switches_Reads_After_An_Axes_Read_See_The_Button_As_It_Is) {
  Device_Test::Virtual_Stick Stick(1, 1);
  ASSERT_TRUE(Stick.Attached()) << SDL_GetError();
  for (const bool Held_At_Axes_Read : {true, false}) {
    Stick.Set_Button(0, Held_At_Axes_Read);
    (void)Read_Stick();
    Stick.Set_Button(0, !Held_At_Axes_Read);
    (void)Read_Buttons();  // one sample with the axes read, or a fresh one
    EXPECT_EQ(Read_Buttons().Pressed[0], !Held_At_Axes_Read);
    EXPECT_EQ(Read_Buttons().Pressed[0], !Held_At_Axes_Read);
  }
}

TEST_F(Host_Joystick, Other_Functions_And_Subfunctions_Set_The_Carry) {
  Device_Test::Virtual_Stick Stick(4, 4);
  ASSERT_TRUE(Stick.Attached()) << SDL_GetError();
  Pc::Registers Not_Joystick;
  Not_Joystick.Ax = 0x8500;
  Not_Joystick.Dx = Pc::Joystick_Read_Axes;
  EXPECT_TRUE(Joystick->Call(Not_Joystick).Carry);

  Pc::Registers No_Such_Subfunction;
  No_Such_Subfunction.Ax = Pc::Joystick_Function << 8;
  No_Such_Subfunction.Dx = 2;
  const Pc::Registers Out = Joystick->Call(No_Such_Subfunction);
  EXPECT_TRUE(Out.Carry);
  EXPECT_EQ(Out.Dx, 2);
}

// The recording beside the reads: the goggles follow a trace, a new count every 100 ms, while
// the reads come as the monitor's do, at every sample in some stretches and none at all in
// others (a flash pass holds the loop 400 ms). The recording has a line for every instant of
// the sample clock, and its counts are the trace's, in order, each held as long as the trace
// held it; every count a read took is in it.
TEST_F(Host_Joystick, The_Recording_Has_Every_Sample_Of_The_Clock_Whether_Or_Not_A_Read_Takes_It) {
  Device_Test::Virtual_Stick Goggles_Stick(2, 1);
  ASSERT_TRUE(Goggles_Stick.Attached());
  auto& Stick = dynamic_cast<Host::Sdl_Joystick&>(*Joystick);
  std::vector<Pc::Word> Trace;
  for (int I = 0; I < 16; ++I) Trace.push_back(Host::Axis_Count(static_cast<Sint16>(-30000 + I * 4000)));
  Goggles_Stick.Set_Axis(0, -30000);
  (void)Read_Stick();  // the stick taken up, its first state read

  std::mutex Lock;
  std::vector<Pc::Integer> Recorded;
  const std::int64_t Started = Host::Monotonic_Signed_Ns();
  Stick.Start_Recording([&](Pc::Integer Count) {
    const std::lock_guard<std::mutex> Hold(Lock);
    Recorded.push_back(Count);
  });
  std::vector<Pc::Integer> Read;
  std::vector<std::int64_t> Set_At;  // when each count was given, as this thread came to it
  constexpr std::int64_t Step_Ns = 100'000'000;
  for (std::size_t I = 0; I < Trace.size(); ++I) {
    Goggles_Stick.Set_Axis(0, static_cast<Sint16>(-30000 + static_cast<int>(I) * 4000));
    Set_At.push_back(Host::Monotonic_Signed_Ns());
    const std::int64_t Until = Started + static_cast<std::int64_t>(I + 1) * Step_Ns;
    if (I % 4 == 1) {
      // A flash pass: no read for the whole step and into the next.
      Host::Sleep_Until_Ns(static_cast<std::uint64_t>(Until));
      continue;
    }
    while (Host::Monotonic_Signed_Ns() < Until - 15'000'000) Read.push_back(Read_Stick().Axis[0]);
    Host::Sleep_Until_Ns(static_cast<std::uint64_t>(Until));
  }
  const std::int64_t Stopped = Host::Monotonic_Signed_Ns();
  Stick.Stop_Recording();

  // A line for every instant from the start to the stop.
  const auto Instants = static_cast<long>((Stopped - Started) / Host::Sample_Period_Ns);
  EXPECT_LE(std::labs(static_cast<long>(Recorded.size()) - Instants), 2L);
  // The trace's counts in order, nothing between them, each starting at the instant it was given.
  // The instant is taken from when this thread gave it, not from the plan: on a loaded machine
  // this thread wakes late too, and that must not count against the recording.
  std::vector<std::pair<Pc::Integer, long>> Runs;  // a count and the line it starts on
  for (std::size_t Line = 0; Line < Recorded.size(); ++Line) {
    if (Runs.empty() || Runs.back().first != Recorded[Line])
      Runs.emplace_back(Recorded[Line], static_cast<long>(Line));
  }
  ASSERT_EQ(Runs.size(), Trace.size());
  for (std::size_t I = 0; I < Runs.size(); ++I) {
    EXPECT_EQ(Runs[I].first, Trace[I]) << "step " << I;
    if (I > 0) {
      const long Given = static_cast<long>((Set_At[I] - Started) / Host::Sample_Period_Ns);
      EXPECT_LE(std::labs(Runs[I].second - Given), 4L) << "step " << I;
    }
  }
  // What the reads took is what was recorded, in the same order.
  std::size_t At = 0;
  for (const Pc::Integer Count : Read) {
    while (At < Recorded.size() && Recorded[At] != Count) ++At;
    EXPECT_LT(At, Recorded.size()) << "a read took " << Count << ", which the recording lacks there";
  }
  EXPECT_GT(Read.size(), 50U);
}

TEST_F(Host_Joystick, The_Recording_Reads_Zero_While_The_Goggles_Are_Unplugged) {
  Device_Test::Virtual_Stick Goggles_Stick(2, 1);
  ASSERT_TRUE(Goggles_Stick.Attached());
  Goggles_Stick.Set_Axis(0, 0);
  (void)Read_Stick();
  auto& Stick = dynamic_cast<Host::Sdl_Joystick&>(*Joystick);
  std::mutex Lock;
  std::vector<Pc::Integer> Recorded;
  Stick.Start_Recording([&](Pc::Integer Count) {
    const std::lock_guard<std::mutex> Hold(Lock);
    Recorded.push_back(Count);
  });
  Host::Sleep_Until_Ns(Host::Monotonic_Ns() + 200'000'000);
  Goggles_Stick.Detach();
  Host::Sleep_Until_Ns(Host::Monotonic_Ns() + 200'000'000);
  Stick.Stop_Recording();
  ASSERT_GT(Recorded.size(), 30U);
  EXPECT_EQ(Recorded.front(), Host::Axis_Count(0));
  EXPECT_EQ(Recorded.back(), 0);
  // Plugged, then unplugged: one change, from the middle count to 0.
  const auto Changes = std::count_if(Recorded.begin() + 1, Recorded.end(), [&, Previous = Recorded.front()](Pc::Integer C) mutable {
    const bool Changed = C != Previous;
    Previous = C;
    return Changed;
  });
  EXPECT_EQ(Changes, 1);
}

}  // namespace

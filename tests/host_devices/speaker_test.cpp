// The host speaker heard through SDL's disk audio driver: the samples it writes to the file are
// what a sound card would play.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "devices/goggles.hpp"
#include "platform/host/devices_host.hpp"
#include "platform/host/host_services.hpp"
#include "tests/host_devices/test_support.hpp"

namespace {

using std::chrono::milliseconds;

// Long enough for a change to reach the file: one audio buffer, and the disk driver's file
// buffer of a few thousand samples.
constexpr milliseconds Settle{200};
constexpr milliseconds Listen{300};

class Host_Speaker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Device_Test::Use_Test_Sdl_Environment(); }

  void SetUp() override {
    Speaker = Host::Make_Sdl_Speaker();
    Device = dynamic_cast<Host::Sdl_Speaker*>(Speaker.get());
    ASSERT_NE(Device, nullptr);
    ASSERT_TRUE(Device->Output().has_value()) << Device->Error();
    ASSERT_EQ(Device->Output()->Driver, "disk");
    Rate = Device->Output()->Rate_Hz;
    Channels = static_cast<std::size_t>(Device->Output()->Channels);
    ASSERT_GT(Rate, 0);
    ASSERT_GT(Channels, 0U);
  }

  std::uintmax_t File_Size() const {
    std::error_code Ignored;
    const std::uintmax_t Size = std::filesystem::file_size(Device_Test::Disk_Audio_File(), Ignored);
    return Size == static_cast<std::uintmax_t>(-1) ? 0 : Size;
  }

  // Where the file ends now, at a whole frame.
  std::uintmax_t Mark() const {
    const std::uintmax_t Frame_Bytes = sizeof(Sint16) * Channels;
    return File_Size() / Frame_Bytes * Frame_Bytes;
  }

  // The first channel's samples written since From.
  std::vector<Sint16> Samples_Since(std::uintmax_t From) const {
    const std::uintmax_t To = Mark();
    std::vector<Sint16> Frames;
    if (To <= From) return Frames;
    std::vector<Sint16> All((To - From) / sizeof(Sint16));
    std::ifstream File(Device_Test::Disk_Audio_File(), std::ios::binary);
    File.seekg(static_cast<std::streamoff>(From));
    File.read(reinterpret_cast<char*>(All.data()),
              static_cast<std::streamsize>(All.size() * sizeof(Sint16)));
    for (std::size_t I = 0; I < All.size(); I += Channels) Frames.push_back(All[I]);
    return Frames;
  }

  // The samples that reach the file from now on, for Length.
  std::vector<Sint16> Record(milliseconds Length) const {
    const std::uintmax_t From = Mark();
    std::this_thread::sleep_for(Length);
    return Samples_Since(From);
  }

  // What sounds once a change has settled.
  std::vector<Sint16> Listen_After_Settling() const {
    std::this_thread::sleep_for(Settle);
    return Record(Listen);
  }

  // The frequency from the first to the last rising edge; 0 with fewer than three edges.
  double Measured_Hz(const std::vector<Sint16>& Samples) const {
    std::vector<std::size_t> Edges;
    for (std::size_t I = 1; I < Samples.size(); ++I)
      if (Samples[I - 1] < 0 && Samples[I] > 0) Edges.push_back(I);
    if (Edges.size() < 3) return 0;
    return static_cast<double>(Edges.size() - 1) * Rate /
           static_cast<double>(Edges.back() - Edges.front());
  }

  static bool Silent(const std::vector<Sint16>& Samples) {
    return std::all_of(Samples.begin(), Samples.end(), [](Sint16 S) { return S == 0; });
  }

  void Expect_Tone(const std::vector<Sint16>& Samples, double Hertz) const {
    ASSERT_FALSE(Samples.empty()) << "nothing reached the file";
    EXPECT_NEAR(Measured_Hz(Samples), Hertz, Hertz * 0.01);
    // A square wave of moderate loudness, symmetric about silence.
    EXPECT_EQ(*std::max_element(Samples.begin(), Samples.end()), Host::Tone_Amplitude);
    EXPECT_EQ(*std::min_element(Samples.begin(), Samples.end()), -Host::Tone_Amplitude);
  }

  void Expect_Silence(const std::vector<Sint16>& Samples) const {
    ASSERT_FALSE(Samples.empty()) << "nothing reached the file";
    EXPECT_TRUE(Silent(Samples));
  }

  std::unique_ptr<Pc::Speaker> Speaker;
  Host::Sdl_Speaker* Device = nullptr;
  int Rate = 0;
  std::size_t Channels = 0;
};

TEST_F(Host_Speaker, Is_Silent_Until_A_Tone) { Expect_Silence(Listen_After_Settling()); }

TEST_F(Host_Speaker, Sounds_The_Alarm_Pitch_Through_The_Goggle_Interface) {
  Device_Test::Inert_Ports Ports;
  Device_Test::Inert_Joystick Joystick;
  Device_Test::Goggle_Machine Machine(Joystick, *Speaker, Ports);
  Pc::Word Alarm_Frequency = 400;
  Devices::Goggle_Interface Goggles(Machine.Machine(), Alarm_Frequency);

  Goggles.Alarm_Tone_On();
  Expect_Tone(Listen_After_Settling(), 400);
  // The pitch is read at each call.
  Alarm_Frequency = 1000;
  Goggles.Alarm_Tone_On();
  Expect_Tone(Listen_After_Settling(), 1000);
  Goggles.Alarm_Tone_Off();
  Expect_Silence(Listen_After_Settling());
}

TEST_F(Host_Speaker, Frequencies_Without_A_Divisor_Leave_It_As_It_Was) {
  for (const Pc::Word Ignored : {Pc::Word{0}, Pc::Word{18}}) {
    SCOPED_TRACE(Ignored);
    Speaker->Tone(Ignored);
    Expect_Silence(Listen_After_Settling());
    Speaker->Tone(400);
    Speaker->Tone(Ignored);
    Expect_Tone(Listen_After_Settling(), 400);
    Speaker->Off();
  }
}

TEST_F(Host_Speaker, The_Lowest_And_Other_Pitches_Sound) {
  // 19 Hz is the lowest whose divisor fits; its period is long, so it is listened to longer.
  Speaker->Tone(19);
  std::this_thread::sleep_for(Settle);
  Expect_Tone(Record(milliseconds(500)), 19);
  for (const Pc::Word Hertz : {Pc::Word{100}, Pc::Word{2500}, Pc::Word{8000}}) {
    SCOPED_TRACE(Hertz);
    Speaker->Tone(Hertz);
    Expect_Tone(Listen_After_Settling(), Hertz);
  }
}

TEST_F(Host_Speaker, Off_Silences_And_A_Tone_Afterwards_Sounds_Again) {
  Speaker->Tone(400);
  Expect_Tone(Listen_After_Settling(), 400);
  Speaker->Off();
  Expect_Silence(Listen_After_Settling());
  Speaker->Off();
  Expect_Silence(Listen_After_Settling());
  Speaker->Tone(600);
  Expect_Tone(Listen_After_Settling(), 600);
}

TEST_F(Host_Speaker, A_Pitch_Change_While_Sounding_Keeps_The_Phase) {
  // Switching between 400 and 800 Hz many times at times unrelated to the wave: with the phase
  // kept, every half period lasts between those of the two pitches; a wave that restarted at a
  // change would cut one short or draw one out at most changes.
  Speaker->Tone(400);
  std::this_thread::sleep_for(Settle);
  const std::uintmax_t From = Mark();
  for (int Change = 0; Change < 12; ++Change) {
    Speaker->Tone(Change % 2 == 0 ? 800 : 400);
    std::this_thread::sleep_for(milliseconds(37 + 11 * (Change % 3)));
  }
  Speaker->Tone(800);
  Expect_Tone(Listen_After_Settling(), 800);  // the last pitch, settled

  // Everything from before the first change on, in half periods without the cut ones at both
  // ends.
  const std::vector<Sint16> Heard = Samples_Since(From);
  ASSERT_FALSE(Heard.empty());
  std::vector<std::size_t> Runs;
  std::size_t Run = 0;
  bool First = true;
  for (std::size_t I = 1; I < Heard.size(); ++I) {
    ++Run;
    if ((Heard[I] > 0) != (Heard[I - 1] > 0)) {
      if (!First) Runs.push_back(Run);
      First = false;
      Run = 0;
    }
  }
  const double Shortest = Rate / *Host::Tone_Pitch_Hz(800) / 2;
  const double Longest = Rate / *Host::Tone_Pitch_Hz(400) / 2;
  std::size_t Short_Ones = 0, Long_Ones = 0;
  for (const std::size_t Length : Runs) {
    EXPECT_GE(static_cast<double>(Length), Shortest - 1);
    EXPECT_LE(static_cast<double>(Length), Longest + 1);
    if (static_cast<double>(Length) < Shortest + 1) ++Short_Ones;
    if (static_cast<double>(Length) > Longest - 1) ++Long_Ones;
  }
  EXPECT_GT(Short_Ones, 0U) << "no 800 Hz half periods heard";
  EXPECT_GT(Long_Ones, 0U) << "no 400 Hz half periods heard";
}

}  // namespace

// What the check says about each device: the advice on access only where access is missing,
// and the right group or session for it.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "checker/check_report.hpp"

namespace {

// Part in Text, read as running words: a line break and its indent count as one blank.
bool Has(const std::string& Text, const std::string& Part) {
  std::string Words;
  for (const char C : Text) {
    const bool Blank = C == ' ' || C == '\n';
    if (Blank && !Words.empty() && Words.back() == ' ') continue;
    Words += Blank ? ' ' : C;
  }
  return Words.find(Part) != std::string::npos;
}

// The widest line of Text, so that the report fits an 80-column terminal.
std::size_t Widest_Line(const std::string& Text) {
  std::size_t Widest = 0;
  std::size_t From = 0;
  while (From < Text.size()) {
    std::size_t End = Text.find('\n', From);
    if (End == std::string::npos) End = Text.size();
    Widest = std::max(Widest, End - From);
    From = End + 1;
  }
  return Widest;
}

TEST(Check_Report, Joystick_Advice_On_Access_Only_When_An_Input_Device_Refused_Us) {
  struct Case {
    const char* Name;
    bool Present;
    Checker::Device_Access Events;
    bool Seat;
    bool Group_Advice;
    bool Seat_Words;
  };
  const Case Cases[] = {
      {"found", true, {5, 0, 5}, false, false, false},
      {"none, all readable", false, {3, 3, 0}, false, false, false},
      {"none, no event devices", false, {0, 0, 0}, true, false, false},
      {"none, some refused, ssh", false, {6, 2, 4}, false, true, false},
      {"none, some refused, on a seat", false, {6, 2, 4}, true, true, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Host::Joystick_Info Info;
    Info.Present = C.Present;
    Info.Name = "Goggle Stick";
    Info.Axes = 2;
    Info.Buttons = 1;
    const std::string Text = Checker::Joystick_Report(Info, "", C.Events, C.Seat);
    EXPECT_EQ(Has(Text, "Goggle Stick (2 axes, 1 buttons)"), C.Present) << Text;
    EXPECT_EQ(Has(Text, "sudo usermod -aG input $USER"), C.Group_Advice) << Text;
    EXPECT_EQ(Has(Text, "uaccess"), C.Seat_Words) << Text;
    if (C.Group_Advice) {
      EXPECT_TRUE(Has(Text, "4 of the 6 input devices")) << Text;
    }
    EXPECT_LE(Widest_Line(Text), 80u) << Text;
  }
  EXPECT_TRUE(Has(Checker::Joystick_Report({}, "no driver", {}, false), "(no driver)"));
}

TEST(Check_Report, Parallel_Port_Names_The_Lp_Group_Only_When_The_Open_Was_Refused) {
  struct Case {
    int Open_Errno;
    bool Claimed;
    const char* Must_Say;
    bool Lp_Group;
  };
  const Case Cases[] = {
      {0, true, "the LEDs on data line D0", false},
      {ENOENT, false, "sudo modprobe ppdev", false},
      {EACCES, false, "sudo usermod -aG lp $USER", true},
      {EPERM, false, "you may not use it", true},
      {EBUSY, false, "claimed by another driver", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Open_Errno);
    Host::Port_Status Status;
    Status.Path = "/dev/parport0";
    Status.Claimed = C.Claimed;
    if (!C.Claimed) Status.Error = "claimed by another driver";
    const std::string Text = Checker::Port_Report(Status, C.Open_Errno);
    EXPECT_TRUE(Has(Text, C.Must_Say)) << Text;
    EXPECT_EQ(Has(Text, "'lp' group"), C.Lp_Group) << Text;
    EXPECT_EQ(Has(Text, "LEDs stay dark"), !C.Claimed) << Text;
    EXPECT_LE(Widest_Line(Text), 80u) << Text;
  }
}

TEST(Check_Report, Names_From_The_Devices_Reach_The_Terminal_Escaped) {
  // A name is whatever the device or its driver says: here one that would clear the screen and
  // retitle the terminal if it were printed as it is.
  const std::string Hostile = "Pad\x1b[2J\x1b]0;owned\x07\x9b";
  Host::Joystick_Info Stick;
  Stick.Present = true;
  Stick.Name = Hostile;
  Stick.Axes = 2;
  Stick.Buttons = 2;
  Host::Audio_Output Output;
  Output.Driver = "alsa\r";
  Output.Device = Hostile;
  Output.Rate_Hz = 48000;
  // The port's holder is named by its process name, which any program sets as it likes.
  Host::Port_Status Held;
  Held.Path = "/dev/parport0";
  Held.In_Use = true;
  Held.Holder = Hostile + "\n (process 4711)";
  const std::string Texts[] = {
      Checker::Joystick_Report(Stick, {}, {}, false),
      Checker::Joystick_Report({}, Hostile, {}, false),
      Checker::Audio_Report(Output, {}, {}, false, {}),
      Checker::Audio_Report(Output, {}, {}, false, "muted on " + Hostile),
      Checker::Audio_Report(std::nullopt, Hostile, {}, false, {}),
      Checker::Port_Report(Held, 0),
  };
  for (const std::string& Text : Texts) {
    SCOPED_TRACE(Text);
    for (const char C : Text) {
      const auto Byte = static_cast<unsigned char>(C);
      EXPECT_TRUE(C == '\n' || (Byte >= 0x20 && Byte != 0x7F && Byte < 0x80)) << int{Byte};
    }
    EXPECT_TRUE(Has(Text, "\\x1B[2J")) << Text;
  }
  EXPECT_TRUE(Has(Texts[0], "Pad\\x1B[2J\\x1B]0;owned\\x07\\x9B (2 axes, 2 buttons)")) << Texts[0];
  EXPECT_TRUE(Has(Texts[2], "SDL driver alsa\\x0D")) << Texts[2];
  EXPECT_TRUE(Has(Texts[5], "\\x9B\\x0A (process 4711)")) << Texts[5];
}

TEST(Check_Report, A_Port_In_Use_Names_Its_Holder_And_Is_Left_Alone) {
  Host::Port_Status Status;
  Status.Path = "/dev/parport0";
  Status.In_Use = true;
  Status.Holder = "somnilumina (process 4711)";
  Status.Error = "in use by somnilumina (process 4711)";
  // The port can be opened, so the open's errno is 0.
  const std::string Text = Checker::Port_Report(Status, 0);
  EXPECT_TRUE(Has(Text, "in use by somnilumina (process 4711)")) << Text;
  EXPECT_TRUE(Has(Text, "end that program to try the LEDs here")) << Text;
  EXPECT_FALSE(Has(Text, "'lp' group")) << Text;
  EXPECT_LE(Widest_Line(Text), 80u) << Text;

  // A claim that the kernel still holds up is said as such, never as an open's "Success".
  Host::Port_Status Waiting;
  Waiting.Path = "/dev/parport0";
  Waiting.Waiting = true;
  const std::string Held_Up = Checker::Port_Report(Waiting, 0);
  EXPECT_TRUE(Has(Held_Up, "has not answered the claim")) << Held_Up;
  EXPECT_FALSE(Has(Held_Up, "Success")) << Held_Up;
}

TEST(Check_Report, Sound_Advice_Names_The_Server_Or_The_Audio_Group_And_A_Muted_Card) {
  struct Case {
    const char* Name;
    bool Output;
    Checker::Device_Access Sound;
    bool Seat;
    const char* Mixer;
    bool Audio_Group;
    bool Server;
  };
  const Case Cases[] = {
      {"opened", true, {}, false, "", false, false},
      {"opened, muted", true, {}, false, "sound card muted (Master off)", false, false},
      {"refused on a seat", false, {4, 0, 4}, true, "", true, true},
      {"refused over ssh", false, {4, 0, 4}, false, "", true, false},
      {"no card", false, {0, 0, 0}, false, "", false, true},
      {"card readable, no output", false, {4, 4, 0}, false, "", false, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::optional<Host::Audio_Output> Output;
    if (C.Output) Output = Host::Audio_Output{"alsa", "default", 48000, 2, 512};
    const std::string Text = Checker::Audio_Report(Output, "no device", C.Sound, C.Seat, C.Mixer);
    EXPECT_EQ(Has(Text, "sudo usermod -aG audio $USER"), C.Audio_Group) << Text;
    EXPECT_EQ(Has(Text, "pactl info"), C.Server) << Text;
    EXPECT_EQ(Has(Text, "will not be heard: sound card muted"), *C.Mixer != '\0') << Text;
    EXPECT_EQ(Has(Text, "alarm is silent"), !C.Output) << Text;
    EXPECT_LE(Widest_Line(Text), 80u) << Text;
  }
}

// Root opens every file: the probe then runs in a child that has become an ordinary user.
Checker::Device_Access Probe_As_User(const std::string& Folder) {
  if (geteuid() != 0) return Checker::Probe_Event_Devices(Folder);
  const pid_t Child = fork();
  if (Child == 0) {
    constexpr uid_t Nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0) _exit(255);
    const Checker::Device_Access Access = Checker::Probe_Event_Devices(Folder);
    _exit(Access.Found * 25 + Access.Readable * 5 + Access.Denied);
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  const int Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 255;
  if (Code == 255) return {-1, -1, -1};
  return {Code / 25, Code / 5 % 5, Code % 5};
}

TEST(Check_Report, Probe_Counts_The_Matching_Devices_And_Those_That_Refuse_The_User) {
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("somni-check-probe-" + std::to_string(getpid()));
  std::filesystem::create_directories(Folder);
  chmod(Folder.c_str(), 0755);
  for (const char* Name : {"event0", "event1", "event7", "mouse0", "js0"}) {
    std::ofstream(Folder / Name) << "x";
    chmod((Folder / Name).c_str(), 0644);
  }
  chmod((Folder / "event1").c_str(), 0);
  chmod((Folder / "event7").c_str(), 0);
  const Checker::Device_Access Access = Probe_As_User(Folder.string());
  std::filesystem::remove_all(Folder);
  EXPECT_EQ(Access.Found, 3);
  EXPECT_EQ(Access.Readable, 1);
  EXPECT_EQ(Access.Denied, 2);
}

TEST(Check_Report, Probe_Of_A_Missing_Folder_Finds_Nothing) {
  const Checker::Device_Access Access = Checker::Probe_Event_Devices("/nonexistent/somni");
  EXPECT_EQ(Access.Found, 0);
  EXPECT_EQ(Access.Denied, 0);
}

TEST(Check_Report, The_Live_Line_Says_Whether_The_Sensor_Is_In_Range) {
  struct Case {
    Pc::Integer Sensor;
    bool Present;
    const char* Range;
  };
  const Case Cases[] = {{2, true, "out of range"}, {3, true, "in range"}, {199, true, "in range"},
                        {200, true, "out of range"}, {120, false, "no joystick"}};
  for (const Case& C : Cases) {
    Checker::Live_State State;
    State.Sensor = C.Sensor;
    State.Joystick_Present = C.Present;
    const std::string Line = Checker::Live_Line(State);
    EXPECT_EQ(Line.front(), '\r');
    EXPECT_TRUE(Has(Line, C.Range)) << Line;
  }
}

// What the LEDs and the tone could not do is said on the line; every line is as long, within
// 79 columns, so that the carriage return overwrites the last one whole.
TEST(Check_Report, The_Live_Line_Says_What_Could_Not_Be_Done) {
  struct Case {
    bool Flashing, Port, Tone_On, Sound;
    const char* Leds;
    const char* Tone;
  };
  const Case Cases[] = {{true, true, true, true, "LEDs flashing ", "tone on "},
                        {true, false, false, true, "LEDs flashing (no port)", "tone off"},
                        {false, false, true, false, "LEDs dark", "tone on (no sound card)"},
                        {true, false, true, false, "LEDs flashing (no port)", "tone on (no sound card)"}};
  for (const Case& C : Cases) {
    Checker::Live_State State;
    State.Sensor = 199;
    State.Joystick_Present = true;
    State.Button_Held = true;
    State.Flashing = C.Flashing;
    State.Port = C.Port;
    State.Tone_On = C.Tone_On;
    State.Sound = C.Sound;
    const std::string Line = Checker::Live_Line(State);
    EXPECT_TRUE(Has(Line, C.Leds)) << Line;
    EXPECT_TRUE(Has(Line, C.Tone)) << Line;
    EXPECT_TRUE(Has(Line, "sensor") && Has(Line, "199") && Has(Line, "HELD")) << Line;
    EXPECT_EQ(Line.size(), 80U) << Line;
  }
}

}  // namespace

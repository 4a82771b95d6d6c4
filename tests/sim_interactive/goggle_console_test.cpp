// The interactive console: F12 becomes the goggle button, every other key passes through, and
// the status bar sits on the terminal's last row below the monitor's scrolling lines.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim_terminal/goggle_console.hpp"
#include "monitor/context.hpp"
#include "monitor/record_limits.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/sim/sleeper_model.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

constexpr std::uint64_t Ms = 1'000'000ULL;
constexpr std::uint64_t Second = Pc::Ns_Per_Second;
using Pc::Led_Port;

// Stands for the terminal console: keys and lines handed out from lists, output kept. With no
// key left, a wait ends as the input would. With a clock, the key test sees only the keys
// typed by the virtual time (a wait at a screen, where that time stands still, takes the next
// key whenever it was typed), and the input ends at End_Ns.
class Fake_Terminal final : public Pc::Console {
 public:
  std::deque<Pc::Byte> Keys;
  std::deque<std::uint64_t> Typed_At_Ns;  // for the first keys; the rest have come at once
  std::deque<std::string> Lines;
  bool Ended = false;
  std::string Out;
  const Sim::Sim_Pc* Clock = nullptr;
  std::uint64_t End_Ns = 0;

  void Init() override { Out += "<init>"; }
  void Clear() override { Out += "<clear>"; }
  void Write(std::string_view Text) override { Out += Text; }
  void End_Line() override { Out += "\r\n"; }
  Pc::Key_Test Test_Key() override {
    if (Ended || (Clock != nullptr && Clock->Now_Ns() >= End_Ns)) return Pc::Key_Test::Ended;
    if (Keys.empty()) return Pc::Key_Test::None;
    if (Clock != nullptr && !Typed_At_Ns.empty() && Typed_At_Ns.front() > Clock->Now_Ns())
      return Pc::Key_Test::None;
    return Pc::Key_Test::Waiting;
  }
  Pc::Key_Test Wait_Key() override {
    return Ended || Keys.empty() ? Pc::Key_Test::Ended : Pc::Key_Test::Waiting;
  }
  Pc::Key_Result Read_Key() override {
    if (Keys.empty()) return {true, 0};
    const Pc::Byte Code = Keys.front();
    Keys.pop_front();
    if (!Typed_At_Ns.empty()) Typed_At_Ns.pop_front();
    return {false, Code};
  }
  Pc::Line_Result Read_Line() override {
    if (Lines.empty()) return {true, {}};
    std::string Text = Lines.front();
    Lines.pop_front();
    Out += Text + "\r\n";
    return {false, Text};
  }
  bool End_Requested() override {
    return Ended || (Clock != nullptr && Clock->Now_Ns() >= End_Ns);
  }
};

// A pseudo-terminal whose size stands for the user's terminal.
class Pty {
 public:
  Pty(int Rows, int Columns) {
    if (openpty(&Master_, &Slave_, nullptr, nullptr, nullptr) == 0) Resize(Rows, Columns);
  }
  ~Pty() {
    if (Master_ >= 0) close(Master_);
    if (Slave_ >= 0) close(Slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void Resize(int Rows, int Columns) {
    winsize Size{};
    Size.ws_row = static_cast<unsigned short>(Rows);
    Size.ws_col = static_cast<unsigned short>(Columns);
    ioctl(Slave_, TIOCSWINSZ, &Size);
  }
  int Fd() const { return Slave_; }

 private:
  int Master_ = -1;
  int Slave_ = -1;
};

// The console between the fake terminal and a simulated PC, wired as the program wires it:
// the machine tells the console of each device change, and the sensor model of each value.
struct Rig {
  explicit Rig(Sim_Terminal::Goggle_Console::Setup Setup = {},
               std::function<Pc::Integer(std::uint64_t)> Sensor_Model = {},
               const std::string& Log_Dir = {})
      : Console(Terminal, Setup),
        Source(std::move(Sensor_Model)),
        Machine(Options(Log_Dir)) {
    Console.Attach(Machine);
  }

  Sim::Options Options(const std::string& Log_Dir) {
    Sim::Options Setup;
    Setup.Console = &Console;
    Setup.Devices = &Device_Copy;
    Setup.Log_Dir = Log_Dir;
    Setup.On_Device_Change = [this](const Sim::Device_Change& Change) {
      Console.Note_Device_Change(Change);
    };
    Setup.Sensor_Model = [this](std::uint64_t Sample_Ns) {
      const Pc::Integer Value = Source ? Source(Sample_Ns) : Sensor;
      Console.Note_Sensor(Value);
      return Value;
    };
    return Setup;
  }

  Pc::Console& Keys() { return Machine.Machine().Console; }

  bool Button_Held() {
    Pc::Registers In;
    In.Dx = Pc::Joystick_Read_Switches;
    return (Machine.Machine().Joystick.Call(In).Ax & 0x10) == 0;
  }

  // What the monitor loop's key step takes: one key per test, an extended key whole.
  std::vector<Pc::Byte> Keys_Taken_By_Loop() {
    std::vector<Pc::Byte> Seen;
    while (Keys().Test_Key() == Pc::Key_Test::Waiting) {
      const Pc::Key_Result First = Keys().Read_Key();
      if (First.Ended) break;
      Seen.push_back(First.Code);
      if (First.Code != 0) continue;
      const Pc::Key_Result Scan = Keys().Read_Key();
      if (Scan.Ended) break;
      Seen.push_back(Scan.Code);
    }
    return Seen;
  }

  // The bar's text as last drawn (between the reverse-video on and off).
  std::string Last_Bar() const {
    const auto From = Terminal.Out.rfind("\x1b[7m");
    if (From == std::string::npos) return {};
    const auto Until = Terminal.Out.find("\x1b[0m", From);
    return Terminal.Out.substr(From + 4, Until - From - 4);
  }
  std::size_t Bars_Drawn() const {
    std::size_t Count = 0;
    for (auto At = Terminal.Out.find("\x1b[7m"); At != std::string::npos;
         At = Terminal.Out.find("\x1b[7m", At + 1))
      ++Count;
    return Count;
  }

  Fake_Terminal Terminal;
  Sim_Terminal::Goggle_Console Console;
  std::ostringstream Device_Copy;
  Pc::Integer Sensor = 112;
  std::function<Pc::Integer(std::uint64_t)> Source;
  Sim::Sim_Pc Machine;
};

Sim_Terminal::Goggle_Console::Setup Bar_On(const Pty& Terminal, double Speed = 1) {
  Sim_Terminal::Goggle_Console::Setup Setup;
  Setup.Size_Fd = Terminal.Fd();
  Setup.Redraw_Interval = std::chrono::steady_clock::duration::zero();
  Setup.Speed = Speed;
  return Setup;
}

TEST(Goggle_Console, The_Loop_Sees_Every_Key_But_F12_Which_Presses_The_Button) {
  struct Case {
    std::vector<Pc::Byte> Typed;
    std::vector<Pc::Byte> Seen;
    bool Held;
  };
  const Case Cases[] = {
      {{'a', 0, Pc::Scan_F12, 0, Pc::Scan_F1}, {'a', 0, Pc::Scan_F1}, true},
      {{0, Pc::Scan_F12}, {}, true},
      {{0, Pc::Scan_F2, 'x'}, {0, Pc::Scan_F2, 'x'}, false},
      {{0, Pc::Scan_F11, 0, Pc::Scan_F12, 'q'}, {0, Pc::Scan_F11, 'q'}, true},
      // 134 as a key code of its own is a character, not F12.
      {{Pc::Scan_F12, 'b'}, {Pc::Scan_F12, 'b'}, false},
  };
  for (const Case& C : Cases) {
    Rig Sim;
    Sim.Terminal.Keys.assign(C.Typed.begin(), C.Typed.end());
    EXPECT_EQ(Sim.Keys_Taken_By_Loop(), C.Seen);
    EXPECT_TRUE(Sim.Terminal.Keys.empty());
    EXPECT_EQ(Sim.Button_Held(), C.Held);
  }
}

TEST(Goggle_Console, F12_Holds_The_Button_For_Three_Hundred_Milliseconds) {
  Rig Sim;
  Sim.Machine.Advance_To(5 * Second);
  Sim.Terminal.Keys = {0, Pc::Scan_F12};
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  // A button read takes 1 ms: the read at 5.299 s still finds it held, the one at 5.300 s not.
  Sim.Machine.Advance_To(5 * Second + 299 * Ms);
  EXPECT_TRUE(Sim.Button_Held());
  EXPECT_FALSE(Sim.Button_Held());
}

// In the flashing modes a pass lasts two flashes after its key test: the press outlasts them.
TEST(Goggle_Console, While_The_Leds_Flash_The_Press_Outlasts_The_Rest_Of_The_Pass) {
  Rig Sim;
  auto& Machine = Sim.Machine.Machine();
  Machine.Ports.Out(Led_Port, 1);
  Sim.Machine.Advance_By(250 * Ms);
  Machine.Ports.Out(Led_Port, 0);
  Sim.Machine.Advance_By(250 * Ms);
  const std::uint64_t Pressed = Sim.Machine.Now_Ns();
  Sim.Terminal.Keys = {0, Pc::Scan_F12};
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  Sim.Machine.Advance_To(Pressed + 799 * Ms);  // this pass's flash, then 300 ms of the press
  EXPECT_TRUE(Sim.Button_Held());
  EXPECT_FALSE(Sim.Button_Held());

  // With no LED change since the last key test (watch mode) the press is the plain 300 ms.
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  const std::uint64_t Again = Sim.Machine.Now_Ns();
  Sim.Terminal.Keys = {0, Pc::Scan_F12};
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  Sim.Machine.Advance_To(Again + 299 * Ms);
  EXPECT_TRUE(Sim.Button_Held());
  EXPECT_FALSE(Sim.Button_Held());
}

// At the start-up screens virtual time stands still and the button is not read: a press there
// would still be held when the monitor starts. It is dropped.
TEST(Goggle_Console, F12_At_A_Screens_Key_Wait_Is_Dropped) {
  Rig Sim;
  Sim.Terminal.Keys = {0, Pc::Scan_F12, 0, Pc::Scan_F12, 0, Pc::Scan_F3, 'x'};
  EXPECT_EQ(Sim.Keys().Wait_Key(), Pc::Key_Test::Waiting);
  EXPECT_EQ(Sim.Keys().Read_Key().Code, 0);
  EXPECT_EQ(Sim.Keys().Read_Key().Code, Pc::Scan_F3);
  EXPECT_EQ(Sim.Keys().Read_Key().Code, 'x');
  EXPECT_FALSE(Sim.Button_Held());
  // Nothing left: the wait ends, as the terminal's does.
  Sim.Terminal.Keys = {0, Pc::Scan_F12};
  EXPECT_EQ(Sim.Keys().Wait_Key(), Pc::Key_Test::Ended);
  EXPECT_TRUE(Sim.Keys().Read_Key().Ended);
}

TEST(Goggle_Console, An_End_Request_Comes_Ahead_Of_A_Key_Already_Taken) {
  Rig Sim;
  Sim.Terminal.Keys = {'a', 'b'};
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::Waiting);
  Sim.Terminal.Ended = true;
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::Ended);
  EXPECT_TRUE(Sim.Keys().End_Requested());
  // What was taken is still read, as the terminal console reads what has arrived.
  EXPECT_EQ(Sim.Keys().Read_Key().Code, 'a');
}

TEST(Goggle_Console, A_Key_Already_Taken_Starts_A_Typed_Line) {
  Rig Sim;
  Sim.Terminal.Keys = {'7'};
  Sim.Terminal.Lines = {"5"};
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::Waiting);
  const Pc::Line_Result Line = Sim.Keys().Read_Line();
  EXPECT_FALSE(Line.Ended);
  EXPECT_EQ(Line.Text, "75");
  EXPECT_EQ(Sim.Terminal.Out, "75\r\n");  // the taken key is echoed before the line

  // Enter taken already ends the line at once; an extended key has no character.
  Rig Enter;
  Enter.Terminal.Keys = {13};
  Enter.Terminal.Lines = {"not read"};
  EXPECT_EQ(Enter.Keys().Test_Key(), Pc::Key_Test::Waiting);
  EXPECT_EQ(Enter.Keys().Read_Line().Text, "");
  EXPECT_EQ(Enter.Terminal.Lines.size(), 1U);
  Rig Extended;
  Extended.Terminal.Keys = {0, Pc::Scan_Up};
  Extended.Terminal.Lines = {"12"};
  EXPECT_EQ(Extended.Keys().Test_Key(), Pc::Key_Test::Waiting);
  EXPECT_EQ(Extended.Keys().Read_Line().Text, "12");
}

// ---------------------------------------------------------------------------------------------
// The status bar

TEST(Goggle_Console, The_Bar_Sits_On_The_Last_Row_Below_The_Scrolling_Lines) {
  Pty Terminal(25, 80);
  Rig Sim(Bar_On(Terminal));
  Sim.Keys().Init();
  const std::string Bar =
      "SIM 00:00:00  sensor ---  button up    LEDs off  tone off  F12 = goggle button";
  EXPECT_EQ(Sim.Terminal.Out, "<init>\x1b[1;23r\x1b" "7\x1b[24;1H\x1b[1mstarting\x1b[0m\x1b[K"
                              "\x1b[25;1H\x1b[7m" + Bar + std::string(79 - Bar.size(), ' ') +
                              "\x1b[0m\x1b[K\x1b" "8");

  // The sensor's last sample and the virtual time since the start.
  (void)Sim.Machine.Machine().Joystick.Call(Pc::Registers{0, 0, 0, Pc::Joystick_Read_Axes, false});
  Sim.Machine.Advance_To((12 * 60 + 34) * Second);
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  EXPECT_EQ(Sim.Last_Bar().substr(0, 26), "SIM 00:12:34  sensor 112  ");
  EXPECT_EQ(Sim.Last_Bar().size(), 79U);

  // A clear wipes the bar: the region is set again and the bar drawn again.
  Sim.Terminal.Out.clear();
  Sim.Keys().Clear();
  EXPECT_EQ(Sim.Terminal.Out.rfind("<clear>\x1b[1;23r\x1b" "7\x1b[24;1H", 0), 0U)
      << Sim.Terminal.Out;

  // The end gives the whole screen back to scrolling and leaves no bar behind, the cursor
  // where the monitor left it.
  Sim.Terminal.Out.clear();
  Sim.Console.Finish();
  EXPECT_EQ(Sim.Terminal.Out, "\x1b" "7\x1b[r\x1b[24;1H\x1b[2K\x1b[25;1H\x1b[2K\x1b" "8");
  Sim.Terminal.Out.clear();
  Sim.Console.Finish();
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  EXPECT_EQ(Sim.Terminal.Out, "");
}

// The line over the bar follows the records the monitor echoes, whatever has scrolled away.
TEST(Goggle_Console, The_Monitors_Line_Says_What_It_Is_Doing) {
  Pty Terminal(25, 80);
  Rig Sim(Bar_On(Terminal));
  Sim.Keys().Init();
  auto Echo = [&](const std::string& Line) {
    Sim.Keys().Write(Line);
    Sim.Keys().End_Line();
    EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
    const auto From = Sim.Terminal.Out.rfind("\x1b[1m");
    const auto Until = Sim.Terminal.Out.find("\x1b[0m", From);
    return Sim.Terminal.Out.substr(From + 4, Until - From - 4);
  };
  EXPECT_EQ(Echo("  120  0     0 23: 0: 0. 1"), "starting");
  EXPECT_EQ(Echo("# 3 23: 0: 4 Button Pressed"), "watching  no detection yet  F12: LEDs on by hand");
  // A longer LED delay entered with F3 moves the cue.
  Echo("#   23: 1: 0 New Limits Are:");
  Echo("#   Time between REM detection & LED activations =  45");
  EXPECT_EQ(Echo("#   23: 5: 3 REM Detected, Event Queued"),
            "waiting for the LED delay  detected 23:05:03  cue 23:05:49  F12: LEDs by hand");
  EXPECT_EQ(Echo("#   23: 5:49 Queued REM Detection Processed, LEDs ON"),
            "flashing  detected 23:05:03  F12: answer the cue");
  Sim.Console.Note_Device_Change({Sim::Device_Change::Kind::Tone, 0, 0, 400, 0});
  EXPECT_EQ(Echo("  120  0     0 23: 8:50. 1"), "beeps  detected 23:05:03  F12: LEDs on by hand after them");
  EXPECT_EQ(Echo("#   23: 8:55 LEDs OFF"), "watching  detected 23:05:03  F12: LEDs on by hand");
  EXPECT_EQ(Echo("#   23:20: 0 Alarm On"), "alarm  detected 23:05:03  F12: stop the alarm");
  EXPECT_EQ(Echo("# 4 23:20:30 Button Pressed"), "watching  detected 23:05:03  F12: LEDs on by hand");
  EXPECT_EQ(Echo("# 0 23:21: 0 Button Pressed"), "LEDs on by hand  detected 23:05:03  F12: back to watching");
}

TEST(Goggle_Console, The_Bar_Shows_The_Button_The_Leds_And_The_Tone) {
  Pty Terminal(25, 80);
  Rig Sim(Bar_On(Terminal));
  Sim.Keys().Init();
  auto Shows = [&](const std::string& Part) {
    return Sim.Last_Bar().find(Part) != std::string::npos;
  };

  Sim.Terminal.Keys = {0, Pc::Scan_F12};
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  EXPECT_TRUE(Shows("button DOWN")) << Sim.Last_Bar();
  Sim.Machine.Advance_By(300 * Ms);
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  EXPECT_TRUE(Shows("button up  ")) << Sim.Last_Bar();

  auto& Machine = Sim.Machine.Machine();
  Machine.Ports.Out(Led_Port, 1);
  EXPECT_TRUE(Shows("LEDs ON ")) << Sim.Last_Bar();
  Machine.Ports.Out(Led_Port, 0);
  EXPECT_TRUE(Shows("LEDs off")) << Sim.Last_Bar();
  Machine.Speaker.Tone(400);
  // On 80 columns a sounding tone leaves room for the short hint only.
  EXPECT_TRUE(Shows("tone 400 Hz  F12 = button ")) << Sim.Last_Bar();
  Machine.Speaker.Off();
  EXPECT_TRUE(Shows("tone off  F12 = goggle button")) << Sim.Last_Bar();
  // The device lines still reach the --devices copy.
  EXPECT_EQ(Sim.Device_Copy.str(), "0.302 led 1\n0.302 led 0\n0.302 tone 400\n0.302 tone off\n");

  // Any speed but real time is on the bar.
  Rig Faster(Bar_On(Terminal, 60));
  Faster.Keys().Init();
  EXPECT_EQ(Faster.Last_Bar().rfind("SIM x60 00:00:00  sensor ---", 0), 0U) << Faster.Last_Bar();
}

TEST(Goggle_Console, Redraws_Wait_For_The_Interval_But_A_Clear_Always_Redraws) {
  Pty Terminal(25, 80);
  Sim_Terminal::Goggle_Console::Setup Setup = Bar_On(Terminal);
  Setup.Redraw_Interval = std::chrono::hours(1);
  Rig Sim(Setup);
  Sim.Keys().Init();
  ASSERT_EQ(Sim.Bars_Drawn(), 1U);
  Sim.Machine.Advance_To(90 * Second);
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  // A flash that is over before the bar may be drawn again...
  Sim.Machine.Machine().Ports.Out(Led_Port, 1);
  Sim.Machine.Machine().Ports.Out(Led_Port, 0);
  EXPECT_EQ(Sim.Bars_Drawn(), 1U);
  // ...is still shown by the next bar.
  Sim.Keys().Clear();
  EXPECT_EQ(Sim.Bars_Drawn(), 2U);
  EXPECT_EQ(Sim.Last_Bar().substr(0, 50), "SIM 00:01:30  sensor ---  button up    LEDs ON   t");
}

TEST(Goggle_Console, The_Bar_Follows_The_Terminals_Size) {
  Pty Terminal(25, 40);
  Rig Sim(Bar_On(Terminal));
  Sim.Keys().Init();
  EXPECT_EQ(Sim.Last_Bar(), "SIM 00:00:00  sensor ---  button up    ");

  // Taller, or shorter: the region follows, and the next line starts on a fresh line at its
  // foot, wherever the terminal has left the cursor.
  Terminal.Resize(30, 80);
  Sim.Terminal.Out.clear();
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  EXPECT_EQ(Sim.Terminal.Out.rfind("\x1b[1;28r\x1b[28;1H\n\x1b" "7\x1b[29;1H", 0), 0U)
      << Sim.Terminal.Out;
  EXPECT_NE(Sim.Last_Bar().find("F12 = goggle button"), std::string::npos);
  Terminal.Resize(20, 80);
  Sim.Terminal.Out.clear();
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  EXPECT_EQ(Sim.Terminal.Out.rfind("\x1b[1;18r\x1b[18;1H\n\x1b" "7\x1b[19;1H", 0), 0U)
      << Sim.Terminal.Out;
  // Wider only: the same rows, a longer bar.
  Terminal.Resize(20, 120);
  Sim.Terminal.Out.clear();
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  EXPECT_EQ(Sim.Terminal.Out.rfind("\x1b" "7\x1b[19;1H", 0), 0U) << Sim.Terminal.Out;
  EXPECT_EQ(Sim.Last_Bar().size(), 119U);

  // Too small for the two lines under any line: none is drawn, and the end still resets the
  // region.
  Terminal.Resize(3, 80);
  Sim.Terminal.Out.clear();
  EXPECT_EQ(Sim.Keys().Test_Key(), Pc::Key_Test::None);
  Sim.Console.Finish();
  EXPECT_EQ(Sim.Terminal.Out, "\x1b" "7\x1b[r\x1b" "8");
}

TEST(Goggle_Console, Without_A_Terminal_Size_There_Is_No_Bar_And_Keys_Still_Work) {
  Rig Sim;  // no size to go by
  Sim.Keys().Init();
  Sim.Keys().Clear();
  Sim.Keys().Write("text");
  Sim.Keys().End_Line();
  Sim.Terminal.Keys = {'k', 0, Pc::Scan_F12};
  EXPECT_EQ(Sim.Keys_Taken_By_Loop(), std::vector<Pc::Byte>{'k'});
  Sim.Machine.Machine().Ports.Out(Led_Port, 1);
  Sim.Console.Finish();
  EXPECT_EQ(Sim.Terminal.Out, "<init><clear>text\r\n");
}

// The whole monitor through this console: past the screens, F12 once in manual mode (the LEDs
// flashing) to watch, and the sleeper's first REM stretch detected.
TEST(Goggle_Console, The_Monitor_Takes_F12_As_The_Goggle_Button) {
  const Test_Support::Temp_Dir Dir("somni-goggle-console");
  ASSERT_FALSE(Dir.Path().empty());
  const Sim::Sleeper_Model Sleeper(Sim::Sleeper_Setup{1, 10 * 60 * Second},
                                   {Monitor::Lowest_Reading, Monitor::Highest_Reading});
  {
    Rig Sim({}, Sleeper.As_Sensor_Model(), Dir.Path().string());
    Sim.Terminal.Keys = {' ', ' ', 0, Pc::Scan_F12};
    Sim.Terminal.Typed_At_Ns = {0, 0, 10 * Second, 10 * Second};
    Sim.Terminal.Clock = &Sim.Machine;
    Sim.Terminal.End_Ns = 10 * 60 * Second;
    EXPECT_EQ(Monitor::Somnilumina_Main(Sim.Machine.Machine()), 0);
    Sim.Machine.Finish();
    EXPECT_TRUE(Sim.Terminal.Keys.empty());
  }
  const std::string Log = Test_Support::Read_File(Dir / "somni.out");
  // In manual mode (3), with the time of the sample before the press at 10 s.
  EXPECT_NE(Log.find("# 3 22: 0:10 Button Pressed\r\n"), std::string::npos) << Log;
  // The first stretch starts at 8 min 53.3 s.
  EXPECT_NE(Log.find("#   22: 8:54 REM Detected, Event Queued\r\n"), std::string::npos)
      << Log;
}

}  // namespace

// The machine's observer hook, on its own: one call per change, in order, with the state after
// the change and the virtual time, beside the devices file's lines; nothing for a call that
// changes nothing, for other ports, or without an observer.
TEST(Sim_Device_Hook, Tells_Each_Change_With_The_New_State_As_The_Devices_File_Records_It) {
  std::vector<Sim::Device_Change> Told;
  std::ostringstream Lines;
  Sim::Options Setup;
  Setup.Devices = &Lines;
  Setup.On_Device_Change = [&Told](const Sim::Device_Change& Change) { Told.push_back(Change); };
  Sim::Sim_Pc Machine(std::move(Setup));
  auto& Pc = Machine.Machine();
  Machine.Advance_By(5 * Ms);
  Pc.Ports.Out(Led_Port, 1);
  Pc.Ports.Out(0x3FC, 0x0B);
  Machine.Advance_By(10 * Ms);
  Pc.Speaker.Tone(400);
  Pc.Speaker.Tone(400);
  Machine.Press_Button(300 * Ms);
  Pc.Ports.Out(Led_Port, 0);
  Machine.Finish();  // the exit chain's last tone off

  using Kind = Sim::Device_Change::Kind;
  struct Expected {
    Kind What;
    std::uint64_t At_Ns;
    Pc::Byte Led;
    Pc::Word Tone;
    std::uint64_t Until_Ns;
  };
  const Expected Want[] = {
      {Kind::Led, 5 * Ms, 1, 0, 0},          {Kind::Tone, 15 * Ms, 1, 400, 0},
      {Kind::Button, 15 * Ms, 1, 400, 315 * Ms}, {Kind::Led, 15 * Ms, 0, 400, 0},
      {Kind::Tone, 15 * Ms, 0, 0, 0},
  };
  ASSERT_EQ(Told.size(), std::size(Want));
  for (std::size_t I = 0; I < Told.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Told[I].What, Want[I].What);
    EXPECT_EQ(Told[I].At_Ns, Want[I].At_Ns);
    EXPECT_EQ(Told[I].Led, Want[I].Led);
    EXPECT_EQ(Told[I].Tone_Hertz, Want[I].Tone);
    EXPECT_EQ(Told[I].Button_Until_Ns, Want[I].Until_Ns);
  }
  EXPECT_EQ(Lines.str(),
            "0.005 led 1\n0.005 port 3FC 0B\n0.015 tone 400\n0.015 led 0\n0.015 tone off\n");
}

// ---------------------------------------------------------------------------------------------
// The fault keys

namespace {

// F5, F6, F7 fail a device and bring it back, at a screen or in the loop, and are no key for
// the monitor; the bar says what is out, and on a wide terminal its help names the keys.
TEST(Goggle_Console, F5_F6_F7_Fail_The_Goggles_The_Sound_And_The_Port_And_Bring_Them_Back) {
  Pty Terminal(25, 132);
  Rig Sim(Bar_On(Terminal));
  Sim.Keys().Init();
  EXPECT_NE(Sim.Last_Bar().find("F12 = goggle button, F5 goggles, F6 sound, F7 port"),
            std::string::npos)
      << Sim.Last_Bar();
  auto& Machine = Sim.Machine.Machine();
  auto Sample = [&] {
    return Machine.Joystick.Call(Pc::Registers{0, 0, 0, Pc::Joystick_Read_Axes, false}).Ax;
  };
  EXPECT_EQ(Sample(), 112);

  // All three out, with a stray key among them that still reaches the monitor.
  Sim.Terminal.Keys = {0, Pc::Scan_F5, 0, Pc::Scan_F6, 'x', 0, Pc::Scan_F7};
  EXPECT_EQ(Sim.Keys_Taken_By_Loop(), (std::vector<Pc::Byte>{'x'}));
  EXPECT_FALSE(Sim.Machine.Goggles_Plugged());
  EXPECT_FALSE(Sim.Machine.Sound_Present());
  EXPECT_TRUE(Sim.Machine.Port_Taken());
  EXPECT_NE(Sim.Last_Bar().find("goggles OUT  sound LOST  port TAKEN"), std::string::npos)
      << Sim.Last_Bar();
  EXPECT_EQ(Sample(), 0);  // as the host reads a joystick that is gone
  Sim.Machine.Press_Button(Second);
  EXPECT_FALSE(Sim.Button_Held());
  Machine.Speaker.Tone(400);
  Machine.Ports.Out(Led_Port, 1);

  // Pressed again, each brings its device back; a wait at a screen takes them too.
  Sim.Terminal.Keys = {0, Pc::Scan_F5, 0, Pc::Scan_F6, 0, Pc::Scan_F7, 'y'};
  EXPECT_EQ(Sim.Keys().Wait_Key(), Pc::Key_Test::Waiting);
  EXPECT_EQ(Sim.Keys().Read_Key().Code, 'y');
  EXPECT_TRUE(Sim.Machine.Goggles_Plugged());
  EXPECT_TRUE(Sim.Machine.Sound_Present());
  EXPECT_FALSE(Sim.Machine.Port_Taken());
  EXPECT_EQ(Sim.Last_Bar().find(" OUT"), std::string::npos) << Sim.Last_Bar();
  EXPECT_EQ(Sample(), 112);
  EXPECT_TRUE(Sim.Button_Held());
  EXPECT_EQ(Sim.Device_Copy.str(),
            // (each key test of the loop takes its millisecond)
            "0.000 goggles unplug\n0.000 sound lost\n0.001 port taken\n"
            "0.011 tone 400 not heard\n0.011 led 1 not seen\n"
            "0.011 goggles plug\n0.011 sound back\n0.011 tone 400\n0.011 port free\n");
}

}  // namespace

#include "platform/sim_terminal/goggle_console.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "monitor/setting_table.hpp"
#include "platform/host/host_services.hpp"
#include "platform/sim/sim_pc.hpp"

namespace Sim_Terminal {

namespace {

constexpr Pc::Byte Enter_Key = Pc::Code_Enter;
constexpr Pc::Byte Tab_Key = Pc::Code_Tab;
constexpr Pc::Byte Delete_Key = 127;
using Pc::Ns_Per_Second;
// Below this the terminal has no room for the two lines under the monitor's lines.
constexpr int Fewest_Rows = 4;
// The rows under the monitor's scrolling lines: the monitor's line, then the bar.
constexpr int Rows_Below = 2;
constexpr std::string_view Line_Look = "\x1b[1m";  // bold
constexpr int Fewest_Columns = 10;

constexpr std::string_view Save_Cursor = "\x1b" "7";
constexpr std::string_view Restore_Cursor = "\x1b" "8";
constexpr std::string_view Bar_Look = "\x1b[7m";  // reverse video
constexpr std::string_view Plain_Look = "\x1b[0m";
constexpr std::string_view Erase_Line_Rest = "\x1b[K";
constexpr std::string_view Erase_Whole_Line = "\x1b[2K";
constexpr std::string_view Whole_Screen_Scrolls = "\x1b[r";
constexpr std::string_view Hint_Faults = "F12 = goggle button, F5 goggles, F6 sound, F7 port";
constexpr std::string_view Hint_Long = "F12 = goggle button";
constexpr std::string_view Hint_Short = "F12 = button";

// The keys that fail a device and bring it back, each pressed again to undo what it did.
bool Goggles_Out(const Sim::Sim_Pc& Machine) { return !Machine.Goggles_Plugged(); }
bool Sound_Out(const Sim::Sim_Pc& Machine) { return !Machine.Sound_Present(); }
bool Port_Out(const Sim::Sim_Pc& Machine) { return Machine.Port_Taken(); }
struct Fault_Key {
  Pc::Byte Scan;
  bool (*Is_Out)(const Sim::Sim_Pc&);
  Sim::Device_Fault::Kind Lose;
  Sim::Device_Fault::Kind Restore;
};
constexpr Fault_Key Fault_Keys[] = {
    {Pc::Scan_F5, Goggles_Out, Sim::Device_Fault::Kind::Goggles_Unplug,
     Sim::Device_Fault::Kind::Goggles_Plug},
    {Pc::Scan_F6, Sound_Out, Sim::Device_Fault::Kind::Sound_Lost,
     Sim::Device_Fault::Kind::Sound_Back},
    {Pc::Scan_F7, Port_Out, Sim::Device_Fault::Kind::Port_Taken,
     Sim::Device_Fault::Kind::Port_Free},
};

std::string Move_To_Row(int Row) { return "\x1b[" + std::to_string(Row) + ";1H"; }
std::string Scroll_Rows(int Last) { return "\x1b[1;" + std::to_string(Last) + "r"; }

struct Terminal_Size {
  int Rows = 0;
  int Columns = 0;
};

std::optional<Terminal_Size> Size_Of(int Fd) {
  if (Fd < 0) return std::nullopt;
  winsize Size{};
  if (ioctl(Fd, TIOCGWINSZ, &Size) != 0) return std::nullopt;
  if (Size.ws_row < Fewest_Rows || Size.ws_col < Fewest_Columns) return std::nullopt;
  return Terminal_Size{Size.ws_row, Size.ws_col};
}

std::string Clock_Text(std::uint64_t Ns) {
  const std::uint64_t Seconds = Ns / Ns_Per_Second;
  char Text[32];
  std::snprintf(Text, sizeof Text, "%02llu:%02llu:%02llu",
                static_cast<unsigned long long>(Seconds / 3600),
                static_cast<unsigned long long>(Seconds / 60 % 60),
                static_cast<unsigned long long>(Seconds % 60));
  return Text;
}

std::string Speed_Text(double Speed) {
  if (Speed <= 0) return "fast";
  char Text[32];
  std::snprintf(Text, sizeof Text, "x%g", Speed);
  return Text;
}

// The bar's text fitted to Width: the hint where it fits, cut where the text does not, padded
// so that the reverse video runs the whole width.
std::string Fit_Bar(std::string Text, std::size_t Width) {
  for (const std::string_view Hint : {Hint_Faults, Hint_Long, Hint_Short}) {
    if (Text.size() + 2 + Hint.size() <= Width) {
      Text += "  ";
      Text += Hint;
      break;
    }
  }
  Text.resize(Width, ' ');
  return Text;
}

// "hh:mm:ss" of a record's time field ("23: 5: 3"), that many seconds later.
std::string Clock_Of_Record(std::string_view Field, long Later = 0) {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  if (std::sscanf(std::string(Field).c_str(), "%d:%d:%d", &Hour, &Minute, &Second) != 3) return {};
  const long At = (Hour * 3600L + Minute * 60L + Second + Later) % (24L * 3600);
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02ld:%02ld:%02ld", At / 3600, At / 60 % 60, At % 60);
  return Text;
}

bool Ends_With(std::string_view Text, std::string_view End) {
  return Text.size() >= End.size() && Text.substr(Text.size() - End.size()) == End;
}

}  // namespace

Goggle_Console::Goggle_Console(Pc::Console& Inner, Setup Given)
    : Inner_(Inner), Setup_(Given) {}

Goggle_Console::~Goggle_Console() { Finish(); }

void Goggle_Console::Attach(Sim::Sim_Pc& Machine) { Machine_ = &Machine; }

void Goggle_Console::Note_Sensor(Pc::Integer Value) { Sensor_ = Value; }

void Goggle_Console::Note_Device_Change(const Sim::Device_Change& Change) {
  switch (Change.What) {
    case Sim::Device_Change::Kind::Led: {
      const bool Lit = Change.Led != 0;
      if (Lit) Led_Lit_Since_Draw_ = true;
      if (Lit != Led_Lit_) {
        if (Lit) Led_Lit_At_Ns_ = Change.At_Ns;
        else Flash_Ns_ = Change.At_Ns - Led_Lit_At_Ns_;
        Led_Lit_ = Lit;
        Led_Changed_Since_Test_ = true;
      }
      break;
    }
    case Sim::Device_Change::Kind::Tone:
      Tone_Hertz_ = Change.Tone_Hertz;
      // A tone at the end of a flash period is the beeps; the alarm says so in its record.
      if (Tone_Hertz_ != 0 && Doing_ == Doing::Flashing) Doing_ = Doing::Beeps;
      break;
    case Sim::Device_Change::Kind::Button: Button_Until_Ns_ = Change.Button_Until_Ns; break;
    case Sim::Device_Change::Kind::Fault: break;  // the bar asks the machine
  }
  Draw(Change.What == Sim::Device_Change::Kind::Button ||
       Change.What == Sim::Device_Change::Kind::Fault);
}

std::string Goggle_Console::Status_Text() const {
  std::string Text = "SIM";
  if (Setup_.Speed != 1) Text += " " + Speed_Text(Setup_.Speed);
  if (Machine_ == nullptr) return Text;
  Text += " " + Clock_Text(Machine_->Now_Ns());
  Text += "  sensor ";
  // Unplugged goggles read 0, whatever the sleeper's eyes do.
  Text += !Machine_->Goggles_Plugged() ? "0" : Sensor_ ? std::to_string(*Sensor_) : "---";
  Text += Machine_->Now_Ns() < Button_Until_Ns_ ? "  button DOWN" : "  button up  ";
  Text += Led_Lit_ || Led_Lit_Since_Draw_ ? "  LEDs ON " : "  LEDs off";
  Text += Tone_Hertz_ != 0 ? "  tone " + std::to_string(Tone_Hertz_) + " Hz" : "  tone off";
  // A device that has failed is said only while it is out.
  if (!Machine_->Goggles_Plugged()) Text += "  goggles OUT";
  if (!Machine_->Sound_Present()) Text += "  sound LOST";
  if (Machine_->Port_Taken()) Text += "  port TAKEN";
  return Text;
}

// Records as the monitor echoes them: "# M hh:mm:ss Button Pressed" with the mode before the
// press, "#   hh:mm:ss TEXT" for the events, "#   LABEL VALUE" for a limits record's settings.
void Goggle_Console::Take_Echoed_Line(std::string_view Line) {
  if (Line.size() < 12 || Line[0] != '#') return;
  const std::string_view Time = Line.substr(4, 8);
  if (Ends_With(Line, "Button Pressed")) {
    Doing_ = Line[2] == '0' ? Doing::Manual : Doing::Watching;
    Cue_Due_.clear();
  } else if (Ends_With(Line, "REM Detected, Event Queued")) {
    Doing_ = Doing::Waiting;
    Last_Detection_ = Clock_Of_Record(Time);
    // Counter 2 must pass the LED delay: the cue comes in the second after it.
    Cue_Due_ = Clock_Of_Record(Time, Led_Delay_ + 1);
  } else if (Ends_With(Line, "LEDs ON")) {
    Doing_ = Doing::Flashing;
    Cue_Due_.clear();
  } else if (Ends_With(Line, "LEDs OFF")) {
    Doing_ = Doing::Watching;
  } else if (Ends_With(Line, "Alarm On")) {
    Doing_ = Doing::Alarm;
  } else {
    for (const Monitor::Setting_Row& Row : Monitor::Setting_Table) {
      if (Row.Name != "Led_Delay") continue;
      const std::string_view Rest = Line.substr(4);
      if (Rest.substr(0, Row.Entry_Label.size()) == Row.Entry_Label)
        Led_Delay_ = std::atol(std::string(Rest.substr(Row.Entry_Label.size())).c_str());
    }
  }
}

// Short enough for 80 columns: "waiting for the LED delay  detected 06:01:06  cue 06:01:37
// F12: LEDs by hand".
std::string Goggle_Console::Monitor_Text() const {
  std::string Text;
  std::string Button;
  switch (Doing_) {
    case Doing::Starting: return "starting";
    case Doing::Manual: Text = "LEDs on by hand"; Button = "back to watching"; break;
    case Doing::Watching: Text = "watching"; Button = "LEDs on by hand"; break;
    case Doing::Waiting: Text = "waiting for the LED delay"; Button = "LEDs by hand"; break;
    case Doing::Flashing: Text = "flashing"; Button = "answer the cue"; break;
    case Doing::Beeps: Text = "beeps"; Button = "LEDs on by hand after them"; break;
    case Doing::Alarm: Text = "alarm"; Button = "stop the alarm"; break;
  }
  Text += Last_Detection_.empty() ? std::string("  no detection yet") : "  detected " + Last_Detection_;
  if (!Cue_Due_.empty()) Text += "  cue " + Cue_Due_;
  return Text + "  F12: " + Button;
}

void Goggle_Console::Place_Region() {
  const std::optional<Terminal_Size> Size = Size_Of(Setup_.Size_Fd);
  if (!Size) return;
  std::string Out = Scroll_Rows(Size->Rows - Rows_Below);
  if (Rows_ != 0) {
    // A new size: the terminal may have moved the cursor, even onto the bar's row, and may have
    // dropped the region while the monitor was waiting for a typed line. The next line starts
    // at the foot of the new region, on a fresh line so that nothing there is written over.
    Out += Move_To_Row(Size->Rows - Rows_Below);
    Out += "\n";
  }
  // Otherwise (Init, a clear) setting the region puts the cursor top left, where a clear
  // leaves it.
  Inner_.Write(Out);
  Rows_ = Size->Rows;
  Columns_ = Size->Columns;
  // Ctrl-Z and a fatal signal give the shell the whole screen; after fg the region comes back,
  // with the next line at its foot.
  Host::Set_Terminal_Texts(Whole_Screen_Scrolls,
                           Scroll_Rows(Rows_ - Rows_Below) + Move_To_Row(Rows_ - Rows_Below) + "\n");
}

void Goggle_Console::Draw(bool Force) {
  if (!Active_ || Machine_ == nullptr) return;
  const auto Now = std::chrono::steady_clock::now();
  if (!Force && Now - Drawn_At_ < Setup_.Redraw_Interval) return;
  const std::optional<Terminal_Size> Size = Size_Of(Setup_.Size_Fd);
  if (!Size) return;
  if (Size->Rows != Rows_) {
    Place_Region();
    Force = true;
  }
  if (Size->Columns != Columns_) {
    Columns_ = Size->Columns;
    Force = true;
  }
  // The last column is left alone: a character there would make some terminals wrap.
  std::string Text = Fit_Bar(Status_Text(), static_cast<std::size_t>(Columns_ - 1));
  std::string Monitor_Line = Monitor_Text();
  Monitor_Line.resize(std::min(Monitor_Line.size(), static_cast<std::size_t>(Columns_ - 1)));
  if (!Force && Text == Drawn_ && Monitor_Line == Drawn_Line_) return;
  std::string Out;
  Out += Save_Cursor;
  Out += Move_To_Row(Rows_ - 1);
  Out += Line_Look;
  Out += Monitor_Line;
  Out += Plain_Look;
  Out += Erase_Line_Rest;
  Out += Move_To_Row(Rows_);
  Out += Bar_Look;
  Out += Text;
  Out += Plain_Look;
  Out += Erase_Line_Rest;
  Out += Restore_Cursor;
  Inner_.Write(Out);
  Drawn_ = std::move(Text);
  Drawn_Line_ = std::move(Monitor_Line);
  Drawn_At_ = Now;
  Led_Lit_Since_Draw_ = false;
}

void Goggle_Console::Finish() {
  if (Rows_ != 0) {
    // The bar's row is wiped unless the terminal has become too small to have had one.
    const std::optional<Terminal_Size> Size = Size_Of(Setup_.Size_Fd);
    std::string Out;
    Out += Save_Cursor;
    Out += Whole_Screen_Scrolls;
    if (Size) {
      Out += Move_To_Row(Size->Rows - 1);
      Out += Erase_Whole_Line;
      Out += Move_To_Row(Size->Rows);
      Out += Erase_Whole_Line;
    }
    Out += Restore_Cursor;
    Inner_.Write(Out);
  }
  Host::Set_Terminal_Texts({}, {});
  Rows_ = 0;
  Columns_ = 0;
  Active_ = false;
}

void Goggle_Console::Init() {
  Inner_.Init();
  Active_ = true;
  Draw(true);
}

void Goggle_Console::Clear() {
  Inner_.Clear();
  if (!Active_) return;
  Rows_ = 0;
  Draw(true);
}

void Goggle_Console::Write(std::string_view Text) {
  Inner_.Write(Text);
  if (Echo_.size() < 256) Echo_ += Text;
}

void Goggle_Console::End_Line() {
  Inner_.End_Line();
  Take_Echoed_Line(Echo_);
  Echo_.clear();
}

Goggle_Console::Taken Goggle_Console::Take_Key(bool Loop_Test) {
  const Pc::Key_Result First = Inner_.Read_Key();
  if (First.Ended) return Taken::Ended;
  if (First.Code != 0) {
    Pending_.push_back(static_cast<char>(First.Code));
    return Taken::Key;
  }
  const Pc::Key_Result Scan = Inner_.Read_Key();
  if (Scan.Ended) {
    // The 0 alone; the next read finds the end.
    Pending_.push_back('\0');
    return Taken::Key;
  }
  for (const Fault_Key& Key : Fault_Keys) {
    if (Scan.Code != Key.Scan) continue;
    // A device fault is no key for the monitor, at a screen or in the loop.
    // Told back through Note_Device_Change: the bar is drawn.
    if (Machine_ != nullptr)
      Machine_->Device_Fault_Now(Key.Is_Out(*Machine_) ? Key.Restore : Key.Lose);
    return Taken::Not_A_Key;
  }
  if (Scan.Code != Pc::Scan_F12) {
    Pending_.push_back('\0');
    Pending_.push_back(static_cast<char>(Scan.Code));
    return Taken::Key;
  }
  if (Loop_Test && Machine_ != nullptr) {
    // LEDs that changed since the last key test flash on every pass: this one has an on and
    // an off of the same length still to come before the button is read.
    const std::uint64_t Hold = Button_Press_Ns + (Led_Changed_Since_Test_ ? 2 * Flash_Ns_ : 0);
    Machine_->Press_Button(Hold);  // told back through Note_Device_Change
  }
  return Taken::Not_A_Key;
}

// The monitor loop tests for a key once per pass: the place to notice F12, and to keep the
// bar up to date.
Pc::Key_Test Goggle_Console::Test_Key() {
  // The machine records every port write; in a night at a terminal nobody reads that record.
  if (Machine_ != nullptr) Machine_->Clear_Port_Log();
  const Pc::Key_Test Result = Loop_Key_Test();
  Led_Changed_Since_Test_ = false;
  return Result;
}

Pc::Key_Test Goggle_Console::Loop_Key_Test() {
  for (;;) {
    const Pc::Key_Test Inner_Test = Inner_.Test_Key();
    if (Inner_Test == Pc::Key_Test::Ended) return Pc::Key_Test::Ended;
    if (!Pending_.empty()) return Pc::Key_Test::Waiting;
    if (Inner_Test == Pc::Key_Test::None) {
      Draw(false);
      return Pc::Key_Test::None;
    }
    switch (Take_Key(true)) {
      case Taken::Key: return Pc::Key_Test::Waiting;
      case Taken::Ended: return Pc::Key_Test::Ended;
      case Taken::Not_A_Key: break;
    }
  }
}

Pc::Key_Test Goggle_Console::Wait_Key() {
  for (;;) {
    if (!Pending_.empty()) return Pc::Key_Test::Waiting;
    if (Inner_.Wait_Key() == Pc::Key_Test::Ended) return Pc::Key_Test::Ended;
    switch (Take_Key(false)) {
      case Taken::Key: return Pc::Key_Test::Waiting;
      case Taken::Ended: return Pc::Key_Test::Ended;
      case Taken::Not_A_Key: break;
    }
  }
}

Pc::Key_Result Goggle_Console::Read_Key() {
  for (;;) {
    if (!Pending_.empty()) {
      const auto Code = static_cast<Pc::Byte>(Pending_.front());
      Pending_.erase(0, 1);
      return {false, Code};
    }
    if (Take_Key(false) == Taken::Ended) return {true, 0};
  }
}

// A key already taken from the terminal starts the line, as a key typed ahead does there.
Pc::Line_Result Goggle_Console::Read_Line() {
  std::string Typed;
  const Pc::Byte First = Pending_.empty() ? Pc::Byte{0} : static_cast<Pc::Byte>(Pending_.front());
  Pending_.clear();  // an extended key has no character for a line
  if (First == Enter_Key) {
    Inner_.End_Line();
    return {false, {}};
  }
  if (First == Tab_Key || (First >= ' ' && First != Delete_Key))
    Typed.push_back(static_cast<char>(First));
  Inner_.Write(Typed);
  Pc::Line_Result Line = Inner_.Read_Line();
  if (!Line.Ended) Line.Text.insert(0, Typed);
  return Line;
}

bool Goggle_Console::End_Requested() { return Inner_.End_Requested(); }

}  // namespace Sim_Terminal

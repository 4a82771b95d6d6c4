// somnilumina-sim without a script: the monitor on the simulated PC, driven from a terminal.
// The keyboard is the console, F12 is the goggle button, the terminal's last line is a status
// bar (sensor, button, LEDs, tone, virtual time), and the sensor follows the sleeper model.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

#include "platform/pc.hpp"
#include "platform/sim/sleeper_model.hpp"

namespace Sim {
class Sim_Pc;
}

namespace Sim_App {

// How long the monitor sees the goggle button held after an F12.
inline constexpr std::uint64_t Button_Press_Ns = 300'000'000ULL;

// A console over the terminal's. F12 is no key here: found by the monitor loop's key test, it
// presses the goggle button; found by a reader that waits (the start-up screens, where virtual
// time stands still and the button is not read) it is dropped. Every other key passes through.
// The monitor reads the button at the top of its next pass; while the LEDs flash, the rest of
// the pass after the key test lasts two flashes, so the press is held that much longer.
// With a terminal size to go by, the last line shows the status bar and the lines above it
// scroll as one region.
class Goggle_Console final : public Pc::Console {
 public:
  struct Setup {
    // The terminal whose size (TIOCGWINSZ) places the bar; -1 or no terminal: no bar.
    int Size_Fd = -1;
    // The bar is drawn at most once per this much real time, but always after Init and Clear.
    std::chrono::steady_clock::duration Redraw_Interval = std::chrono::milliseconds(100);
    double Speed = 1;  // shown on the bar when not 1
  };

  Goggle_Console(Pc::Console& Inner, Setup Given);
  ~Goggle_Console() override;
  Goggle_Console(const Goggle_Console&) = delete;
  Goggle_Console& operator=(const Goggle_Console&) = delete;

  // The machine whose button F12 presses and whose devices the bar shows; before Init.
  void Attach(Sim::Sim_Pc& Machine);
  // The sensor value just sampled (the bar shows the latest).
  void Note_Sensor(Pc::Integer Value);
  // The LEDs or the tone have changed.
  void Note_Device_Change();
  // Takes the bar away and gives the whole terminal back to scrolling. Safe to call again.
  void Finish();

  void Init() override;
  void Clear() override;
  void Write(std::string_view Text) override;
  void End_Line() override;
  Pc::Key_Test Test_Key() override;
  Pc::Key_Test Wait_Key() override;
  Pc::Key_Result Read_Key() override;
  Pc::Line_Result Read_Line() override;
  bool End_Requested() override;

 private:
  // The text of the bar as it would be drawn now, before it is fitted to the width.
  std::string Status_Text() const;
  enum class Taken { Key, Button, Ended };
  Taken Take_Key(bool Loop_Test);
  Pc::Key_Test Loop_Key_Test();
  void Place_Region();
  void Draw(bool Force);

  Pc::Console& Inner_;
  Setup Setup_;
  Sim::Sim_Pc* Machine_ = nullptr;
  // Key codes read from the inner console, not yet given to the caller.
  std::string Pending_;
  std::uint64_t Button_Until_Ns_ = 0;
  std::optional<Pc::Integer> Sensor_;
  bool Led_Lit_Since_Draw_ = false;
  // The LEDs as the device lines have shown them: lit, since when, how long the last flash
  // lasted, and whether they changed since the last key test.
  bool Led_Lit_ = false;
  std::uint64_t Led_Lit_At_Ns_ = 0;
  std::uint64_t Flash_Ns_ = 0;
  bool Led_Changed_Since_Test_ = false;
  bool Active_ = false;  // Init has set up the bar, Finish has not yet taken it away
  int Rows_ = 0;         // the rows the scroll region was set for; 0: none set
  int Columns_ = 0;
  std::string Drawn_;
  std::chrono::steady_clock::time_point Drawn_At_{};
};

// The sim's device lines ("12.345 led 1"), for Sim::Options::Devices: each whole line calls
// Changed (the LEDs or the tone have changed; the machine already shows the new state), and
// goes on to Copy (the --devices file) when there is one.
class Device_Watch final : public std::streambuf {
 public:
  Device_Watch(std::ostream* Copy, std::function<void()> Changed)
      : Copy_(Copy), Changed_(std::move(Changed)) {}

 protected:
  int_type overflow(int_type C) override;
  std::streamsize xsputn(const char* Text, std::streamsize Count) override;
  int sync() override;

 private:
  std::ostream* Copy_;
  std::function<void()> Changed_;
};

struct Interactive_Options {
  double Speed = 1;
  std::string Log_Dir;
  std::optional<std::string> Devices_Path;
  // A recording (one count per line, 100 a second) in place of the sleeper model.
  std::optional<std::string> Sensor_Path;
  Sim::Sleeper_Setup Sleeper;
};

// The default sleep cycle of the interactive mode: the first REM comes after 8 min 53 s.
inline constexpr double Default_Cycle_Minutes = 10;

// Runs the monitor interactively; gives the exit code (2 when stdin or stdout is no terminal,
// or a file cannot be used).
int Run_Interactive(const Interactive_Options& Options);

}  // namespace Sim_App

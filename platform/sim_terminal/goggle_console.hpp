// The console of the interactive simulator: the terminal's keys with F12 as the goggle button
// and F5, F6, F7 as device faults, a status bar (sensor, button, LEDs, tone, virtual time, the
// devices that are out) on the terminal's last line, and over it a line of what the monitor is
// doing (its mode, the last detection, the cue due, what the button does now), read from the
// records the monitor echoes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc.hpp"

namespace Sim {
class Sim_Pc;
struct Device_Change;
}  // namespace Sim

namespace Sim_Terminal {

// How long the monitor sees the goggle button held after an F12.
inline constexpr std::uint64_t Button_Press_Ns = 300'000'000ULL;

// A console over the terminal's. F12 is no key here: found by the monitor loop's key test, it
// presses the goggle button; found by a reader that waits (the start-up screens, where virtual
// time stands still and the button is not read) it is dropped. F5 unplugs the goggles and plugs
// them in again, F6 loses the sound card and brings it back, F7 has another program take the
// parallel port and free it, each at once wherever it is pressed, as a script's fault line would
// at that time. Every other key passes through.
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
  // The machine's devices have changed (Sim::Options::On_Device_Change).
  void Note_Device_Change(const Sim::Device_Change& Change);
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
  // The line over the bar: what the monitor is doing, as its echoed records tell.
  std::string Monitor_Text() const;
  void Take_Echoed_Line(std::string_view Line);
  enum class Doing { Starting, Manual, Watching, Waiting, Flashing, Beeps, Alarm };
  enum class Taken { Key, Not_A_Key, Ended };  // Not_A_Key: F12 or a fault key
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
  Pc::Word Tone_Hertz_ = 0;
  bool Led_Lit_Since_Draw_ = false;
  // The LEDs as the machine has told them: lit, since when, how long the last flash lasted,
  // and whether they changed since the last key test.
  bool Led_Lit_ = false;
  std::uint64_t Led_Lit_At_Ns_ = 0;
  std::uint64_t Flash_Ns_ = 0;
  bool Led_Changed_Since_Test_ = false;
  // What the monitor is doing, from the records it echoes; the line being written.
  Doing Doing_ = Doing::Starting;
  std::string Echo_;
  std::string Last_Detection_;  // "hh:mm:ss" as the monitor wrote it
  std::string Cue_Due_;
  long Led_Delay_ = 30;
  bool Active_ = false;  // Init has set up the bar, Finish has not yet taken it away
  int Rows_ = 0;         // the rows the scroll region was set for; 0: none set
  int Columns_ = 0;
  std::string Drawn_;
  std::string Drawn_Line_;
  std::chrono::steady_clock::time_point Drawn_At_{};
};

}  // namespace Sim_Terminal

// Shared by the monitor tests: a fresh directory per test, whole-file reads and writes, lines
// with their CR LF, and a simulated PC whose console goes to a transcript and whose log lives in
// that directory.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/context.hpp"
#include "platform/sim/sim_pc.hpp"

namespace Monitor_Test {

inline constexpr std::uint64_t Ms = 1'000'000ULL;
inline constexpr std::uint64_t Second = Pc::Ns_Per_Second;

// A directory of its own under the system's temporary directory, removed with what it holds.
class Temp_Dir {
 public:
  Temp_Dir();
  ~Temp_Dir();
  Temp_Dir(const Temp_Dir&) = delete;
  Temp_Dir& operator=(const Temp_Dir&) = delete;

  const std::filesystem::path& Path() const { return Path_; }
  std::filesystem::path operator/(std::string_view Name) const { return Path_ / Name; }

 private:
  std::filesystem::path Path_;
};

std::string Read_File(const std::filesystem::path& Path);
void Write_File(const std::filesystem::path& Path, std::string_view Content);

// Each line followed by CR LF.
std::string Crlf(std::initializer_list<std::string_view> Lines);
std::string Crlf(const std::vector<std::string>& Lines);
// The lines of a text ended by CR LF; an unended last piece comes as a line of its own.
std::vector<std::string> Split_Lines(std::string_view Text);

// printf formatting into a string: "%3d" pads with blanks and prints a wider value whole, the
// same rule as the console and the log, so expectations can be built from it independently.
std::string Format(const char* Pattern, ...) __attribute__((format(printf, 1, 2)));

// Parses a sim script; a broken script fails the test.
Sim::Script Script_Of(std::string_view Text);
// Typed lines, each arriving at its time, appended to a script's input.
void Add_Line(Sim::Script& Script, std::uint64_t At_Ns, std::string_view Text);

// A simulated PC with its log directory and its console transcript. With Fed_Sensor, each stick
// read takes the next value of Sensor (0 once it is empty) in place of the script's sensor.
struct Sim_Rig {
  explicit Sim_Rig(Sim::Script Script = {}, bool Fed_Sensor = false);

  Pc::Machine& Machine() { return Pc.Machine(); }
  std::filesystem::path Log_Path() const { return Dir / "somni.out"; }
  std::string Log() const { return Read_File(Log_Path()); }
  void Create_Log(std::string_view Content = {}) { Write_File(Log_Path(), Content); }
  // The console output since the last call.
  std::string Take_Transcript();

  Temp_Dir Dir;
  std::ostringstream Transcript;
  std::deque<Pc::Integer> Sensor;
  std::uint64_t Stick_Reads = 0;
  Sim::Sim_Pc Pc;

 private:
  Sim::Options Options_For(Sim::Script Script, bool Fed_Sensor);
};

// A monitor context over the simulated PC, as the loop leaves it at its start: tick counters
// installed, defaults set, Mode_Manual, counters 0, Last_Reading 255, Last_Logged_Level 0.
struct Monitor_Rig : Sim_Rig {
  explicit Monitor_Rig(Sim::Script Script = {}, bool Fed_Sensor = false);
  Monitor::Context Run;
};

}  // namespace Monitor_Test

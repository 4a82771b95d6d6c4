// Shared by the monitor tests: a fresh directory per test, whole-file reads and writes, lines
// with their CR LF, and a simulated PC whose console goes to a transcript and whose log lives in
// that directory.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/context.hpp"
#include "platform/sim/sim_pc.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/text_lines.hpp"

namespace Monitor_Test {

inline constexpr std::uint64_t Ms = 1'000'000ULL;
inline constexpr std::uint64_t Second = Pc::Ns_Per_Second;

using Test_Support::Crlf;
using Test_Support::Crlf_Lines;
using Test_Support::Read_File;
using Test_Support::Temp_Dir;
using Test_Support::Write_File;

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

// A file service that fails on purpose, over another (the sim's): a write that stores only
// the first bytes of its data and then fails, as on a full disk; a cut that fails. It keeps the
// one pending status of the file service: after its own failure every step but the close is
// skipped until the status is read.
class Faulty_Files final : public Pc::Files {
 public:
  static constexpr Pc::Word Disk_Full = 28;
  static constexpr Pc::Word Cut_Refused = 5;

  explicit Faulty_Files(Pc::Files& Inner) : Inner_(Inner) {}

  // While set, each write stores at most this many bytes of its data, then fails.
  std::optional<std::size_t> Write_Stores;
  // While true, a cut changes nothing and fails.
  bool Cut_Fails = false;
  int Writes = 0;
  int Cuts = 0;

  Pc::File_Handle Open_Existing(std::string_view Name) override;
  Pc::File_Handle Create(std::string_view Name) override;
  std::uint64_t Size(Pc::File_Handle File) override;
  void Seek(Pc::File_Handle File, std::uint64_t Position) override;
  std::size_t Read(Pc::File_Handle File, std::span<Pc::Byte> Buffer) override;
  void Write(Pc::File_Handle File, std::span<const Pc::Byte> Data) override;
  void Truncate(Pc::File_Handle File) override;
  void Close(Pc::File_Handle& File) override { Inner_.Close(File); }
  Pc::Word Io_Result() override;

 private:
  Pc::Files& Inner_;
  Pc::Word Status_ = 0;
};

// A machine that is Base with another file service.
Pc::Machine With_Files(Pc::Machine& Base, Pc::Files& Files);

// A monitor context over the simulated PC, as the loop leaves it at its start: tick counters
// installed, defaults set, Mode_Manual, counters 0, Last_Reading 255, Last_Logged_Level 0.
struct Monitor_Rig : Sim_Rig {
  explicit Monitor_Rig(Sim::Script Script = {}, bool Fed_Sensor = false);
  Monitor::Context Run;
};

}  // namespace Monitor_Test

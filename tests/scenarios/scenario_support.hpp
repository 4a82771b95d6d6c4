// Running a scenario (a script under scripts/) on the simulated PC, in this process, and reading
// what it left: the log somni.out, the devices file, the console transcript.
//
// Virtual time in a scenario, as the sim keeps it:
// - timer tick k falls at floor(k x 65536 x 10^9 / 1193182) ns; a second of counter 2 is 18
//   ticks (about 0.98866 s), so "the elapsed seconds are more than S" holds from the tick that
//   brings counter 2 to (S + 1) x 18 after its reset;
// - a pass in Mode_Watch is one button read (1 ms), one sample on the 100 Hz sample clock, one
//   key test (1 ms): once in step, passes sample every 10 ms and the timed rules run 1 ms after
//   the sample;
// - in the flashing modes a pass adds the flash, 2 x Flash_Delay ms: with the defaults the
//   passes sample every 410 ms;
// - a typed line is read when its Enter arrives; the start-up screens wait for their keys.
//
// Most scripts begin alike: both screens take a key at t = 0, so the monitor starts at t = 0 in
// Mode_Manual. Its first pass reads the button (to 0.001 s), samples at 0.010 s, tests the keys
// (0.011 s) and flashes (LEDs on at 0.011, off at 0.211, done at 0.411 s): the passes begin every
// 410 ms, at 0.41 k s. The button held from 5.000 to 5.500 s is first read by the pass that
// begins at 5.330 s; sampling reads it until it reads released at 5.500 s, waits 500 ms,
// samples at 6.010 s; the key test ends at 6.011 s, where the pass restarts counter 2 and turns
// Mode_Manual into Mode_Watch. Tick 109 (5.987 s) has come by then, tick 110 (6.042 s) not.
// From then on the passes sample every 10 ms, at 6.010 + 0.01 k s, and the timed rules run at
// 1 ms past each sample. With steady eyes before and eye movements from t = 200 s the level
// reaches 50 on the 17th reading of the movements, at 200.16 s: 3535 ticks after the reset,
// 196 seconds of counter 2, so the log holds " 60 50    196 23: 3:20" for a 23:00:00 start.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc.hpp"
#include "tests/support/text_lines.hpp"

namespace Scenario {

inline constexpr std::uint64_t Second = Pc::Ns_Per_Second;

struct Run_Setup {
  std::string Name;  // scripts/<Name>.script; expected/<Name>.out and expected/<Name>.devices
  // What somni.out holds before the run; nullopt: there is no log.
  std::optional<std::string> Log_Before;
  // A whole night writes millions of status lines: drop them from the transcript.
  bool Keep_Status_Lines = true;
  bool Check_Devices = true;      // the devices file is compared too
  bool Check_Screen = false;      // the transcript (as kept) is compared with expected/<Name>.screen
  bool Leaves_Log = true;         // the run ends with a log in its directory
  bool Uses_Shared_Data = false;  // replays the recordings in Shared_Data_Dir()
};

struct Run_Result {
  std::string Log;  // somni.out as the run left it ("" when it does not exist)
  bool Log_Exists = false;
  std::string Devices;      // one line per LED write and tone change, LF-ended
  std::string Transcript;   // the console, CR LF line ends, form feeds for clears
  std::string Diagnostics;  // the sim's notes, such as its input running out
  int Exit_Code = -1;
  // The tone sounding when the monitor wrote "File Closed", the last thing the monitor loop
  // does before it returns (0: silent; nullopt: no such line).
  std::optional<Pc::Word> Tone_At_File_Closed;
  std::uint64_t End_Ns = 0;  // virtual time when the program returned
};

// Runs the scenario's script in-process with a fresh, empty log directory.
Run_Result Run_Scenario(const Run_Setup& Scenario);

// Every scenario under scripts/, with what its run needs.
const std::vector<Run_Setup>& All_Scenarios();
const Run_Setup& Setup_Of(std::string_view Name);
// The scenario's result, run once per test program.
const Run_Result& Result_Of(std::string_view Name);

// Compares the log and (when the setup says so) the devices file and the screens with the
// expected files, byte for byte. With SOMNI_UPDATE_EXPECTED=1 in the environment it writes them instead.
void Check_Expected_Files(const Run_Setup& Scenario, const Run_Result& Got);

std::string Script_Path(std::string_view Name);
// The folder of the real eye-movement recordings that the whole-night script replays
// (tests/data in the repository).
std::string Shared_Data_Dir();
// True when both recordings are there.
bool Shared_Data_Present();

// ---------------------------------------------------------------------------------------------
// Reading the outputs

using Test_Support::Crlf_Lines;
// The console lines from the monitor's start (the line after the log check's message, that
// start-up found no log to append to) on.
std::vector<std::string> Monitor_Lines(const Run_Result& Got);
// The monitor's console lines without the status lines, but for those of passes that wrote a
// level record (marked "R ", whether the append worked or not).
std::vector<std::string> Records_Shown(const Run_Result& Got);
// The log's records that begin with "#": button, event, limits, purge and close records.
std::vector<std::string> Hash_Records(std::string_view Log);
// The log's level records (every line that does not begin with "#").
std::vector<std::string> Level_Records(std::string_view Log);

// A status line of the console: marker, reading, level, seconds of counter 2, time of day.
struct Status_Line {
  std::string Marker;
  int Reading = 0;
  int Level = 0;
  unsigned Seconds = 0;
  unsigned Hundredths_Of_Day = 0;  // the time of day in hundredths since midnight
};
std::optional<Status_Line> Parse_Status(std::string_view Line);

// Index of the first line equal to Text at or after From, or nullopt.
std::optional<std::size_t> Find_Line(const std::vector<std::string>& Lines, std::string_view Text,
                                     std::size_t From = 0);
// The status line nearest before index At.
std::optional<Status_Line> Status_Before(const std::vector<std::string>& Lines, std::size_t At);
// The status line nearest after index At.
std::optional<Status_Line> Status_After(const std::vector<std::string>& Lines, std::size_t At);

// A line of the devices file: the time in milliseconds and what changed ("led 1", "tone 400").
struct Device_Event {
  std::uint64_t At_Ms = 0;
  std::string What;
  friend bool operator==(const Device_Event&, const Device_Event&) = default;
};
// For test messages: "512.851 tone 400", as the devices file has it.
void PrintTo(const Device_Event& Event, std::ostream* Out);
void PrintTo(const Run_Setup& Setup, std::ostream* Out);
std::vector<Device_Event> Device_Events(std::string_view Devices);
// The device events with At_Ms in [From_Ms, Until_Ms).
std::vector<Device_Event> Device_Events_Between(const std::vector<Device_Event>& Events,
                                                std::uint64_t From_Ms, std::uint64_t Until_Ms);

}  // namespace Scenario

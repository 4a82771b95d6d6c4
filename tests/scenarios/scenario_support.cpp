#include "tests/scenarios/scenario_support.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <streambuf>

#include "monitor/context.hpp"
#include "platform/sim/sim_pc.hpp"
#include "tests/support/temp_dir.hpp"

namespace Scenario {

namespace {

using Test_Support::Read_File;
using Test_Support::Temp_Dir;
using Test_Support::Write_File;

bool Updating_Expected() {
  const char* Value = std::getenv("SOMNI_UPDATE_EXPECTED");
  return Value != nullptr && std::string_view(Value) == "1";
}

// The console transcript, line by line; status lines are dropped when not wanted.
class Transcript_Buffer final : public std::streambuf {
 public:
  explicit Transcript_Buffer(bool Keep_Status) : Keep_Status_(Keep_Status) {}
  std::string Text() {
    Flush_Line();
    return Kept_;
  }

 protected:
  int_type overflow(int_type C) override {
    if (C == traits_type::eof()) return traits_type::not_eof(C);
    Line_.push_back(traits_type::to_char_type(C));
    if (C == '\n') Flush_Line();
    return C;
  }
  std::streamsize xsputn(const char* Text, std::streamsize Count) override {
    std::string_view Rest(Text, static_cast<std::size_t>(Count));
    while (!Rest.empty()) {
      const std::size_t End = Rest.find('\n');
      const std::size_t Taken = End == std::string_view::npos ? Rest.size() : End + 1;
      Line_.append(Rest.substr(0, Taken));
      if (End != std::string_view::npos) Flush_Line();
      Rest.remove_prefix(Taken);
    }
    return Count;
  }

 private:
  void Flush_Line() {
    const std::string_view Bare = std::string_view(Line_).substr(
        0, Line_.size() >= 2 && Line_.ends_with("\r\n") ? Line_.size() - 2 : Line_.size());
    if (Keep_Status_ || !Parse_Status(Bare)) Kept_ += Line_;
    Line_.clear();
  }

  bool Keep_Status_;
  std::string Line_;
  std::string Kept_;
};

// The sim's console, noting the tone when the monitor loop writes its last line.
class Closing_Console final : public Pc::Console {
 public:
  Closing_Console(Pc::Console& Inner, Sim::Sim_Pc& Machine, std::optional<Pc::Word>& Tone)
      : Inner_(Inner), Machine_(Machine), Tone_(Tone) {}
  void Init() override { Inner_.Init(); }
  void Clear() override { Inner_.Clear(); }
  void Write(std::string_view Text) override {
    if (Text == "File Closed") Tone_ = Machine_.Tone_Hertz();
    Inner_.Write(Text);
  }
  void End_Line() override { Inner_.End_Line(); }
  Pc::Key_Test Test_Key() override { return Inner_.Test_Key(); }
  Pc::Key_Test Wait_Key() override { return Inner_.Wait_Key(); }
  Pc::Key_Result Read_Key() override { return Inner_.Read_Key(); }
  Pc::Line_Result Read_Line() override { return Inner_.Read_Line(); }
  bool End_Requested() override { return Inner_.End_Requested(); }

 private:
  Pc::Console& Inner_;
  Sim::Sim_Pc& Machine_;
  std::optional<Pc::Word>& Tone_;
};

std::string Expected_Path(std::string_view Name, std::string_view Extension) {
  return std::string(SOMNI_SCENARIO_DIR) + "/expected/" + std::string(Name) +
         std::string(Extension);
}

// The line that starts at From, without its end.
std::string_view Line_At(std::string_view Text, std::size_t From) {
  if (From >= Text.size()) return "(the end)";
  const std::size_t End = Text.find_first_of("\r\n", From);
  return Text.substr(From, End == std::string_view::npos ? std::string_view::npos : End - From);
}

// Compares one output with its expected file; on a difference, says where the first one is.
void Check_One(const std::string& Path, const std::string& Got) {
  if (Updating_Expected()) {
    Write_File(Path, Got);
    std::printf("wrote %s\n", Path.c_str());
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(Path))
      << Path << " is missing; run the test with SOMNI_UPDATE_EXPECTED=1 to write it";
  const std::string Expected = Read_File(Path);
  if (Got == Expected) return;
  std::size_t At = 0;
  while (At < Got.size() && At < Expected.size() && Got[At] == Expected[At]) ++At;
  const std::size_t Line_Start = Expected.rfind('\n', At == 0 ? 0 : At - 1);
  const std::size_t From = Line_Start == std::string::npos ? 0 : Line_Start + 1;
  const std::size_t Line_Number =
      static_cast<std::size_t>(std::count(
          Expected.begin(), Expected.begin() + static_cast<std::ptrdiff_t>(From), '\n')) +
      1;
  ADD_FAILURE() << Path << " differs from this run at byte " << At << " (line " << Line_Number
                << ")\n  expected: " << Line_At(Expected, From)
                << "\n  got:      " << Line_At(Got, From) << "\n("
                << Expected.size() << " bytes expected, " << Got.size() << " got)";
}

}  // namespace

std::string Script_Path(std::string_view Name) {
  return std::string(SOMNI_SCENARIO_DIR) + "/scripts/" + std::string(Name) + ".script";
}

std::string Shared_Data_Dir() { return SOMNI_SHARED_DATA_DIR; }

bool Shared_Data_Present() {
  const std::filesystem::path Dir = Shared_Data_Dir();
  return std::filesystem::exists(Dir / "rem_eog_counts_100hz.txt") &&
         std::filesystem::exists(Dir / "wake_eog_counts_100hz.txt");
}

Run_Result Run_Scenario(const Run_Setup& Scenario) {
  Run_Result Got;
  Base::Result<Sim::Script> Parsed = Sim::Load_Script(Script_Path(Scenario.Name));
  EXPECT_TRUE(Parsed.Ok()) << Parsed.Error();
  if (!Parsed.Ok()) return Got;

  // A fresh directory for the run's log, removed again at the end of the run.
  Temp_Dir Log_Dir("somni-scenario");
  if (Log_Dir.Path().empty()) return Got;
  Transcript_Buffer Transcript_Text(Scenario.Keep_Status_Lines);
  std::ostream Transcript(&Transcript_Text);
  std::ostringstream Devices;
  std::ostringstream Diagnostics;

  Sim::Options Options;
  Options.Script = std::move(Parsed).Value();
  Options.Log_Dir = Log_Dir.Path().string();
  Options.Transcript = &Transcript;
  Options.Devices = &Devices;
  Options.Diagnostics = &Diagnostics;
  Sim::Sim_Pc Machine(std::move(Options));

  const std::filesystem::path Log_Path = Log_Dir / "somni.out";
  if (Scenario.Log_Before) Write_File(Log_Path, *Scenario.Log_Before);
  Pc::Machine& Sim_Machine = Machine.Machine();
  Closing_Console Console(Sim_Machine.Console, Machine, Got.Tone_At_File_Closed);
  Pc::Machine Used{Console,
                   Sim_Machine.Clock,
                   Sim_Machine.Delay,
                   Sim_Machine.Files,
                   Sim_Machine.Interrupts,
                   Sim_Machine.Joystick,
                   Sim_Machine.Speaker,
                   Sim_Machine.Ports,
                   Sim_Machine.Memory,
                   Sim_Machine.Serial_Bios,
                   Sim_Machine.Exit};

  Got.Exit_Code = Monitor::Somnilumina_Main(Used);
  Got.End_Ns = Machine.Now_Ns();
  Machine.Finish();

  Got.Log_Exists = std::filesystem::exists(Log_Path);
  if (Got.Log_Exists) Got.Log = Read_File(Log_Path);
  Got.Devices = Devices.str();
  Got.Transcript = Transcript_Text.Text();
  Got.Diagnostics = Diagnostics.str();
  return Got;
}

const std::vector<Run_Setup>& All_Scenarios() {
  static const std::vector<Run_Setup> Table = [] {
    std::vector<Run_Setup> Setups;
    auto Add = [&](std::string Name) -> Run_Setup& {
      Setups.push_back(Run_Setup{});
      Setups.back().Name = std::move(Name);
      return Setups.back();
    };
    Add("rem_cycle");
    Add("level_held_31_passes");
    Add("button_queued");
    Add("button_flash");
    Add("f3_restarts_counter");
    Add("alarm_count_one");
    Add("negative_led_delay");
    Add("counter_wrap");
    Add("min_interval_3640").Keep_Status_Lines = false;
    Add("log_removed");
    Add("keys_two_passes");
    Add("f1_pass_finishes");
    Add("end_in_flash");
    Add("disk_full");
    Add("disk_refused");
    Add("log_unreadable").Log_Before =
        "# 3 22: 0: 4 Button Pressed\r\n"
        "#   22: 5: 3 REM Detected, Event Queued\r\n"
        "# 0 22: 8:40 File Closed\r\n";
    Add("log_cannot_create").Leaves_Log = false;
    Add("answer_alarm");
    Add("answer_beeps");
    Add("answer_in_beep");
    // The devices' faults: their screens too, without the status lines of the passes.
    for (const char* Name : {"goggles_unplugged", "sound_lost", "port_taken", "terminal_gone"}) {
      Run_Setup& Fault = Add(Name);
      Fault.Keep_Status_Lines = false;
      Fault.Check_Screen = true;
    }
    // What the devices do after the end request is the end's business, not this scenario's.
    Add("button_stuck").Check_Devices = false;
    Run_Setup& Night = Add("whole_night");
    Night.Keep_Status_Lines = false;
    Night.Uses_Shared_Data = true;
    // Its devices file is checked against the log's records instead (night_test.cpp).
    Night.Check_Devices = false;
    return Setups;
  }();
  return Table;
}

const Run_Setup& Setup_Of(std::string_view Name) {
  for (const auto& Setup : All_Scenarios())
    if (Setup.Name == Name) return Setup;
  ADD_FAILURE() << "no scenario " << Name;
  static const Run_Setup None;
  return None;
}

const Run_Result& Result_Of(std::string_view Name) {
  static std::map<std::string, Run_Result, std::less<>> Results;
  const auto Found = Results.find(Name);
  if (Found != Results.end()) return Found->second;
  return Results.emplace(std::string(Name), Run_Scenario(Setup_Of(Name))).first->second;
}

void Check_Expected_Files(const Run_Setup& Scenario, const Run_Result& Got) {
  Check_One(Expected_Path(Scenario.Name, ".out"), Got.Log);
  if (Scenario.Check_Devices) Check_One(Expected_Path(Scenario.Name, ".devices"), Got.Devices);
  if (Scenario.Check_Screen) Check_One(Expected_Path(Scenario.Name, ".screen"), Got.Transcript);
}

std::vector<std::string> Monitor_Lines(const Run_Result& Got) {
  std::vector<std::string> Lines = Crlf_Lines(Got.Transcript);
  const auto Start = Find_Line(Lines, "\fOut_File does not exist, Creating...");
  EXPECT_TRUE(Start) << "no log check on the console";
  if (!Start) return {};
  return std::vector<std::string>(Lines.begin() + static_cast<std::ptrdiff_t>(*Start) + 1,
                                  Lines.end());
}

std::vector<std::string> Records_Shown(const Run_Result& Got) {
  std::vector<std::string> Shown;
  for (const auto& Line : Monitor_Lines(Got)) {
    const auto Status = Parse_Status(Line);
    if (!Status || Status->Marker == "R ") Shown.push_back(Line);
  }
  return Shown;
}

std::vector<std::string> Hash_Records(std::string_view Log) {
  std::vector<std::string> Records;
  for (auto& Line : Crlf_Lines(Log))
    if (Line.starts_with('#')) Records.push_back(std::move(Line));
  return Records;
}

std::vector<std::string> Level_Records(std::string_view Log) {
  std::vector<std::string> Records;
  for (auto& Line : Crlf_Lines(Log))
    if (!Line.starts_with('#')) Records.push_back(std::move(Line));
  return Records;
}

namespace {

// A right-aligned number in a field: blanks, an optional "-", digits.
std::optional<int> Field(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  bool Negative = false;
  if (!Text.empty() && Text.front() == '-') {
    Negative = true;
    Text.remove_prefix(1);
  }
  if (Text.empty()) return std::nullopt;
  int Value = 0;
  for (const char C : Text) {
    if (C < '0' || C > '9') return std::nullopt;
    Value = Value * 10 + (C - '0');
  }
  return Negative ? -Value : Value;
}

}  // namespace

std::optional<Status_Line> Parse_Status(std::string_view Line) {
  // Columns: marker 1-2, reading 3-5, level 6-8, seconds 9-14, hour 15-17, ":", minute 19-20,
  // ":", second 22-23, ".", hundredths 25-26.
  if (Line.size() != 26 || Line[17] != ':' || Line[20] != ':' || Line[23] != '.')
    return std::nullopt;
  const std::string_view Marker = Line.substr(0, 2);
  if (Marker != "  " && Marker != "R ") return std::nullopt;
  const auto Reading = Field(Line.substr(2, 3));
  const auto Level = Field(Line.substr(5, 3));
  const auto Seconds = Field(Line.substr(8, 6));
  const auto Hour = Field(Line.substr(14, 3));
  const auto Minute = Field(Line.substr(18, 2));
  const auto Sec = Field(Line.substr(21, 2));
  const auto Hundredths = Field(Line.substr(24, 2));
  if (!Reading || !Level || !Seconds || !Hour || !Minute || !Sec || !Hundredths)
    return std::nullopt;
  Status_Line Status;
  Status.Marker = std::string(Marker);
  Status.Reading = *Reading;
  Status.Level = *Level;
  Status.Seconds = static_cast<unsigned>(*Seconds);
  Status.Hundredths_Of_Day =
      static_cast<unsigned>(((*Hour * 60 + *Minute) * 60 + *Sec) * 100 + *Hundredths);
  return Status;
}

std::optional<std::size_t> Find_Line(const std::vector<std::string>& Lines, std::string_view Text,
                                     std::size_t From) {
  for (std::size_t I = From; I < Lines.size(); ++I)
    if (Lines[I] == Text) return I;
  return std::nullopt;
}

std::optional<Status_Line> Status_Before(const std::vector<std::string>& Lines, std::size_t At) {
  for (std::size_t I = At; I-- > 0;)
    if (auto Status = Parse_Status(Lines[I])) return Status;
  return std::nullopt;
}

std::optional<Status_Line> Status_After(const std::vector<std::string>& Lines, std::size_t At) {
  for (std::size_t I = At + 1; I < Lines.size(); ++I)
    if (auto Status = Parse_Status(Lines[I])) return Status;
  return std::nullopt;
}

std::vector<Device_Event> Device_Events(std::string_view Devices) {
  std::vector<Device_Event> Events;
  std::istringstream In{std::string(Devices)};
  std::string Line;
  while (std::getline(In, Line)) {
    const std::size_t Dot = Line.find('.');
    const std::size_t Blank = Line.find(' ');
    if (Dot == std::string::npos || Blank == std::string::npos || Blank != Dot + 4) {
      ADD_FAILURE() << "not a devices line: " << Line;
      continue;
    }
    const std::uint64_t Whole = std::stoull(Line.substr(0, Dot));
    const std::uint64_t Millis = std::stoull(Line.substr(Dot + 1, 3));
    Events.push_back({Whole * 1000 + Millis, Line.substr(Blank + 1)});
  }
  return Events;
}

void PrintTo(const Device_Event& Event, std::ostream* Out) {
  char Time[32];
  std::snprintf(Time, sizeof Time, "%llu.%03llu",
                static_cast<unsigned long long>(Event.At_Ms / 1000),
                static_cast<unsigned long long>(Event.At_Ms % 1000));
  *Out << Time << ' ' << Event.What;
}

void PrintTo(const Run_Setup& Setup, std::ostream* Out) { *Out << Setup.Name; }

std::vector<Device_Event> Device_Events_Between(const std::vector<Device_Event>& Events,
                                                std::uint64_t From_Ms, std::uint64_t Until_Ms) {
  std::vector<Device_Event> Found;
  for (const auto& Event : Events)
    if (Event.At_Ms >= From_Ms && Event.At_Ms < Until_Ms) Found.push_back(Event);
  return Found;
}

}  // namespace Scenario

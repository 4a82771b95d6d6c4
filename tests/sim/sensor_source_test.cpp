// Sensor recordings streamed from their files, the input files the sim refuses, messages made
// safe for a terminal, and the cursor that finds the sensor command in force.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <optional>

#include "platform/sim/script.hpp"
#include "platform/sim/sensor_source.hpp"
#include "platform/sim/sim_pc.hpp"

namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string Pattern = (fs::temp_directory_path() / "somni-sensor-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) != nullptr) Dir_ = Pattern;
  }
  ~Scratch() {
    std::error_code Ignored;
    fs::permissions(Dir_, fs::perms::owner_all, Ignored);
    fs::remove_all(Dir_, Ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string Write(const std::string& Name, const std::string& Text) const {
    const std::string Path = (Dir_ / Name).string();
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Text;
    return Path;
  }
  fs::path Dir() const { return Dir_; }

 private:
  fs::path Dir_;
};

// A sim on a script read from Dir, its notes going to Notes.
Sim::Options Setup_Of(std::string_view Script, const Scratch& Dir, std::ostringstream& Notes) {
  Base::Result<Sim::Script> Parsed = Sim::Parse_Script(Script, "test.script", Dir.Dir().string());
  EXPECT_TRUE(Parsed.Ok()) << Parsed.Error();
  Sim::Options Setup;
  if (Parsed.Ok()) Setup.Script = std::move(Parsed).Value();
  Setup.Diagnostics = &Notes;
  return Setup;
}

// The next sample, as the monitor reads it through the BIOS.
Pc::Integer Read_Sensor(Sim::Sim_Pc& Pc) {
  Pc::Registers Axes;
  Axes.Ax = 0x8400;
  Axes.Dx = Pc::Joystick_Read_Axes;
  return static_cast<Pc::Integer>(Pc.Machine().Joystick.Call(Axes).Ax);
}

// Every value of a recording through the reader, or its error.
struct Read_Back {
  std::vector<Pc::Integer> Values;
  std::string Error;
};
Read_Back Read_All(const std::string& Path) {
  Read_Back Result;
  Nightlog::Recording_Reader Reader;
  if (!Reader.Open(Path)) {
    Result.Error = Reader.Error();
    return Result;
  }
  Pc::Integer Value = 0;
  for (;;) {
    const Nightlog::Recording_Reader::Step Step = Reader.Next(Value);
    if (Step == Nightlog::Recording_Reader::Step::Value) {
      Result.Values.push_back(Value);
      continue;
    }
    if (Step == Nightlog::Recording_Reader::Step::Bad) Result.Error = Reader.Error();
    return Result;
  }
}

TEST(Sensor_Reader, Values_Comments_Blanks_And_Bad_Lines) {
  const std::string Long_Comment = "# " + std::string(200'000, 'x') + "\n";
  struct Case {
    const char* Name;
    std::string Text;
    std::vector<Pc::Integer> Values;
    std::string Error;  // after "PATH:", empty when the file is good
  };
  const Case Cases[] = {
      {"recorder's first line", "# start 22:30:00.00\n110\n111\n", {110, 111}, ""},
      {"comment among values", "1\n  # note\n2\n", {1, 2}, ""},
      {"signs, CR LF, blanks", "110\r\n-5\r\n +7\t\n-32768\n32767\n", {110, -5, 7, -32768, 32767}, ""},
      {"no line end at the end", "12\n13", {12, 13}, ""},
      // An EDF begins with "0" and seven blanks, without a line end in its header.
      {"a first line like an EDF's mark", "0       \n5\n", {0, 5}, ""},
      {"blank lines and a comment at the end", "1\n2\n\n\n# done\n", {1, 2}, ""},
      {"empty file", "", {}, ""},
      {"long comment", Long_Comment + "5\n" + Long_Comment, {5}, ""},
      {"blank among values", "1\n\n# x\n2\n", {1}, "2: an empty line among the values"},
      {"blank first", "\n1\n", {}, "1: an empty line among the values"},
      {"no number", "1\nabc\n", {1}, "2: not a sensor value"},
      {"too large", "32768\n", {}, "1: not a sensor value"},
      {"two signs", "+-1\n", {}, "1: not a sensor value"},
      {"a trailing word", "7 8\n", {}, "1: not a sensor value"},
      {"line after a long comment", Long_Comment + "q\n", {}, "2: not a sensor value"},
      {"long line", std::string(100'000, '1') + "\n", {}, "1: a line too long"},
  };
  const Scratch Files;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = Files.Write("trace.txt", C.Text);
    const Read_Back Got = Read_All(Path);
    EXPECT_EQ(Got.Values, C.Values);
    const auto Check = Nightlog::Check_Recording(Path);
    if (C.Error.empty()) {
      EXPECT_EQ(Got.Error, "");
      ASSERT_TRUE(Check.Ok()) << Check.Error();
      EXPECT_EQ(Check.Value().Count, C.Values.size());
    } else {
      EXPECT_EQ(Got.Error.rfind(Path + ":" + C.Error, 0), 0U) << Got.Error;
      EXPECT_FALSE(Check.Ok());
      EXPECT_EQ(Check.Error(), Got.Error);
    }
  }
}

TEST(Sensor_Reader, A_Long_Recording_Crosses_Every_Buffer_Boundary_Intact) {
  // 300000 values of up to six characters: many buffers, lines split at their ends.
  const Scratch Files;
  std::string Text = "# 23:00:00.00\n";
  std::vector<Pc::Integer> Expected;
  for (std::uint32_t I = 0; I < 300'000; ++I) {
    const auto Value = static_cast<Pc::Integer>(static_cast<int>(I * 7919U % 65536U) - 32768);
    Expected.push_back(Value);
    Text += std::to_string(Value) + (I % 3 == 0 ? "\r\n" : "\n");
  }
  const std::string Path = Files.Write("long.txt", Text);
  const Read_Back Got = Read_All(Path);
  EXPECT_EQ(Got.Error, "");
  EXPECT_TRUE(Got.Values == Expected) << Got.Values.size() << " values read";
  const auto Check = Nightlog::Check_Recording(Path);
  ASSERT_TRUE(Check.Ok()) << Check.Error();
  EXPECT_EQ(Check.Value().Count, Expected.size());

  // The replay skips forward, and reads again from the start for an earlier value.
  Sim::Recording_Replay Replay(Path, Expected.size());
  for (const std::uint64_t J : {0ULL, 1ULL, 1ULL, 250'000ULL, 17ULL, 299'999ULL})
    EXPECT_EQ(Replay.Value_At(J), Expected[J]) << J;
  EXPECT_EQ(Replay.Value_At(300'000), 0);
  EXPECT_EQ(Replay.Take_Fault(), "");
}

// A recording's start: the "# start" comment before the first value, as the recorder writes it;
// one after a value, or another comment, is none.
TEST(Sensor_Reader, The_Start_Comment_Before_The_First_Value_Gives_The_Recordings_Start) {
  struct Case {
    const char* Text;
    const char* Start_Text;
    std::optional<Pc::Clock_Time> Start;
  };
  const std::vector<Case> Cases = {
      {"# start 23:10:05.50\n# date 2026-12-25\n110\n", "23:10:05.50", Pc::Clock_Time{23, 10, 5, 50}},
      {"# a note\n# start 3:04:05.06\n110\n", "3:04:05.06", Pc::Clock_Time{3, 4, 5, 6}},
      {"110\n# start 23:10:05.50\n111\n", "", std::nullopt},
      {"# 23:10:05.50\n110\n", "", std::nullopt},
      {"# start 25:10:05.50\n110\n", "25:10:05.50", std::nullopt},
  };
  const Scratch Files;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    const std::string Path = Files.Write("rec.txt", C.Text);
    const auto Check = Nightlog::Check_Recording(Path);
    ASSERT_TRUE(Check.Ok()) << Check.Error();
    EXPECT_EQ(Check.Value().Header.Start_Text, C.Start_Text);
    const Base::Result<Sim::Sensor_Segment> Loaded = Sim::Load_Recording(Path);
    ASSERT_TRUE(Loaded.Ok()) << Loaded.Error();
    const std::optional<Pc::Clock_Time>& Start = Loaded.Value().Start;
    EXPECT_EQ(Start.has_value(), C.Start.has_value());
    if (Start && C.Start) {
      EXPECT_EQ(Start->Hour, C.Start->Hour);
      EXPECT_EQ(Start->Minute, C.Start->Minute);
      EXPECT_EQ(Start->Second, C.Start->Second);
      EXPECT_EQ(Start->Hundredths, C.Start->Hundredths);
    }
  }
}

TEST(Input_Files, Only_Regular_Files_Are_Read) {
  const Scratch Files;
  const std::string Fifo = (Files.Dir() / "fifo").string();
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  const std::string Locked = Files.Write("locked.txt", "1\n");
  ::chmod(Locked.c_str(), 0);
  struct Case {
    std::string Path;
    std::string Error;
    std::string Script_Error = {};  // a script's, where it is not Error
  };
  std::vector<Case> Cases = {
      {Files.Dir().string(), ": is a directory"},
      {"/dev/null", ": is a device"},
      {"/dev/zero", ": is a device"},
      {Fifo, ": is a FIFO"},  // without a writer: refused at once, not waited on
      {(Files.Dir() / "missing.txt").string(), ": cannot open: No such file or directory"},
      // A regular file whose reading fails; a script, read a line at a time, refuses the files
      // of /proc before reading them.
      {"/proc/self/mem", ": read error", ": not a regular file (a file of /proc or /sys)"},
  };
  // The owner's permissions do not stop root.
  if (::geteuid() != 0) Cases.push_back({Locked, ": cannot open: Permission denied"});
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Path);
    const auto Started = std::chrono::steady_clock::now();
    const auto Check = Nightlog::Check_Recording(C.Path);
    EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(10));
    EXPECT_FALSE(Check.Ok());
    EXPECT_EQ(Check.Error().rfind(C.Path + C.Error, 0), 0U) << Check.Error();
    const auto Text = Sim::Read_Text_File(C.Path, 1 << 20);
    EXPECT_FALSE(Text.Ok());
    EXPECT_EQ(Text.Error().rfind(C.Path + C.Error, 0), 0U) << Text.Error();
    const Base::Result<Sim::Script> Script = Sim::Load_Script(C.Path);
    EXPECT_FALSE(Script.Ok());
    EXPECT_EQ(Script.Error().rfind(C.Path + (C.Script_Error.empty() ? C.Error : C.Script_Error), 0),
              0U)
        << Script.Error();
  }
  const auto Big = Sim::Read_Text_File(Files.Write("big.txt", std::string(100, 'x')), 99);
  EXPECT_FALSE(Big.Ok());
  EXPECT_NE(Big.Error().find(": too large"), std::string::npos) << Big.Error();
}

TEST(Messages, Bytes_That_A_Terminal_Would_Act_On_Are_Escaped) {
  struct Case {
    std::string Raw;
    std::string Shown;
  };
  const Case Cases[] = {
      {"plain text: 12", "plain text: 12"},
      {"\x1b[2J", "\\x1B[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
      {"\x7f", "\\x7F"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\x9b" "31m", "\\x9B31m"},        // a C1 control as a raw byte
      {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},  // and as UTF-8
      {"\xff\xfe", "\\xFF\\xFE"},
      {"\xc0\xaf", "\\xC0\\xAF"},          // an overlong form
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"\xe2\x82", "\\xE2\\x82"},          // cut short
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Sim::Escaped(C.Raw), C.Shown) << C.Shown;
    EXPECT_EQ(Sim::Escaped(Sim::Escaped(C.Raw)), C.Shown) << "escaped twice: " << C.Shown;
  }
  // A script's bad line reaches the message escaped.
  const auto Bad = Sim::Parse_Script("at 1 key \x1b[31m\n", "night\x07.txt", "");
  ASSERT_FALSE(Bad.Ok());
  EXPECT_EQ(Bad.Error(), "night\\x07.txt:1: unknown key '\\x1B[31m'");
}

// The sensor as the sim reads it, against the rule read directly off the segments: the last
// segment (in order of time, then of the script) whose first sample has come.
TEST(Sim_Sensor, The_Cursor_Gives_What_A_Scan_Of_Every_Segment_Gives) {
  const Scratch Files;
  std::vector<Pc::Integer> Long_Values;
  std::string Long_Text = "# a recording\n";
  for (int I = 0; I < 3000; ++I) {
    Long_Values.push_back(static_cast<Pc::Integer>(100 + I % 97));
    Long_Text += std::to_string(Long_Values.back()) + "\n";
  }
  Files.Write("long.txt", Long_Text);
  Files.Write("short.txt", "-1\n-2\n-3\n");
  const std::vector<Pc::Integer> Short_Values = {-1, -2, -3};

  std::mt19937 Random(20261223);
  constexpr std::uint32_t Rate = 100;
  std::ostringstream Script;
  Script << "rate " << Rate << "\n";
  struct Expected_Segment {
    std::uint64_t From_Ns;
    int Form;  // 0 steady, 1 alternate, 2 long file, 3 short file
    Pc::Integer A, B;
  };
  std::vector<Expected_Segment> Segments;
  for (int I = 0; I < 3000; ++I) {
    // Times in milliseconds, some between samples, some equal to another segment's.
    const std::uint64_t Ms = I % 10 == 0 && !Segments.empty() ? Segments.back().From_Ns / 1'000'000
                                                                : Random() % 1'200'000;
    const int Form = static_cast<int>(Random() % 4);
    const auto A = static_cast<Pc::Integer>(Random() % 200);
    const auto B = static_cast<Pc::Integer>(Random() % 200);
    Script << "sensor " << Ms / 1000 << "." << (Ms % 1000 < 100 ? "0" : "")
           << (Ms % 1000 < 10 ? "0" : "") << Ms % 1000;
    if (Form == 0) Script << " steady " << A << "\n";
    if (Form == 1) Script << " alternate " << A << " " << B << "\n";
    if (Form == 2) Script << " file long.txt\n";
    if (Form == 3) Script << " file short.txt\n";
    Segments.push_back({Ms * 1'000'000, Form, A, B});
  }
  std::stable_sort(Segments.begin(), Segments.end(),
                   [](const auto& X, const auto& Y) { return X.From_Ns < Y.From_Ns; });
  const auto First_Sample = [](std::uint64_t Ns) { return (Ns * Rate + 999'999'999) / 1'000'000'000; };
  const auto Expected_At = [&](std::uint64_t N) -> Pc::Integer {
    const Expected_Segment* Active = nullptr;
    for (const auto& S : Segments)
      if (First_Sample(S.From_Ns) <= N) Active = &S;
    if (Active == nullptr) return 0;
    const std::uint64_t J = N - First_Sample(Active->From_Ns);
    switch (Active->Form) {
      case 0: return Active->A;
      case 1: return J % 2 == 0 ? Active->A : Active->B;
      case 2: return J < Long_Values.size() ? Long_Values[J] : Pc::Integer{0};
      default: return J < Short_Values.size() ? Short_Values[J] : Pc::Integer{0};
    }
  };

  std::ostringstream Notes;
  Sim::Sim_Pc Pc(Setup_Of(Script.str(), Files, Notes));
  std::uint64_t N = 0;
  std::size_t Reads = 0;
  while (N < 1'300 * Rate) {
    // Mostly the next sample, sometimes a jump over many (a flash, a wait at a prompt).
    const std::uint64_t Step = Random() % 50 == 0 ? Random() % 500 : 1;
    N += Step;
    Pc.Advance_To(N * 1'000'000'000ULL / Rate);
    ASSERT_EQ(Read_Sensor(Pc), Expected_At(N)) << "sample " << N;
    ++Reads;
  }
  EXPECT_GT(Reads, 10'000U);
  EXPECT_EQ(Notes.str(), "");
}

TEST(Sim_Sensor, A_Recording_That_Changes_Under_The_Run_Reads_Zero_And_Is_Reported) {
  const Scratch Files;
  const std::string Path = Files.Write("trace.txt", "5\n6\n7\n8\n");
  std::ostringstream Notes;
  Sim::Sim_Pc Pc(Setup_Of("sensor 0 file trace.txt\n", Files, Notes));
  Files.Write("trace.txt", "5\n6\n");
  std::vector<Pc::Integer> Got;
  for (int I = 0; I < 5; ++I) Got.push_back(Read_Sensor(Pc));
  EXPECT_EQ(Got, (std::vector<Pc::Integer>{5, 6, 0, 0, 0}));
  EXPECT_EQ(Notes.str(), "somnilumina-sim: " + Path +
                             ": ends after 2 values, not 4 as when the run began (the sensor "
                             "reads 0 from here)\n");
}

}  // namespace

// A night too big to hold keeps only where its records lie in the log and reads them again each
// time it is walked. Everything made of it (its span, the summary, the settings, the periods,
// the cues and their score, the beeps, the level trace, the picture) must be what the same
// night held whole gives: on every scenario log and on made-up nights of many presses, many
// events and several nights.
#include <gtest/gtest.h>
#include "log_text.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nightlog/log/log_records.hpp"
#include "nightlog/log/nights.hpp"
#include "nightlog/picture/level_trace.hpp"
#include "nightlog/picture/night_edf.hpp"
#include "nightlog/picture/night_picture.hpp"
#include "nightlog/picture/report.hpp"
#include "nightlog/tune/rem_periods.hpp"

namespace Nightlog {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Out;
  Out << In.rdbuf();
  return Out.str();
}

void Write(const fs::path& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Bytes;
}

fs::path Work_Dir() {
  const fs::path Dir = fs::path(SOMNI_TEST_WORK_DIR) / "night_in_file";
  fs::create_directories(Dir);
  return Dir;
}

// The log at Path split as the report splits it, the level records apart: each night held
// while its records take at most Held_Bytes (0: none is held).
std::vector<Night> Split_File(const fs::path& Path, std::size_t Held_Bytes) {
  std::vector<Night> Nights;
  Night_Splitter Splitter([&](Night& N) { Nights.push_back(std::move(N)); }, true, Path.string(),
                          Held_Bytes);
  EXPECT_TRUE(Scan_Log_File(Path.string(), Splitter).Ok());
  Splitter.Finish();
  return Nights;
}

std::string Periods_Text(const std::vector<Period>& Periods) {
  std::string Text;
  for (const Period& P : Periods)
    Text += std::to_string(static_cast<int>(P.Kind)) + " " + std::to_string(P.From) + "-" +
            std::to_string(P.Until) + (P.Ended_By_Press ? " pressed\n" : "\n");
  return Text;
}

std::string Cues_Text(const std::vector<Cue>& Cues) {
  std::string Text;
  for (const Cue& C : Cues)
    Text += (C.Detected_At ? std::to_string(*C.Detected_At) : "-") + " " + std::to_string(C.Leds_On_At) + "\n";
  return Text;
}

std::string Settings_Changes_Text(const std::vector<Settings_Change>& Changes) {
  std::string Text;
  for (const Settings_Change& C : Changes)
    Text += std::to_string(C.At) + " line " + std::to_string(C.Line) + ": " + Settings_Text(C.Values) + "\n";
  return Text;
}

std::string Annotations_Text(const std::vector<Night_Annotation>& Notes) {
  std::string Text;
  for (const Night_Annotation& A : Notes) Text += std::to_string(A.Onset) + " " + A.Text + "\n";
  return Text;
}

std::string Score_Text(const Rem_Score& S) {
  return std::to_string(S.Rem_Periods) + " " + std::to_string(S.Rem_Periods_Cued) + " " +
         std::to_string(S.Cues_In_Rem) + " " + std::to_string(S.Cues_Outside_Rem) + " " +
         (S.Median_Latency ? std::to_string(*S.Median_Latency) : "-");
}

// REM over the night's second quarter and its last eighth: some cues hit, some miss.
std::vector<Rem_Period> Made_Up_Rem(const Night& N) {
  const double Start = static_cast<double>(N.Start());
  const double Length = static_cast<double>(N.End() - N.Start()) + 1;
  return {{Start + Length / 4, Start + Length / 2}, {Start + Length * 7 / 8, Start + Length}};
}

// The PNG drawn of a night, with REM, as bytes.
std::string Png_Of(const Night& N, const std::string& Name) {
  Rem_Overlay Rem{Made_Up_Rem(N), {}};
  Rem.Score = Score_Cues(Cues_Of(N), Rem.Periods);
  Picture_Request Request;
  Request.Of = &N;
  Request.Rem = &Rem;
  Request.Log_Name = "somni.out";
  const fs::path Path = Work_Dir() / (Name + ".png");
  Picture_File Into(Path.string());
  const Base::Status Drawn = Draw_Night(Request, Into, Picture_Format::Png);
  EXPECT_TRUE(Drawn.Ok()) << Name << ": " << Drawn.Error();
  const Base::Status Named = Into.Commit();
  EXPECT_TRUE(Named.Ok()) << Name << ": " << Named.Error();
  return Read(Path);
}

// Night by night, the night read again from the file against the same night held whole: its
// level records among the others (as Split_Nights gives it) for what is made of the other
// records, and apart from them (as the report holds a night) for the level trace and the
// picture, which place a level record before the other records of its second.
void Expect_Same_Nights(const std::string& Name, const std::string& Bytes) {
  SCOPED_TRACE(Name);
  const fs::path Path = Work_Dir() / (Name + ".out");
  Write(Path, Bytes);
  const std::vector<Night> Whole = Split_Nights(Read_Log(Bytes));
  const std::vector<Night> Apart = Split_File(Path, Default_Held_Bytes);
  const std::vector<Night> In_File = Split_File(Path, 0);
  ASSERT_EQ(In_File.size(), Whole.size());
  ASSERT_EQ(Apart.size(), Whole.size());
  for (std::size_t I = 0; I < Whole.size(); ++I) {
    SCOPED_TRACE("night " + std::to_string(I + 1));
    const Night& W = Whole[I];
    const Night& F = In_File[I];
    EXPECT_FALSE(Apart[I].In_File);
    // Only a night of no record at all (bad lines alone) is held: there is nothing to hold.
    EXPECT_EQ(static_cast<bool>(F.In_File), !W.Records.empty());
    EXPECT_TRUE(F.Records.empty() && F.Levels.empty());
    EXPECT_EQ(F.Number, W.Number);
    EXPECT_EQ(F.First_Line, W.First_Line);
    EXPECT_EQ(F.Last_Line, W.Last_Line);
    EXPECT_EQ(F.Closed, W.Closed);
    EXPECT_EQ(F.Bad_Count, W.Bad_Count);
    EXPECT_EQ(F.Start(), W.Start());
    EXPECT_EQ(F.End(), W.End());
    EXPECT_EQ(F.Empty(), W.Empty());
    EXPECT_EQ(F.Begins_With_Purge(), W.Begins_With_Purge());
    const Night_Summary Sw = Summarise(W);
    const Night_Summary Sf = Summarise(F);
    std::ostringstream Tw, Tf;
    Print_Summary(Tw, W, Sw);
    Print_Summary(Tf, F, Sf);
    EXPECT_EQ(Tf.str(), Tw.str());
    EXPECT_EQ(Sf.Alarm_To_Press, Sw.Alarm_To_Press);
    EXPECT_EQ(Sf.Watched, Sw.Watched);
    EXPECT_EQ(Settings_Changes_Text(Settings_Of(F)), Settings_Changes_Text(Settings_Of(W)));
    EXPECT_EQ(Periods_Text(Periods_Of(F)), Periods_Text(Periods_Of(W)));
    EXPECT_EQ(Cues_Text(Cues_Of(F)), Cues_Text(Cues_Of(W)));
    EXPECT_EQ(Beeps_Of(F), Beeps_Of(W));
    EXPECT_EQ(Annotations_Text(Annotations_Of(F, F.Start())), Annotations_Text(Annotations_Of(Apart[I], W.Start())));
    EXPECT_EQ(Not_Watching_Of(F), Not_Watching_Of(W));
    EXPECT_TRUE(Level_Trace_Of(F) == Level_Trace_Of(Apart[I])) << "the level traces differ";
    const std::vector<Rem_Period> Rem = Made_Up_Rem(W);
    EXPECT_EQ(Score_Text(Score_Night_Cues(F, Rem)), Score_Text(Score_Cues(Cues_Of(W), Rem)));
    if (W.Empty()) continue;
    const std::string Drawn_Held = Png_Of(Apart[I], Name + "_held");
    EXPECT_FALSE(Drawn_Held.empty());
    EXPECT_TRUE(Png_Of(F, Name + "_in_file") == Drawn_Held) << "the pictures differ";
    EXPECT_EQ(F.Read_Error(), "");
  }
}

using Log_Text::Crlf;

std::string Clock_Field(long At) { return Log_Text::Clock(At); }

std::string Level_Line(int Level, long At) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%3d%3d%7d %s", 57, Level, 34, Clock_Field(At).c_str());
  return Text;
}

// Presses one after the other, fifty a second at times, back to watching and LEDs on by hand by
// turns, a level record now and then; across midnight.
std::string Many_Presses() {
  std::vector<std::string> Lines;
  for (long I = 0; I < 6000; ++I) {
    const long At = 23 * 3600 + 50 * 60 + (I < 3000 ? I / 50 : I);
    Lines.push_back("# " + std::string(I % 2 == 0 ? "3" : "0") + " " + Clock_Field(At) + " Button Pressed");
    if (I % 7 == 0) Lines.push_back(Level_Line(static_cast<int>(2 + I % 9), At));
  }
  Lines.push_back("# 3 " + Clock_Field(23 * 3600 + 50 * 60 + 7000) + " File Closed");
  return Crlf(Lines);
}

// A night that begins with a purge, then detections, cues, beeps, alarms stopped by a press and
// one not, settings changes; then a second night cut short.
std::string Many_Events() {
  std::vector<std::string> Lines = {"# File Purged, Limits Are: 3 180 30 300 3", Level_Line(12, 22 * 3600 + 5),
                                    "# 3 22: 0:10 Button Pressed"};
  long At = 22 * 3600 + 60;
  for (int I = 0; I < 400; ++I) {
    Lines.push_back(Level_Line(3 + I % 20, At));
    Lines.push_back("#   " + Clock_Field(At + 20) + " REM Detected, Event Queued");
    Lines.push_back("#   " + Clock_Field(At + 50) + " Queued REM Detection Processed, LEDs ON");
    if (I % 5 == 0) {
      Lines.push_back("#   " + Clock_Field(At + 230) + " Alarm On");
      if (I % 10 == 0) Lines.push_back("# 4 " + Clock_Field(At + 250) + " Button Pressed");
    } else {
      Lines.push_back("#   " + Clock_Field(At + 230) + " LEDs OFF");
    }
    if (I % 97 == 0) {
      Lines.push_back("#   " + Clock_Field(At + 240) + " New Limits Are:");
      for (const char* Limit : {"#   REM threshold =  5", "#   Flash Duration = 120",
                                "#   Time between REM detection & LED activations =  20",
                                "#   Minimum time between REM detections = 450",
                                "#   Number of REM detections before turning on alarm =  2",
                                "#   Alarm Frequency =  800", "#   Flash Delay =  100"})
        Lines.push_back(Limit);
    }
    At += 300;
  }
  Lines.push_back("# 0 " + Clock_Field(At) + " File Closed");
  Lines.push_back("not a record");
  Lines.push_back("# 3  7: 0: 0 Button Pressed");
  Lines.push_back("#    7: 1: 0 REM Detected, Event Queued");
  Lines.push_back(Level_Line(12, 7 * 3600 + 120));
  return Crlf(Lines);
}

TEST(Night_In_File, Every_Scenario_Log_Read_Again_Gives_What_It_Held_Whole) {
  std::size_t Logs = 0;
  for (const fs::directory_entry& Entry : fs::directory_iterator(fs::path(SOMNI_SCENARIO_DIR) / "expected")) {
    if (Entry.path().extension() != ".out") continue;
    Expect_Same_Nights(Entry.path().stem().string(), Read(Entry.path()));
    ++Logs;
  }
  EXPECT_GE(Logs, 20U);
}

TEST(Night_In_File, Made_Up_Nights_Read_Again_Give_What_They_Held_Whole) {
  const std::string Presses = Many_Presses();
  ASSERT_EQ(Split_Nights(Read_Log(Presses)).front().Bad_Count, 0U);
  Expect_Same_Nights("many_presses", Presses);
  const std::string Events = Many_Events();
  const std::vector<Night> Nights = Split_Nights(Read_Log(Events));
  ASSERT_EQ(Nights.size(), 2U);
  EXPECT_EQ(Nights[0].Bad_Count, 0U);
  EXPECT_TRUE(Nights[0].Begins_With_Purge());
  EXPECT_GT(Summarise(Nights[0]).Settings.size(), 2U);
  Expect_Same_Nights("many_events", Events);
}

// Nights past the bytes allowed are read again, the smaller ones held: each as it would be.
TEST(Night_In_File, Only_A_Night_Past_The_Bytes_Allowed_Is_Read_Again) {
  const std::string Bytes = Many_Presses() + Crlf({"# 3 22: 0: 0 Button Pressed", "# 0 22: 5: 0 File Closed"});
  const fs::path Path = Work_Dir() / "two_sizes.out";
  Write(Path, Bytes);
  const std::vector<Night> Nights = Split_File(Path, 64 * 1024);
  ASSERT_EQ(Nights.size(), 2U);
  EXPECT_TRUE(Nights[0].In_File);
  EXPECT_FALSE(Nights[1].In_File);
  EXPECT_EQ(Nights[1].Records.size(), 2U);
  // The second night starts in the file where the first one's close record ends.
  EXPECT_EQ(Nights[0].In_File->Until, Many_Presses().size());
  EXPECT_EQ(Summarise(Nights[0]).Presses, 6000);
}

// A log that is cut short or removed before its night is walked again: the walk ends, and the
// night says why.
TEST(Night_In_File, A_Log_Gone_Before_The_Night_Is_Walked_Is_Said) {
  const fs::path Path = Work_Dir() / "gone.out";
  Write(Path, Many_Presses());
  const std::vector<Night> Cut = Split_File(Path, 0);
  ASSERT_EQ(Cut.size(), 1U);
  fs::resize_file(Path, 1000);
  EXPECT_LT(Summarise(Cut[0]).Presses, 6000);
  EXPECT_NE(Cut[0].Read_Error().find("cut short"), std::string::npos) << Cut[0].Read_Error();

  Write(Path, Many_Presses());
  const std::vector<Night> Removed = Split_File(Path, 0);
  ASSERT_EQ(Removed.size(), 1U);
  fs::remove(Path);
  EXPECT_EQ(Periods_Of(Removed[0]).size(), 1U);  // only the first press's, from the start
  EXPECT_NE(Removed[0].Read_Error().find(Path.string()), std::string::npos) << Removed[0].Read_Error();
}

// The report on a log whose nights are read again prints and draws what it does holding them.
TEST(Night_In_File, The_Report_Reading_Nights_Again_Writes_The_Same) {
  const fs::path Path = Work_Dir() / "report.out";
  // Two nights: the second of Many_Events, cut short, goes on with the presses.
  Write(Path, Many_Events() + Many_Presses());
  std::string Printed[2];
  std::string Drawn[2][2];
  for (int Held = 0; Held < 2; ++Held) {
    Report_Options Options;
    Options.Log_Path = Path.string();
    Options.Picture_Path = (Work_Dir() / ("report_" + std::to_string(Held) + ".png")).string();
    Options.Rem = "23:00-23:40, 1:00-1:30";
    Options.Held_Bytes = Held == 0 ? 0 : Default_Held_Bytes;
    std::ostringstream Out, Err;
    const Base::Status Reported = Run_Report(Options, Out, Err);
    ASSERT_TRUE(Reported.Ok()) << Reported.Error() << Err.str();
    Printed[Held] = Out.str();
    for (std::size_t N = 1; N <= 2; ++N) Drawn[Held][N - 1] = Read(Picture_Path_Of(Options.Picture_Path, N, true));
  }
  // The picture lines name different files; the rest is the same.
  const auto Without_Pictures = [](const std::string& Text) {
    std::istringstream In(Text);
    std::string Line, Kept;
    while (std::getline(In, Line))
      if (Line.find("picture ") == std::string::npos) Kept += Line + "\n";
    return Kept;
  };
  EXPECT_EQ(Without_Pictures(Printed[0]), Without_Pictures(Printed[1]));
  EXPECT_NE(Printed[0].find("cues in REM"), std::string::npos);
  for (int N = 0; N < 2; ++N) {
    EXPECT_FALSE(Drawn[1][N].empty()) << N;
    EXPECT_TRUE(Drawn[0][N] == Drawn[1][N]) << "night " << N + 1 << ": the pictures differ";
  }
  // The overview of every night the same.
  std::string Table[2];
  std::string Overview[2];
  for (int Held = 0; Held < 2; ++Held) {
    Report_Options Options;
    Options.Log_Path = Path.string();
    Options.Picture_Path = (Work_Dir() / ("overview_" + std::to_string(Held) + ".png")).string();
    Options.Overview = true;
    Options.Held_Bytes = Held == 0 ? 0 : Default_Held_Bytes;
    std::ostringstream Out, Err;
    const Base::Status Reported = Run_Report(Options, Out, Err);
    ASSERT_TRUE(Reported.Ok()) << Reported.Error() << Err.str();
    Table[Held] = Without_Pictures(Out.str());
    Overview[Held] = Read(Options.Picture_Path);
  }
  EXPECT_EQ(Table[0], Table[1]);
  EXPECT_FALSE(Overview[1].empty());
  EXPECT_TRUE(Overview[0] == Overview[1]) << "the overviews differ";
}

// Where each line ends in the bytes fed, whatever the pieces: what a night's place in its file
// is made of.
TEST(Night_In_File, The_Reader_Says_Where_The_Line_Of_Each_Record_Ends) {
  const std::string Bytes = Crlf({"# 3 22: 0: 0 Button Pressed", "bad", " 57 12     34 22: 0: 5"}) +
                            "# 0 22: 5: 0 File Closed";
  for (const std::size_t Piece : {std::size_t{1}, std::size_t{7}, Bytes.size()}) {
    struct Ends final : Log_Reader::Sink {
      const Log_Reader* Reader = nullptr;
      std::vector<std::uint64_t> At;
      void Fed_By(const Log_Reader& R) override { Reader = &R; }
      void Take(const Record&) override { At.push_back(Reader->Line_End_Offset()); }
      void Take(const Bad_Line&) override { At.push_back(Reader->Line_End_Offset()); }
    } Sink;
    Log_Reader Reader(Sink);
    ASSERT_EQ(Sink.Reader, &Reader);
    for (std::size_t At = 0; At < Bytes.size(); At += Piece) Reader.Feed(std::string_view(Bytes).substr(At, Piece));
    Reader.Finish();
    const std::uint64_t First = std::string("# 3 22: 0: 0 Button Pressed\r\n").size();
    EXPECT_EQ(Sink.At, (std::vector<std::uint64_t>{First, First + 5, First + 5 + 24, Bytes.size()})) << Piece;
  }
}

}  // namespace
}  // namespace Nightlog

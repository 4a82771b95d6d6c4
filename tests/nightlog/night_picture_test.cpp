// What a night's picture says: a legend of only what the night holds, the box's counts, the
// settings by name with each change.
#include "nightlog/picture/night_picture.hpp"
#include "nightlog/log/recording.hpp"
#include "nightlog/picture/report.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cairo.h>
#include <gtest/gtest.h>
#include "log_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Nightlog;

using Log_Text::Night_Of;

bool Has(const std::vector<std::string>& List, const std::string& Item) {
  return std::find(List.begin(), List.end(), Item) != List.end();
}

TEST(Night_Picture, The_Legend_Lists_Only_What_The_Night_Holds) {
  const Night Quiet = Night_Of({"# 3 22: 0: 0 Button Pressed", "  9  2      5 22:30: 0",
                                "# 0  6: 0: 0 File Closed"});
  Picture_Request Request;
  Request.Of = &Quiet;
  const Picture_Texts Texts = Picture_Texts_Of(Request);
  EXPECT_EQ(Texts.Legend, (std::vector<std::string>{"level 2 or less", "unknown", "REM threshold",
                                                    "watching", "press: back to watching"}));

  const Night Busy = Night_Of({
      "# 3 22: 0: 0 Button Pressed",
      "#   23: 0: 0 REM Detected, Event Queued",
      "#   23: 0:30 Queued REM Detection Processed, LEDs ON",
      "#   23: 3:30 LEDs OFF",
      "#   23:30: 0 REM Detected, Event Queued",
      "#   23:30:30 Queued REM Detection Processed, LEDs ON",
      "#   23:33:30 Alarm On",
      "# 4 23:34: 0 Button Pressed",
      "# 0 23:50: 0 Button Pressed",
      "#    0:10: 0 New Limits Are:",
      "#   REM threshold =  5",
      "#   Flash Duration = 180",
      "#   Time between REM detection & LED activations =  30",
      "#   Minimum time between REM detections = 450",
      "#   Number of REM detections before turning on alarm =  3",
      "#   Alarm Frequency =  400",
      "#   Flash Delay =  200",
      "# 0  6: 0: 0 File Closed"});
  Request.Of = &Busy;
  Rem_Overlay Rem;
  Rem.Periods = {{23 * 3600.0, 23 * 3600.0 + 600}};
  Rem.Score = Score_Cues(Cues_Of(Busy), Rem.Periods);
  Request.Rem = &Rem;
  const Picture_Texts All = Picture_Texts_Of(Request);
  for (const char* Entry : {"REM detection", "cue (LEDs flash)", "beeps", "alarm", "REM period, cued",
                            "LEDs on by hand", "press: stopping the alarm", "not watching",
                            "press: LEDs on by hand", "settings change", "cue in REM (hit)",
                            "cue outside REM (miss)", "detection of a miss"})
    EXPECT_TRUE(Has(All.Legend, Entry)) << Entry;
  // No level record: no level is known, and every REM period was cued.
  EXPECT_FALSE(Has(All.Legend, "level"));
  EXPECT_FALSE(Has(All.Legend, "REM period, uncued"));
  EXPECT_FALSE(Has(All.Legend, "log purged"));
  EXPECT_FALSE(Has(All.Legend, "sensor (recording)"));

  for (const char* Row : {"REM detections: 2", "cues (LEDs flashing): 2", "alarms: 1",
                          "median alarm to press: 30 s", "button presses: 3",
                          "REM periods cued: 1 of 1", "cues outside REM: 1"})
    EXPECT_TRUE(Has(All.Box, Row)) << Row;
  // The settings by name, then the change with what it changed.
  ASSERT_EQ(All.Settings.size(), 5U);
  EXPECT_EQ(All.Settings[0], "Rem_Threshold 3,  Flash_Duration 180");
  EXPECT_EQ(All.Settings[4], "1. 00:10 Rem_Threshold 5, Min_Rem_Interval 450");
}

// A stretch of the night: the presses in the legend are those drawn.
TEST(Night_Picture, A_Stretch_Shows_The_Presses_Within_It) {
  const Night N = Night_Of({"# 3 22: 0: 0 Button Pressed", "# 0 23: 0: 0 Button Pressed",
                            "# 0  6: 0: 0 File Closed"});
  Picture_Request Request;
  Request.Of = &N;
  Request.Window = Time_Span{22 * 3600 + 1800, 23 * 3600 + 1800};
  const Picture_Texts Texts = Picture_Texts_Of(Request);
  EXPECT_TRUE(Has(Texts.Legend, "press: LEDs on by hand"));
  EXPECT_FALSE(Has(Texts.Legend, "press: back to watching"));
}

// The date in the title when the recording gives it, as the recorder writes it.
TEST(Night_Picture, The_Title_Has_The_Recordings_Date) {
  const auto Read =
      Parse_Recording("# start 23:55:00.00\n# date 2026-12-25\n120\n121\n", "rec.txt");
  ASSERT_TRUE(Read.Ok()) << Read.Error();
  EXPECT_EQ(Read.Value().Date, "2026-12-25");
  EXPECT_EQ(Parse_Recording("# date 25.12.2026\n120\n", "rec.txt").Value().Date, "");
  EXPECT_EQ(Parse_Recording("120\n# date 2026-12-25\n121\n", "rec.txt").Value().Date, "");

  const Night N = Night_Of({"# 3 23:50: 0 Button Pressed", "# 0  6:20: 0 File Closed"});
  Picture_Request Request;
  Request.Of = &N;
  Request.Log_Name = "somni.out";
  EXPECT_EQ(Picture_Texts_Of(Request).Title, "Night 1 of somni.out: 23:50 to 06:20 (6:30 h)");
  Request.Date = Read.Value().Date;
  EXPECT_EQ(Picture_Texts_Of(Request).Title,
            "Night 1 of somni.out, 2026-12-25: 23:50 to 06:20 (6:30 h)");
}

}  // namespace

namespace {

// A night's picture drawn as a PNG and read back, pixel by pixel.
class Drawn_Picture {
 public:
  Drawn_Picture(const Night& Of, const std::string& Name,
                std::optional<Time_Span> Window = std::nullopt, const Rem_Overlay* Rem = nullptr) {
    const std::string Path = std::string(SOMNI_TEST_WORK_DIR) + "/" + Name + ".png";
    Picture_Request Request;
    Request.Of = &Of;
    Request.Window = Window;
    Request.Rem = Rem;
    Request.Log_Name = "somni.out";
    Picture_File Into(Path);
    const Base::Status Drawn = Draw_Night(Request, Into, Picture_Format::Png);
    EXPECT_TRUE(Drawn.Ok()) << Drawn.Error();
    const Base::Status Named = Into.Commit();
    EXPECT_TRUE(Named.Ok()) << Named.Error();
    Surface_ = cairo_image_surface_create_from_png(Path.c_str());
    EXPECT_EQ(cairo_surface_status(Surface_), CAIRO_STATUS_SUCCESS);
  }
  ~Drawn_Picture() { cairo_surface_destroy(Surface_); }
  Drawn_Picture(const Drawn_Picture&) = delete;
  Drawn_Picture& operator=(const Drawn_Picture&) = delete;

  int Width() const { return cairo_image_surface_get_width(Surface_); }
  int Height() const { return cairo_image_surface_get_height(Surface_); }
  // Red, green and blue, 0 to 255 (the picture is opaque).
  std::array<int, 3> At(int X, int Y) const {
    const unsigned char* Row = cairo_image_surface_get_data(Surface_) +
                               static_cast<std::ptrdiff_t>(Y) * cairo_image_surface_get_stride(Surface_);
    std::uint32_t Pixel = 0;
    std::memcpy(&Pixel, Row + static_cast<std::ptrdiff_t>(X) * 4, 4);
    return {static_cast<int>((Pixel >> 16) & 0xFF), static_cast<int>((Pixel >> 8) & 0xFF),
            static_cast<int>(Pixel & 0xFF)};
  }
  bool Dark(int X, int Y) const {
    const auto [R, G, B] = At(X, Y);
    return R < 90 && G < 90 && B < 90;
  }
  bool White(int X, int Y) const {
    const auto [R, G, B] = At(X, Y);
    return R > 245 && G > 245 && B > 245;
  }
  // A level record's blue.
  bool Level_Blue(int X, int Y) const {
    const auto [R, G, B] = At(X, Y);
    return B > 150 && R < 100 && G < 140;
  }
  // The longest run along a row of pixels within 12 of the colour, left of Until_X, in the
  // rows whose pixel at column In_X is near In_Colour.
  int Widest(const std::array<int, 3>& Colour, int Until_X, int In_X,
             const std::array<int, 3>& In_Colour) const {
    int Most = 0;
    for (int Y = 0; Y < Height(); ++Y) {
      if (!Near(At(In_X, Y), In_Colour)) continue;
      int Run = 0;
      for (int X = 0; X < std::min(Width(), Until_X); ++X) {
        Run = Near(At(X, Y), Colour) ? Run + 1 : 0;
        Most = std::max(Most, Run);
      }
    }
    return Most;
  }
  static bool Near(const std::array<int, 3>& P, const std::array<int, 3>& Colour) {
    for (std::size_t I = 0; I < 3; ++I)
      if (std::abs(P[I] - Colour[I]) > 12) return false;
    return true;
  }
  // The runs of pixels near the colour along row Y, left of Until_X.
  int Runs(const std::array<int, 3>& Colour, int Y, int Until_X) const {
    int Count = 0;
    bool In = false;
    for (int X = 0; X < std::min(Width(), Until_X); ++X) {
      const bool Here = Near(At(X, Y), Colour);
      if (Here && !In) ++Count;
      In = Here;
    }
    return Count;
  }
  // The first dark pixel going down column X from row From.
  int First_Dark_Down(int X, int From) const {
    for (int Y = From; Y < Height(); ++Y)
      if (Dark(X, Y)) return Y;
    return -1;
  }

 private:
  cairo_surface_t* Surface_ = nullptr;
};

std::string Log_Clock(int Seconds) { return Log_Text::Clock(Seconds); }

std::string Level_Line(int Level, int Seconds) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%3d %2d %6d %s", 60, Level, 0, Log_Clock(Seconds).c_str());
  return Text;
}

// A level held for an hour from 23:00, the start and the close around it.
std::vector<std::string> Hour_Of_Levels(int Level, const std::vector<std::string>& After_Start) {
  // One record, and a detection at the hour's end that shows the level held to it.
  std::vector<std::string> Lines = {"# 3 23: 0: 0 Button Pressed"};
  Lines.insert(Lines.end(), After_Start.begin(), After_Start.end());
  Lines.push_back(Level_Line(Level, 23 * 3600 + 5));
  Lines.push_back("#   23:59:59 REM Detected, Event Queued");
  Lines.push_back("# 0  0: 0: 0 File Closed");
  return Lines;
}

TEST(Night_Picture, Levels_At_The_Top_Lie_Under_The_Frame) {
  const Night N = Night_Of(Hour_Of_Levels(50, {}));
  const Drawn_Picture Picture(N, "levels_at_50");
  const int Frame = Picture.First_Dark_Down(Picture.Width() / 3, 40);
  ASSERT_GT(Frame, 0);
  int Highest_Blue = Picture.Height();
  for (int X = 100; X < Picture.Width() / 2; ++X)
    for (int Y = 0; Y < Frame + 40; ++Y)
      if (Picture.Level_Blue(X, Y)) Highest_Blue = std::min(Highest_Blue, Y);
  ASSERT_LT(Highest_Blue, Picture.Height()) << "no level dots drawn";
  // The dots' tops below the frame line and its width, not on it.
  EXPECT_GT(Highest_Blue, Frame + 3);
}

TEST(Night_Picture, The_Threshold_Label_Hides_No_Level) {
  // Threshold 20 from the start, and levels just over it to the night's end.
  const Night N = Night_Of(Hour_Of_Levels(
      21, {"#   23: 0: 1 New Limits Are:", "#   REM threshold = 20", "#   Flash Duration = 180",
           "#   Time between REM detection & LED activations =  30",
           "#   Minimum time between REM detections = 300",
           "#   Number of REM detections before turning on alarm =  3",
           "#   Alarm Frequency =  400", "#   Flash Delay =  200"}));
  const Drawn_Picture Picture(N, "threshold_label");
  const int Middle = Picture.Width() / 3;
  const int Frame = Picture.First_Dark_Down(Middle, 40);
  ASSERT_GT(Frame, 0);
  int Row = -1;
  for (int Y = Frame + 2; Y < Frame + 330 && Row < 0; ++Y)
    if (Picture.Level_Blue(Middle, Y)) Row = Y + 1;
  ASSERT_GT(Row, 0) << "no level dots drawn";
  int Right = -1;
  for (int X = Middle; X < Picture.Width() && Right < 0; ++X)
    if (Picture.Dark(X, Frame + 30)) Right = X;
  ASSERT_GT(Right, Middle);
  // Every column to the last dot, a little before the plot's right end, shows the dots.
  for (int X = Middle; X < Right - 16; ++X)
    EXPECT_TRUE(Picture.Level_Blue(X, Row)) << "column " << X << " of " << Right;
}

// A short state is drawn wide enough to be seen: an alarm stopped after a second in a night
// of eight hours, the beeps in a stretch of 40 minutes. Measured in the state lane (the rows
// that show watching near the left end), left of the box and the legend.
TEST(Night_Picture, Short_States_Can_Be_Seen) {
  const int Plots = Picture_Width - 360;
  const std::array<int, 3> Watching{199, 230, 204};
  const std::array<int, 3> Alarm_Red{217, 26, 26};
  const std::array<int, 3> Beep_Green{13, 140, 64};
  const Night Night_Long = Night_Of({"# 3 22: 0: 0 Button Pressed", "#    1: 0: 0 Alarm On",
                                     "# 4  1: 0: 1 Button Pressed", "# 0  6: 0: 0 File Closed"});
  EXPECT_GE(Drawn_Picture(Night_Long, "short_alarm").Widest(Alarm_Red, Plots, 120, Watching), 3);
  const Night Cued = Night_Of({"# 3 22: 0: 0 Button Pressed",
                               "#   23: 0: 0 REM Detected, Event Queued",
                               "#   23: 0:30 Queued REM Detection Processed, LEDs ON",
                               "#   23: 3:30 LEDs OFF", "# 0  6: 0: 0 File Closed"});
  EXPECT_GE(Drawn_Picture(Cued, "beeps_in_a_stretch", Time_Span{22 * 3600 + 40 * 60, 23 * 3600 + 20 * 60})
                .Widest(Beep_Green, Plots, 120, Watching),
            4);
}

// Where a time and a level lie in a picture of the stretch From to Until (no padding then):
// the plot spans 1050 pixels from x = 90; level 50 lies 16 under the frame's top at y = 64.
int X_Of(long At, long From, long Until) {
  return 90 + static_cast<int>(static_cast<double>(At - From) / static_cast<double>(Until - From) * 1050);
}
constexpr int Y_Of_Level_50 = 80;
constexpr long T_23 = 23 * 3600;

// One record of level 50 held to a detection nine minutes on: the trace is a line at 50 all
// through, where a dot a record would leave it blank; the flash period after it is shaded as
// not watching, and the trace stops there.
TEST(Night_Picture, The_Level_Is_Held_Where_The_Log_Shows_It_And_Stops_Where_Not_Watching) {
  const Night N = Night_Of({"# 3 23: 0: 0 Button Pressed", " 60 50    196 23: 1: 0",
                            "#   23:10: 0 REM Detected, Event Queued",
                            "#   23:10:30 Queued REM Detection Processed, LEDs ON",
                            "#   23:13:30 LEDs OFF", "# 0 23:20: 0 File Closed"});
  const long From = T_23;
  const long Until = T_23 + 1200;
  const Drawn_Picture Picture(N, "held_level", Time_Span{From, Until});
  const std::array<int, 3> Level_Ink{31, 89, 191};
  for (const long At : {T_23 + 90, T_23 + 300, T_23 + 530})
    EXPECT_TRUE(Drawn_Picture::Near(Picture.At(X_Of(At, From, Until), Y_Of_Level_50), Level_Ink))
        << Clock_Text(At);
  // In the flash period: the shade from the top of the plot to its bottom, and no level.
  const std::array<int, 3> Shade{222, 222, 226};
  const int X = X_Of(T_23 + 690, From, Until);
  int Shaded = 0;
  for (int Y = 70; Y < 390; ++Y) {
    Shaded += Drawn_Picture::Near(Picture.At(X, Y), Shade) ? 1 : 0;
    EXPECT_FALSE(Drawn_Picture::Near(Picture.At(X, Y), Level_Ink)) << Y;
  }
  EXPECT_GT(Shaded, 280);
}

// A cue whose detection came before the REM period has a miss mark of its own and a hollow
// detection triangle; a period with no hit is drawn as uncued; the marks agree with the box.
TEST(Night_Picture, Misses_And_Uncued_Periods_Are_Marked) {
  const Night N = Night_Of({"# 3 23: 0: 0 Button Pressed",
                            "#   23: 6: 0 REM Detected, Event Queued",
                            "#   23: 6:30 Queued REM Detection Processed, LEDs ON",
                            "#   23: 9:30 LEDs OFF",
                            "#   23:14: 0 REM Detected, Event Queued",
                            "#   23:14:30 Queued REM Detection Processed, LEDs ON",
                            "#   23:17:30 LEDs OFF", "# 0 23:20: 0 File Closed"});
  Rem_Overlay Rem;
  Rem.Periods = {{T_23 + 60.0, T_23 + 240.0}, {T_23 + 380.0, T_23 + 1200.0}};
  Rem.Score = Score_Cues(Cues_Of(N), Rem.Periods);
  const long From = T_23;
  const long Until = T_23 + 1200;
  const Drawn_Picture Picture(N, "misses", Time_Span{From, Until}, &Rem);
  Picture_Request Request;
  Request.Of = &N;
  Request.Rem = &Rem;
  const Picture_Texts Texts = Picture_Texts_Of(Request);
  EXPECT_TRUE(Has(Texts.Box, "cues outside REM: 1"));
  EXPECT_TRUE(Has(Texts.Box, "REM periods cued: 1 of 2"));
  // The cue lane (under the monitor's lane and the REM lane): one miss, one hit.
  const int Cue_Row = 394 + 8 + 30 + 8 + 22 + 8 + 12;
  const int Plots = Picture_Width - 360;
  EXPECT_EQ(Picture.Runs({217, 26, 26}, Cue_Row, Plots), Rem.Score.Cues_Outside_Rem);
  EXPECT_EQ(Picture.Runs({255, 191, 26}, Cue_Row, Plots), Rem.Score.Cues_In_Rem);
  EXPECT_TRUE(Drawn_Picture::Near(Picture.At(X_Of(T_23 + 390, From, Until), Cue_Row), {217, 26, 26}));
  // The triangles: hollow over the miss's detection, filled over the hit's.
  EXPECT_TRUE(Picture.White(X_Of(T_23 + 360, From, Until), 56));
  EXPECT_TRUE(Drawn_Picture::Near(Picture.At(X_Of(T_23 + 840, From, Until), 56), {140, 26, 179}));
  // The REM lane: the first period light and framed, the second filled.
  const int Rem_Row = 394 + 8 + 30 + 8 + 11;
  EXPECT_TRUE(Drawn_Picture::Near(Picture.At(X_Of(T_23 + 80, From, Until), Rem_Row), {219, 209, 242}));
  EXPECT_TRUE(Drawn_Picture::Near(Picture.At(X_Of(T_23 + 600, From, Until), Rem_Row), {89, 51, 179}));
}

// At a whole night's scale an alarm of 30 s is drawn at least as wide as the beeps of a
// flash period's end, though both are under the least width.
TEST(Night_Picture, A_Longer_Period_Is_Never_Narrower) {
  const int Plots = Picture_Width - 360;
  const std::array<int, 3> Watching{199, 230, 204};
  const Night N = Night_Of({"# 3 22: 0: 0 Button Pressed", "#    0:59:57 REM Detected, Event Queued",
                            "#    1: 0:27 Queued REM Detection Processed, LEDs ON",
                            "#    1: 3:27 LEDs OFF", "#    3: 0: 0 Alarm On",
                            "# 4  3: 0:30 Button Pressed", "# 0  6: 0: 0 File Closed"});
  const Drawn_Picture Picture(N, "alarm_and_beeps");
  const int Beeps = Picture.Widest({13, 140, 64}, Plots, 120, Watching);
  const int Alarm = Picture.Widest({217, 26, 26}, Plots, 120, Watching);
  EXPECT_GE(Beeps, 4);
  EXPECT_GE(Alarm, Beeps);
}

// Two thousand settings changes in a night: the box lists the first and counts the rest, and
// the picture is drawn (a line each made it taller than cairo allows).
TEST(Night_Picture, Thousands_Of_Settings_Changes_Draw) {
  std::vector<std::string> Lines = {"# 3 22: 0: 0 Button Pressed"};
  for (int I = 0; I < 2000; ++I) {
    Lines.push_back("#   " + Log_Clock(22 * 3600 + 10 + I * 10) + " New Limits Are:");
    Lines.push_back("#   REM threshold = " + std::string(I % 2 == 0 ? " 5" : " 3"));
    for (const char* Rest : {"#   Flash Duration = 180", "#   Time between REM detection & LED activations =  30",
                             "#   Minimum time between REM detections = 300",
                             "#   Number of REM detections before turning on alarm =  3",
                             "#   Alarm Frequency =  400", "#   Flash Delay =  200"})
      Lines.push_back(Rest);
  }
  Lines.push_back("# 0  6: 0: 0 File Closed");
  const Night N = Night_Of(Lines);
  Picture_Request Request;
  Request.Of = &N;
  const Picture_Texts Texts = Picture_Texts_Of(Request);
  ASSERT_EQ(Texts.Settings.size(), 4U + 12U + 1U);
  EXPECT_EQ(Texts.Settings[4], "1. 22:00 Rem_Threshold 5");
  EXPECT_EQ(Texts.Settings.back(), "and 1988 more changes");
  const Drawn_Picture Picture(N, "many_changes");
  EXPECT_LT(Picture.Height(), 1200);
}

// The overview dates the last night from the log file's time: it was last written at that
// night's end, the night's length after its evening began. No file, no date.
TEST(Night_Report, The_Last_Night_Is_Dated_From_The_Logs_Time) {
  const std::string Path = std::string(SOMNI_TEST_WORK_DIR) + "/dated_somni.out";
  std::FILE* Log = std::fopen(Path.c_str(), "w");
  ASSERT_NE(Log, nullptr);
  std::fclose(Log);
  std::tm Morning{};
  Morning.tm_year = 2026 - 1900;
  Morning.tm_mon = 2;
  Morning.tm_mday = 14;
  Morning.tm_hour = 7;
  Morning.tm_isdst = -1;
  const timespec Times[2] = {{std::mktime(&Morning), 0}, {std::mktime(&Morning), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
  EXPECT_EQ(Last_Night_Date(Path, 8 * 3600 + 30 * 60), "Fri 13 Mar 2026");
  EXPECT_EQ(Last_Night_Date(Path, 3600), "Sat 14 Mar 2026");
  EXPECT_EQ(Last_Night_Date(Path + ".missing", 3600), "");
}

// Every legend mark is a path of its own: nothing joins a mark to the text before it, so the
// strip between the marks and their names is blank.
TEST(Night_Picture, Nothing_Joins_The_Legends_Marks) {
  const Night N = Night_Of({
      "# 3 23: 0: 4 Button Pressed", " 60 50    196 23: 3:20",
      "#   23: 5: 3 REM Detected, Event Queued",
      "#   23: 5:34 Queued REM Detection Processed, LEDs ON", "#   23: 8:37 LEDs OFF",
      "#   23:10: 1 REM Detected, Event Queued",
      "#   23:10:32 Queued REM Detection Processed, LEDs ON", "# 1 23:11:39 Button Pressed",
      "#   23:26:34 REM Detected, Event Queued",
      "#   23:27: 5 Queued REM Detection Processed, LEDs ON", "#   23:30: 3 Alarm On",
      "# 4 23:31:39 Button Pressed", "# 0 23:32: 0 File Closed"});
  const Drawn_Picture Picture(N, "legend_marks");
  // The box's left edge, then its bottom: where that edge ends.
  const int Box_X = Picture.Width() - 360;
  int Box_Top = 0;
  while (Box_Top + 1 < Picture.Height() && Picture.White(Box_X, Box_Top)) ++Box_Top;
  int Box_Bottom = Box_Top;
  while (Box_Bottom + 1 < Picture.Height() && !Picture.White(Box_X, Box_Bottom + 1)) ++Box_Bottom;
  ASSERT_GT(Box_Bottom, Box_Top + 100);
  // Under the legend's heading, between the marks (up to 26 right of the box) and the names
  // (from 32 right of it).
  int Rows = 0;
  for (int Y = Box_Bottom + 40; Y < Picture.Height(); ++Y, ++Rows)
    for (int X = Box_X + 27; X <= Box_X + 30; ++X)
      EXPECT_TRUE(Picture.White(X, Y)) << X << "," << Y;
  EXPECT_GT(Rows, 100);
}

}  // namespace

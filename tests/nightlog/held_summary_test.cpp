// The report holds each night's summary until the night's picture has its name: a summary
// longer than the bytes it may keep in memory goes on in a temporary file and must come out
// whole, in order, the same as one held in memory; the pictures are the same too.
#include <gtest/gtest.h>
#include "log_text.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "nightlog/picture/report.hpp"
#include "tests/support/temp_dir.hpp"

namespace Nightlog {
namespace {

namespace fs = std::filesystem;
using Test_Support::Read_File;

fs::path Work_Dir() {
  const fs::path Dir = fs::path(SOMNI_TEST_WORK_DIR) / "held_summary";
  fs::create_directories(Dir);
  return Dir;
}

std::string Clock(int Seconds) { return Log_Text::Clock(Seconds); }

// A night from Start of Changes limits records a minute apart, the threshold stepping, with
// level records between them; closed when Closed.
std::string Night_Of_Changes(int Start, int Changes, bool Closed) {
  std::string Log = "# 3 " + Clock(Start) + " Button Pressed\r\n";
  for (int I = 0; I < Changes; ++I) {
    const int At = Start + 60 * (I + 1);
    Log += "#   " + Clock(At) + " New Limits Are:\r\n";
    char Threshold[8];
    std::snprintf(Threshold, sizeof Threshold, "%2d", 3 + I % 5);
    Log += std::string("#   REM threshold = ") + Threshold + "\r\n";
    Log += "#   Flash Duration = " + std::to_string(100 + I % 7 * 10) + "\r\n";
    Log += "#   Time between REM detection & LED activations =  30\r\n";
    Log += "#   Minimum time between REM detections = 300\r\n";
    Log += "#   Number of REM detections before turning on alarm =  3\r\n";
    Log += "#   Alarm Frequency =  400\r\n";
    Log += "#   Flash Delay =  200\r\n";
    char Level[40];
    std::snprintf(Level, sizeof Level, "%3d %2d %6d %s\r\n", 40 + I % 30, 12, 34, Clock(At + 30).c_str());
    Log += Level;
  }
  if (Closed) Log += "# 0 " + Clock(Start + 60 * (Changes + 1)) + " File Closed\r\n";
  return Log;
}

struct Report_Written {
  std::string Printed;
  std::string Pictures[2];
};

Report_Written Report_Of(const fs::path& Log, std::size_t Held_Text_Bytes) {
  Report_Options Options;
  Options.Log_Path = Log.string();
  Options.Picture_Path = (Work_Dir() / "changes.png").string();
  Options.Held_Text_Bytes = Held_Text_Bytes;
  for (std::size_t N = 1; N <= 2; ++N) fs::remove(Picture_Path_Of(Options.Picture_Path, N, true));
  std::ostringstream Out, Err;
  const Base::Status Reported = Run_Report(Options, Out, Err);
  EXPECT_TRUE(Reported.Ok()) << Reported.Error() << Err.str();
  EXPECT_EQ(Err.str(), "");
  Report_Written Written;
  Written.Printed = Out.str();
  for (std::size_t N = 1; N <= 2; ++N)
    Written.Pictures[N - 1] = Read_File(Picture_Path_Of(Options.Picture_Path, N, true));
  return Written;
}

TEST(Held_Summary, A_Summary_Spilled_To_A_File_Is_Printed_As_One_Held_In_Memory) {
  const fs::path Log = Work_Dir() / "changes.out";
  {
    std::ofstream Out(Log, std::ios::binary | std::ios::trunc);
    Out << Night_Of_Changes(22 * 3600, 300, true) << Night_Of_Changes(23 * 3600 + 1800, 40, false);
  }
  const Report_Written In_Memory = Report_Of(Log, Default_Held_Text_Bytes);
  ASSERT_GT(In_Memory.Printed.size(), 20000U);
  ASSERT_LT(In_Memory.Printed.size(), Default_Held_Text_Bytes);
  // Every change listed, and both nights' picture lines after their summaries.
  EXPECT_NE(In_Memory.Printed.find("(line 2693)"), std::string::npos);
  const std::size_t First_Picture = In_Memory.Printed.find("changes-1.png");
  const std::size_t Second_Night = In_Memory.Printed.find("Night 2 ");
  const std::size_t Second_Picture = In_Memory.Printed.find("changes-2.png");
  ASSERT_NE(Second_Picture, std::string::npos) << In_Memory.Printed;
  EXPECT_LT(First_Picture, Second_Night);
  EXPECT_LT(Second_Night, Second_Picture);
  ASSERT_FALSE(In_Memory.Pictures[0].empty());
  ASSERT_FALSE(In_Memory.Pictures[1].empty());
  // Kept a few bytes in memory, or none: the rest from the file, the same.
  for (const std::size_t Kept : {std::size_t{0}, std::size_t{7}, std::size_t{4096}}) {
    const Report_Written Spilled = Report_Of(Log, Kept);
    EXPECT_TRUE(Spilled.Printed == In_Memory.Printed) << "kept " << Kept << ":\n" << Spilled.Printed.substr(0, 2000);
    for (int N = 0; N < 2; ++N)
      EXPECT_TRUE(Spilled.Pictures[N] == In_Memory.Pictures[N]) << "kept " << Kept << ", night " << N + 1;
  }
}

}  // namespace
}  // namespace Nightlog

// The night as EDF+, read back with EDFlib: the signal where the recording puts it, and every
// record but the level records as an annotation at its time.
#include <edflib.h>
#include <gtest/gtest.h>
#include "log_text.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "monitor/event_log.hpp"
#include "nightlog/picture/night_edf.hpp"

namespace {

using namespace Nightlog;
namespace fs = std::filesystem;

using Log_Text::Night_Of;

// Everything is copied out of EDFlib's structures, so it stays usable after the file is closed. If
// the file does not open, the fields keep their defaults: no samples and no annotations.
struct Read_Edf {
  std::string Label;
  std::string Unit;
  long long Samples = 0;
  int Hour = 0, Minute = 0, Second = 0, Day = 0, Month = 0, Year = 0;
  std::vector<int> Values;  // digital
  std::vector<std::pair<long long, std::string>> Annotations;  // onset in 100 ns, text
};

Read_Edf Read_Back(const fs::path& Path) {
  Read_Edf Got;
  edf_hdr_struct H {};
  // The annotations must be asked for at opening, or the loop below would find none. When opening
  // fails, EDFlib leaves its error number in filetype.
  if (edfopen_file_readonly(Path.c_str(), &H, EDFLIB_READ_ALL_ANNOTATIONS) != 0) {
    ADD_FAILURE() << Path << ": EDFlib error " << H.filetype;
    return Got;
  }
  // EDF header fields have a fixed width and are padded with spaces, which the two loops below
  // strip so that tests can compare plain text.
  Got.Label = H.signalparam[0].label;
  Got.Unit = H.signalparam[0].physdimension;
  while (!Got.Label.empty() && Got.Label.back() == ' ') Got.Label.pop_back();
  while (!Got.Unit.empty() && Got.Unit.back() == ' ') Got.Unit.pop_back();
  Got.Samples = H.signalparam[0].smp_in_file;
  Got.Hour = H.starttime_hour, Got.Minute = H.starttime_minute, Got.Second = H.starttime_second;
  Got.Day = H.startdate_day, Got.Month = H.startdate_month, Got.Year = H.startdate_year;
  Got.Values.resize(static_cast<std::size_t>(Got.Samples));
  // EDFlib returns the number of samples read, or -1 on an error, so a short read fails here too.
  // The vector must already have its full size, since EDFlib writes straight into it.
  EXPECT_EQ(edfread_digital_samples(H.handle, 0, static_cast<int>(Got.Samples), Got.Values.data()),
            Got.Samples);
  for (long long N = 0; N < H.annotations_in_file; ++N) {
    edf_annotation_struct A {};
    EXPECT_EQ(edf_get_annotation(H.handle, static_cast<int>(N), &A), 0);
    Got.Annotations.emplace_back(A.onset, A.annotation);
  }
  edfclose_file(H.handle);
  return Got;
}

// Commit has to come before the path is handed to Read_Back. The checks are EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
fs::path Written(const Night_Edf_Request& Request, const std::string& Name) {
  const fs::path Dir = fs::path(SOMNI_TEST_WORK_DIR) / "night_edf";
  fs::create_directories(Dir);
  const fs::path Path = Dir / Name;
  Picture_File Into(Path.string());
  const Base::Status Written_Whole = Write_Night_Edf(Request, Into);
  EXPECT_TRUE(Written_Whole.Ok()) << Written_Whole.Error();
  const Base::Status Named = Into.Commit();
  EXPECT_TRUE(Named.Ok()) << Named.Error();
  return Path;
}

// A short night: the limits record (the defaults, laid out by the monitor's own formatter), a
// press, a level record, a cue answered, its beep, the close.
std::vector<std::string> Night_Lines() {
  std::vector<std::string> Lines;
  Monitor::Settings Defaults;
  Monitor::Set_Defaults(Defaults);
  const Monitor::Record_Text Limits = Monitor::Limits_Record({22, 0, 0, 0}, Defaults);
  // Taking the lines from the monitor's formatter ties this night to what the monitor really
  // writes: if its layout and the reader part ways, these tests fail.
  for (std::size_t I = 0; I < Monitor::Limits_Record_Lines; ++I)
    Lines.emplace_back(Limits.Line(I));
  for (const char* Line : {"# 3 22: 0: 2 Button Pressed", " 60 50    196 22: 0:20",
                           "#   22: 0:30 REM Detected, Event Queued",
                           "#   22: 1: 0 Queued REM Detection Processed, LEDs ON",
                           "# 1 22: 1: 5 Button Pressed", "#   22: 1:10 LEDs OFF",
                           "# 0 22: 1:40 File Closed"})
    Lines.emplace_back(Line);
  return Lines;
}

TEST(Night_Edf, A_Recording_Is_The_Signal_And_Every_Record_But_The_Levels_An_Annotation) {
  const Night N = Night_Of(Night_Lines());
  Recording Trace;
  Trace.Path = "rec.txt";
  Trace.Date = "2026-12-24";
  // Values run from 100 to 106 and start over, so a shifted or dropped sample shows up. At 100
  // samples a second the 250 values last 2.5 s.
  for (int I = 0; I < 250; ++I) Trace.Values.push_back(static_cast<Pc::Integer>(100 + I % 7));
  Night_Edf_Request Request;
  Request.Of = &N;
  Request.Trace = &Trace;
  Request.Trace_At = static_cast<double>(N.Start()) - 10;  // 10 s before the first record
  const Read_Edf Got = Read_Back(Written(Request, "counts.edf"));
  EXPECT_EQ(Got.Label, "Sensor");
  EXPECT_EQ(Got.Unit, "count");
  // The recording starts 10 s before the night's 22:00:00, so the file starts at 21:59:50.
  EXPECT_EQ((std::vector<int>{Got.Hour, Got.Minute, Got.Second}), (std::vector<int>{21, 59, 50}));
  EXPECT_EQ((std::vector<int>{Got.Year, Got.Month, Got.Day}), (std::vector<int>{2026, 12, 24}));
  // From the recording's start to the night's end and a second: 111 s.
  ASSERT_EQ(Got.Samples, 11100);
  for (std::size_t J = 0; J < 250; ++J) EXPECT_EQ(Got.Values[J], 100 + static_cast<int>(J % 7)) << J;
  // The file goes on after the recording has ended, and those samples are 0.
  EXPECT_EQ(Got.Values[250], 0);
  const long long S = EDFLIB_TIME_DIMENSION;
  // Onsets count from the start of the file, not of the night: the press at 22:00:02 is at 12 s.
  // The limits record becomes eight annotations at one onset, its heading and seven values, and
  // the level record at 22:00:20 has none. The digit of a press becomes words: 3 is back to
  // watching, 1 is answering a cue.
  const std::vector<std::pair<long long, std::string>> Want = {
      {10 * S, "New Limits Are:"},     {10 * S, "Rem_Threshold = 3"},
      {10 * S, "Flash_Duration = 180"}, {10 * S, "Led_Delay = 30"},
      {10 * S, "Min_Rem_Interval = 300"}, {10 * S, "Alarm_Count = 3"},
      {10 * S, "Alarm_Frequency = 400"}, {10 * S, "Flash_Delay = 200"},
      {12 * S, "Button Pressed: back to watching"},
      {40 * S, "REM Detected, Event Queued"},
      {70 * S, "Queued REM Detection Processed, LEDs ON"},
      {75 * S, "Button Pressed: answering a cue"},
      {80 * S, "LEDs OFF"},
      {110 * S, "File Closed"}};
  EXPECT_EQ(Got.Annotations, Want);
}

TEST(Night_Edf, A_Recording_Begun_Late_Starts_The_File_At_The_Night_And_Microvolts_Keep_The_Rule) {
  const Night N = Night_Of(Night_Lines());
  Recording Trace;
  Trace.Values = {110, 111, 0, 255};
  Trace.Choice = "psg.edf: signal \"EOG\"";  // from an EDF: microvolts by the rule
  Night_Edf_Request Request;
  Request.Of = &N;
  Request.Trace = &Trace;
  // Two seconds late at 100 samples a second puts the first value at sample 200.
  Request.Trace_At = static_cast<double>(N.Start()) + 2;
  Request.Rules.Uv_Per_Count = 5;
  Request.Rules.Count_At_Zero = 110;
  const fs::path Path = Written(Request, "microvolts.edf");
  const Read_Edf Got = Read_Back(Path);
  EXPECT_EQ(Got.Unit, "uV");
  EXPECT_EQ((std::vector<int>{Got.Hour, Got.Minute, Got.Second}), (std::vector<int>{22, 0, 0}));
  // No date in the log nor the recording: EDF's earliest.
  EXPECT_EQ((std::vector<int>{Got.Year, Got.Month, Got.Day}), (std::vector<int>{1985, 1, 1}));
  ASSERT_GE(Got.Samples, 204);
  // Samples 199 and 204 lie just outside the four recorded values and are 0. The digital values
  // remain the counts; the microvolts rule only shows in the physical range checked below.
  EXPECT_EQ(std::vector<int>(Got.Values.begin() + 199, Got.Values.begin() + 205),
            (std::vector<int>{0, 110, 111, 0, 255, 0}));
  // Opened a second time because Read_Edf does not keep the physical range.
  edf_hdr_struct H {};
  ASSERT_EQ(edfopen_file_readonly(Path.c_str(), &H, EDFLIB_DO_NOT_READ_ANNOTATIONS), 0);
  // The range is that of counts 0 to 255 under the rule: (0 - 110) * 5 = -550 and (255 - 110) * 5
  // = 725.
  EXPECT_DOUBLE_EQ(H.signalparam[0].phys_min, -550);
  EXPECT_DOUBLE_EQ(H.signalparam[0].phys_max, 725);
  edfclose_file(H.handle);
  // The file starts with the night here, so the limits record at 22:00:00 has onset 0.
  EXPECT_EQ(Got.Annotations.front().first, 0);
}

TEST(Night_Edf, Without_A_Recording_The_Signal_Is_The_Activity_Level) {
  const Night N = Night_Of(Night_Lines());
  Night_Edf_Request Request;
  // Trace stays unset, which is what makes the writer fall back on the level records.
  Request.Of = &N;
  const Read_Edf Got = Read_Back(Written(Request, "level.edf"));
  EXPECT_EQ(Got.Label, "Activity level");
  // One sample a second: the night runs 100 s, from 22:00:00 to 22:01:40, and the last second has
  // its own sample.
  ASSERT_EQ(Got.Samples, 101);
  // Before the first level record the signal is 0; from that record on its level is held to the
  // end of the night.
  EXPECT_EQ(Got.Values[19], 0);
  EXPECT_EQ(Got.Values[20], 50);  // the level record at 22:00:20
  EXPECT_EQ(Got.Values[100], 50);
  // The same 8 + 6 annotations as with a recording: they come from the log and do not depend on
  // the signal.
  EXPECT_EQ(Got.Annotations.size(), 14U);
}

}  // namespace

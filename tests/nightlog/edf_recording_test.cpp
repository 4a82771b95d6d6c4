// The sleep lab's files: EDF and BDF recordings as counts, their refusals, and the REM periods of
// an EDF+ hypnogram.
#include <edflib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nightlog/log/edf_recording.hpp"
#include "nightlog/log/recording.hpp"
#include "nightlog/tune/hypnogram.hpp"
#include "nightlog/tune/rem_periods.hpp"

namespace {

using namespace Nightlog;
namespace fs = std::filesystem;

// The lab files are only read from here; a test that needs a damaged one builds it in memory and
// writes it to its own folder with Write_All.
fs::path Data_Dir() { return SOMNI_DATA_DIR; }
fs::path Lab_Edf() { return Data_Dir() / "sleep_edf_sc4001_first5min_psg.edf"; }
fs::path Lab_Bdf() { return Data_Dir() / "sleep_edf_sc4001_first5min_psg.bdf"; }
fs::path Lab_Hypnogram() { return Data_Dir() / "sleep_edf_sc4001_hypnogram.edf"; }

// One folder a test: ctest runs them side by side.
fs::path Work_Dir() {
  // The folder takes the running test's name. GoogleTest has no current test outside a running
  // one, so this and the writers that use it may be called only while a test runs.
  const fs::path Dir = fs::path(SOMNI_TEST_WORK_DIR) / "edf_recording" /
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Remembers the folder already made in this process. The first call in a test clears what an
  // earlier run left; later calls must leave the folder alone, because one test writes several
  // files and reads them afterwards.
  static fs::path Made;
  if (Made != Dir) {
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Made = Dir;
  }
  return Dir;
}

// Binary mode keeps every byte as it is on disk. A file that cannot be opened gives an empty
// string rather than an error, so a caller that edits the bytes has to check the size first.
std::string Read_All(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

fs::path Write_All(const std::string& Name, const std::string& Bytes) {
  const fs::path Path = Work_Dir() / Name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the caller gets the path and opens the file.
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
  return Path;
}

// An EDF+ file of one signal at Rate samples a second (1-s data records), its physical values
// one to a digital step, from Values (padded with 0 to whole records); and annotations.
struct Fixture_Signal {
  std::string Label = "EOG test";
  // Also the number of samples in each data record, since a record lasts one second.
  int Rate = 100;
  std::string Unit = "uV";
  // Each value is written as a 16-bit sample, so it must lie in -32768..32767.
  std::vector<int> Values;
};
struct Fixture_Annotation {
  // Counted from the file's start: 300000 is 30 seconds.
  long long Onset_Tenth_Ms = 0;     // 100 microseconds
  long long Duration_Tenth_Ms = -1;  // none
  std::string Text;
};
// Records is the least number of data records, and so of seconds. A ramp of 100 values at 100 Hz
// with Records 40 gives one record of ramp and 39 of zeros.
fs::path Write_Edf(const std::string& Name, const std::vector<Fixture_Signal>& Signals,
                   const std::vector<Fixture_Annotation>& Annotations = {}, int Records = 0) {
  const fs::path Path = Work_Dir() / Name;
  const int Handle = edfopen_file_writeonly(Path.c_str(), EDFLIB_FILETYPE_EDFPLUS,
                                            static_cast<int>(Signals.size()));
  EXPECT_GE(Handle, 0) << Path;
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded above
  // and the function leaves here before the bad handle is used.
  if (Handle < 0) return Path;
  int Most = Records;
  for (std::size_t S = 0; S < Signals.size(); ++S) {
    const int I = static_cast<int>(S);
    const Fixture_Signal& F = Signals[S];
    // EDFlib accepts the signal settings only before the first samples are written, so every
    // signal is set up here ahead of the record loop.
    EXPECT_EQ(edf_set_samplefrequency(Handle, I, F.Rate), 0);
    // The digital and physical ranges are the same, which makes the gain 1 and the offset 0: a
    // stored 5 in a signal of unit uV means 5 uV.
    EXPECT_EQ(edf_set_digital_maximum(Handle, I, 32767), 0);
    EXPECT_EQ(edf_set_digital_minimum(Handle, I, -32768), 0);
    EXPECT_EQ(edf_set_physical_maximum(Handle, I, 32767), 0);
    EXPECT_EQ(edf_set_physical_minimum(Handle, I, -32768), 0);
    EXPECT_EQ(edf_set_label(Handle, I, F.Label.c_str()), 0);
    EXPECT_EQ(edf_set_physical_dimension(Handle, I, F.Unit.c_str()), 0);
    // Rounds up to whole records: 4 values at 100 Hz give (4 + 99) / 100 = 1 record, 500 at 250 Hz
    // give 749 / 250 = 2. The longest signal sets the length of the file.
    Most = std::max(Most, static_cast<int>((F.Values.size() + static_cast<std::size_t>(F.Rate) - 1) /
                                           static_cast<std::size_t>(F.Rate)));
  }
  EXPECT_EQ(edf_set_startdatetime(Handle, 2026, 12, 25, 23, 5, 30), 0);
  // At least one record is written, even with no values and Records 0.
  for (int R = 0; R < std::max(Most, 1); ++R) {
    // EDFlib takes one call per signal for each record, in signal order, so the signals are the
    // inner loop.
    for (const Fixture_Signal& F : Signals) {
      std::vector<short> Record(static_cast<std::size_t>(F.Rate), 0);
      for (int K = 0; K < F.Rate; ++K) {
        const auto At = static_cast<std::size_t>(R * F.Rate + K);
        // Samples past the end of Values keep the 0 the record was filled with.
        if (At < F.Values.size()) Record[static_cast<std::size_t>(K)] = static_cast<short>(F.Values[At]);
      }
      EXPECT_EQ(edfwrite_digital_short_samples(Handle, Record.data()), 0);
    }
  }
  for (const Fixture_Annotation& A : Annotations)
    EXPECT_EQ(edfwrite_annotation_utf8(Handle, A.Onset_Tenth_Ms, A.Duration_Tenth_Ms, A.Text.c_str()), 0);
  // The file is complete only once closed, and the tests read it as soon as the path is returned.
  EXPECT_EQ(edfclose_file(Handle), 0);
  return Path;
}

// Each value equals its index, so a value read back tells which sample it was taken from.
std::vector<int> Ramp(int Count) {
  std::vector<int> Values;
  for (int I = 0; I < Count; ++I) Values.push_back(I);
  return Values;
}

std::vector<Pc::Integer> As_Counts(const std::vector<int>& Values) {
  return {Values.begin(), Values.end()};
}

// The text recording is the reference: 5 minutes at 100 Hz are 30,000 counts, and both lab files
// must load to the same ones under the default rules.
TEST(Edf_Recording, The_Lab_Files_Give_The_Wake_Recordings_Counts_Exactly) {
  const Base::Result<Recording> Text = Load_Recording(Data_Dir() / "wake_eog_counts_100hz.txt");
  ASSERT_TRUE(Text.Ok()) << Text.Error();
  ASSERT_EQ(Text.Value().Values.size(), 30'000U);
  for (const fs::path& Lab : {Lab_Edf(), Lab_Bdf()}) {
    SCOPED_TRACE(Lab.string());
    const Base::Result<Recording> Got = Load_Recording(Lab);
    ASSERT_TRUE(Got.Ok()) << Got.Error();
    ASSERT_EQ(Got.Value().Values.size(), Text.Value().Values.size());
    // Counts the matches instead of expecting each one, so a wrong scale shows as one number and
    // not as thousands of failures.
    std::size_t Same = 0;
    for (std::size_t I = 0; I < Got.Value().Values.size(); ++I)
      if (Got.Value().Values[I] == Text.Value().Values[I]) ++Same;
    EXPECT_EQ(Same, 30'000U) << "of 30,000 samples";
    // The header's start: 24.04.89 16.13.00.
    ASSERT_TRUE(Got.Value().Start);
    EXPECT_EQ(*Got.Value().Start, (Clock{16, 13, 0, 0}));
    // The header's two-digit year 89 must come out as 1989.
    EXPECT_EQ(Got.Value().Date, "1989-04-24");
    const auto Facts = Check_Recording(Lab);
    ASSERT_TRUE(Facts.Ok()) << Facts.Error();
    EXPECT_EQ(Facts.Value().Count, 30'000U);
    EXPECT_EQ(Facts.Value().Header.Start_Text, "16:13:00.00");
    EXPECT_NE(Facts.Value().Header.Choice.find("signal \"EOG horizontal\" (3 of 7), 100 Hz"),
              std::string::npos)
        << Facts.Value().Header.Choice;
  }
}

TEST(Edf_Recording, A_Named_Channel_Is_Taken_And_A_Missing_One_Is_Refused_With_The_Labels) {
  Recording_Rules Eeg;
  Eeg.Channel = "EEG Fpz-Cz";
  const auto Got = Check_Recording(Lab_Edf(), Eeg);
  ASSERT_TRUE(Got.Ok()) << Got.Error();
  EXPECT_NE(Got.Value().Header.Choice.find("\"EEG Fpz-Cz\" (1 of 7)"), std::string::npos);
  const auto Default = Load_Recording(Lab_Edf());
  const auto Other = Load_Recording(Lab_Edf(), Eeg);
  ASSERT_TRUE(Default.Ok() && Other.Ok());
  // The check above only names the chosen signal; different values show that the loader follows
  // Channel too.
  EXPECT_NE(Default.Value().Values, Other.Value().Values);

  Recording_Rules Missing;
  Missing.Channel = "EOG vertical";
  const auto Refused = Check_Recording(Lab_Edf(), Missing);
  ASSERT_FALSE(Refused.Ok());
  // Finding the text at position 0 means the message begins with it. The list of labels is
  // compared only as far as the third, so the rest of the message is left open.
  EXPECT_EQ(Refused.Error().rfind(Lab_Edf().string() + ": no signal labelled \"EOG vertical\" " +
                                      "(its signals: \"EEG Fpz-Cz\", \"EEG Pz-Oz\", \"EOG horizontal\"",
                                  0),
            0U)
      << Refused.Error();
  const fs::path No_Eog = Write_Edf("no_eog.edf", {{"EEG C3", 100, "uV", Ramp(100)}});
  const auto None = Check_Recording(No_Eog);
  ASSERT_FALSE(None.Ok());
  EXPECT_NE(None.Error().find("no signal whose label begins with \"EOG\" (its signals: \"EEG C3\""),
            std::string::npos)
      << None.Error();
}

// The rate and scale rules on a ramp of one microvolt a sample, one microvolt a count from 0.
TEST(Edf_Recording, Rates_And_Units_Follow_The_Stated_Rules) {
  Recording_Rules One_Uv;
  One_Uv.Uv_Per_Count = 1;
  One_Uv.Count_At_Zero = 0;
  struct Case {
    const char* Name;
    Fixture_Signal Signal;
    Recording_Rules Rules;
    // Compared only as far as it goes, while Count is the whole length at 100 Hz, padding
    // included: 500 samples at 250 Hz are 2 seconds, so 200.
    std::vector<Pc::Integer> Want;  // the first values
    std::size_t Count;
  };
  // The clipped case by hand, as value / 5 + 110: 7 gives 111.4 and so 111, 8 gives 111.6 and so
  // 112, 2000 gives 510 and is held at 255, -2000 gives -290 and is held at 0. In the mV case -1
  // mV would be count -1 and is held at 0 as well.
  const std::vector<Case> Cases = {
      {"100 Hz: a count a sample", {"EOG", 100, "uV", Ramp(200)}, One_Uv, As_Counts(Ramp(200)), 200},
      // 200 Hz: every other sample.
      {"200 Hz", {"EOG", 200, "uV", Ramp(400)}, One_Uv, {0, 2, 4, 6, 8, 10}, 200},
      // 250 Hz: sample k at 2.5 k, between two samples: halves go up.
      {"250 Hz", {"EOG", 250, "uV", Ramp(500)}, One_Uv, {0, 3, 5, 8, 10, 13, 15}, 200},
      // mV: a thousand microvolts; 1 mV a count at zero 0 is 1 uV a count on the file's unit.
      {"mV", {"EOG", 100, "mV", {0, 1, -1, 2}}, {"", 1000, 0}, {0, 1, 0, 2}, 100},
      // The default rule: 5 uV a count around 110, clipped to 0..255.
      {"clipped", {"EOG", 100, "uV", {0, 5, -5, 2000, -2000, 7, 8}}, {}, {110, 111, 109, 255, 0, 111, 112}, 100},
      {"other scale", {"EOG", 100, "uV", {0, 100, -100}}, {"", 10, 100}, {100, 110, 90}, 100},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path Path = Write_Edf("rule.edf", {C.Signal});
    const Base::Result<Recording> Got = Load_Recording(Path, C.Rules);
    ASSERT_TRUE(Got.Ok()) << Got.Error();
    EXPECT_EQ(Got.Value().Values.size(), C.Count);
    // Must stop the test when too few values came back, since the range below runs Want.size()
    // elements from the start.
    ASSERT_GE(Got.Value().Values.size(), C.Want.size());
    EXPECT_EQ(std::vector<Pc::Integer>(Got.Value().Values.begin(),
                                       Got.Value().Values.begin() +
                                           static_cast<std::ptrdiff_t>(C.Want.size())),
              C.Want);
    EXPECT_EQ(*Got.Value().Start, (Clock{23, 5, 30, 0}));
    EXPECT_EQ(Got.Value().Date, "2026-12-25");
  }
}

// Each bad file refused with its reason, before its samples are read.
TEST(Edf_Recording, Bad_Files_Are_Refused_With_Their_Reason) {
  const std::string Lab = Read_All(Lab_Edf());
  // Guards the edits below: with an empty or tiny file, the replacements at byte 236 would throw
  // and the size less 1000 would wrap round.
  ASSERT_GT(Lab.size(), 10'000U);
  std::string Wrong_Count = Lab;
  // The EDF header keeps its number of data records in the 8 characters at byte 236. The new text
  // is padded to 8 as well, so nothing after it moves and only the promised count is wrong.
  Wrong_Count.replace(236, 8, "11      ");
  std::string Too_Few = Lab;
  Too_Few.replace(236, 8, "9       ");
  struct Case {
    const char* Name;
    fs::path Path;
    std::string Reason;
  };
  // The files are written while this table is built, so all of them exist before the loop starts.
  // For the noise file the reason is just ": ", which asks only that the message begin with the
  // file's path.
  const std::vector<Case> Cases = {
      {"cut inside a record", Write_All("cut.edf", Lab.substr(0, Lab.size() - 1000)),
       ": cut short: it ends inside data record 10 (its header says 10 data records of "},
      {"cut in the header", Write_All("head.edf", Lab.substr(0, 300)), ": cut short inside its header"},
      {"more records promised", Write_All("eleven.edf", Wrong_Count),
       ": a wrong record count: it holds 10 data records, its header says 11"},
      {"fewer records promised", Write_All("nine.edf", Too_Few),
       ": a wrong record count: it holds 10 data records, its header says 9"},
      {"bytes after the last record", Write_All("tail.edf", Lab + "xyz"),
       ": a wrong record count or size: 3 bytes follow its last data record"},
      {"a slow signal", Write_Edf("slow.edf", {{"EOG", 50, "uV", Ramp(100)}}),
       ": signal \"EOG\" at 50 Hz cannot be resampled to the sensor's 100 Hz"},
      {"not a voltage", Write_Edf("degrees.edf", {{"EOG", 100, "degC", Ramp(100)}}),
       ": signal \"EOG\" is in \"degC\", not a voltage"},
      {"noise behind an EDF's mark", Write_All("noise.edf", "0       " + std::string(5000, '\xA7')),
       ": "},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Got = Check_Recording(C.Path);
    ASSERT_FALSE(Got.Ok());
    EXPECT_EQ(Got.Error().rfind(C.Path.string() + C.Reason, 0), 0U) << Got.Error();
    // The loader must refuse the same file as the check does.
    EXPECT_FALSE(Load_Recording(C.Path).Ok());
  }
}

TEST(Hypnogram, The_Lab_Hypnogram_Gives_The_Stage_Tables_Rem_Periods_To_The_Second) {
  // In seconds since midnight: 16:13:00 is 58,380.
  const long Origin = (16 * 60 + 13) * 60;  // the recording's start, the hypnogram's too
  const auto From_Csv = Rem_Periods_Of_Stages(Read_All(Data_Dir() / "sleep_edf_sc4001_stages.csv"),
                                              "stages.csv", Origin);
  ASSERT_TRUE(From_Csv.Ok()) << From_Csv.Error();
  const auto From_Edf = Load_Rem_Periods(Lab_Hypnogram().string(), Origin);
  ASSERT_TRUE(From_Edf.Ok()) << From_Edf.Error();
  ASSERT_EQ(From_Edf.Value().size(), From_Csv.Value().size());
  ASSERT_FALSE(From_Edf.Value().empty());
  for (std::size_t I = 0; I < From_Csv.Value().size(); ++I) {
    // The times are floating point, so both sides are rounded and compared as whole seconds.
    EXPECT_EQ(std::lround(From_Edf.Value()[I].From), std::lround(From_Csv.Value()[I].From)) << I;
    EXPECT_EQ(std::lround(From_Edf.Value()[I].Until), std::lround(From_Csv.Value()[I].Until)) << I;
  }
  // Onsets count from the file's start (16:13:00), whatever the origin's time of day.
  const auto Later = Load_Rem_Periods(Lab_Hypnogram().string(), Origin + 3600);
  ASSERT_TRUE(Later.Ok());
  EXPECT_EQ(Later.Value().front(), From_Edf.Value().front());
}

TEST(Hypnogram, A_Run_Of_R_Without_A_Gap_Is_One_Period_And_Other_Stages_End_It) {
  // With origin 1000, the stages at 30 and 60 touch and give 1030 to 1120, whatever their case.
  // Stage 2 ends that run, so REM at 150 starts a new one, 1150 to 1180. The gap to 190 starts a
  // third: R there has no duration and lasts until the next onset at 220, where the last REM stage
  // carries it on to 1250.
  const std::vector<Edf_Annotation> Night = {
      {0, 30, "Sleep stage W"},   {30, 30, "Sleep stage R"}, {60, 60, "sleep stage r"},
      {120, 30, "Sleep stage 2"}, {150, 30, "REM"},          {190, std::nullopt, "R"},
      {220, 30, "Sleep stage REM"}, {400, 10, "Movement time"}};
  const auto Got = Rem_Periods_Of_Annotations(Night, "h.edf", 1000);
  ASSERT_TRUE(Got.Ok()) << Got.Error();
  EXPECT_EQ(Got.Value(), (std::vector<Rem_Period>{{1030, 1120}, {1150, 1180}, {1190, 1250}}));
  const auto No_Rem = Rem_Periods_Of_Annotations({{0, 30, "Sleep stage W"}}, "h.edf", 0);
  ASSERT_FALSE(No_Rem.Ok());
  EXPECT_EQ(No_Rem.Error(),
            "h.edf: no REM in the hypnogram (no annotation \"Sleep stage R\" or \"REM\" among its 1)");
}

TEST(Hypnogram, Files_Without_Rem_Or_Without_Annotations_Are_Refused) {
  const fs::path Awake = Write_Edf("awake.edf", {{"EOG", 100, "uV", Ramp(100)}},
                                   {{0, 300000, "Sleep stage W"}}, 40);
  const auto No_Rem = Load_Rem_Periods(Awake.string(), 0);
  ASSERT_FALSE(No_Rem.Ok());
  EXPECT_EQ(No_Rem.Error().rfind("--rem: " + Awake.string() + ": no REM in the hypnogram", 0), 0U)
      << No_Rem.Error();
  const fs::path With_Rem = Write_Edf("rem.edf", {{"EOG", 100, "uV", Ramp(100)}},
                                      {{0, 300000, "Sleep stage W"}, {300000, 600000, "Sleep stage R"}}, 40);
  // The origin is the start time Write_Edf puts in each file, 23:05:30 or 83,130 s. The REM stage
  // begins 30 s later and lasts 60 s, so the period is 83,160 to 83,220.
  const auto Rem = Load_Rem_Periods(With_Rem.string(), (23 * 60 + 5) * 60 + 30);
  ASSERT_TRUE(Rem.Ok()) << Rem.Error();
  const double Start = (23 * 60 + 5) * 60 + 30;
  EXPECT_EQ(Rem.Value(), (std::vector<Rem_Period>{{Start + 30, Start + 90}}));
  // A plain EDF holds no annotations.
  const auto Plain = Load_Rem_Periods(Lab_Edf().string(), 0);
  ASSERT_FALSE(Plain.Ok());
  // The refusal must give the missing annotations as its reason, not a lack of REM.
  EXPECT_NE(Plain.Error().find("without annotations"), std::string::npos) << Plain.Error();
}

}  // namespace

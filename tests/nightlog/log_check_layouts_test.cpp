// The log checker against the hand-written table of the six record layouts
// (tests/support/log_layouts): every example record is valid and read with its fields' values,
// and the same record with any one piece laid out wrongly (a field a column wider or narrower
// or padded with zeros, a fixed text with a space more or less) is reported at its line.
#include <gtest/gtest.h>

#include <sstream>

#include "nightlog/log/log_check.hpp"
#include "nightlog/log/log_records.hpp"
#include "tests/support/log_layouts.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/text_lines.hpp"

namespace {

using Test_Support::Layout_Example;

struct Check_Output {
  int Result = -1;
  std::string Out;
  std::string Err;
};

Check_Output Check(const std::string& File) {
  std::ostringstream Out;
  std::ostringstream Err;
  Check_Output Got;
  Got.Result = Nightlog::Check_Logs(std::vector<std::string>{File}, Out, Err);
  Got.Out = Out.str();
  Got.Err = Err.str();
  return Got;
}

std::string_view Kind_Of(const Nightlog::Record& R) { return Nightlog::Kind_Name(R.Kind); }

// The fields as the reader gives them, by the table's names.
long Read_Field(const Nightlog::Record& R, std::string_view Field) {
  const Monitor::Settings& V = R.Values;
  const std::vector<std::pair<std::string_view, long>> Fields = {
      {"hour", R.Time.Hour},
      {"minute", R.Time.Minute},
      {"second", R.Time.Second},
      {"reading", R.Reading},
      {"level", R.Level},
      {"seconds", R.Counter_Seconds},
      {"mode", R.Mode},
      {"Rem_Threshold", V.Rem_Threshold},
      {"Flash_Duration", V.Flash_Duration},
      {"Led_Delay", V.Led_Delay},
      {"Min_Rem_Interval", V.Min_Rem_Interval},
      {"Alarm_Count", V.Alarm_Count},
      {"Alarm_Frequency", V.Alarm_Frequency},
      {"Flash_Delay", V.Flash_Delay},
  };
  for (const auto& [Name, Value] : Fields)
    if (Name == Field) return Value;
  ADD_FAILURE() << "the reader gives no field " << Field;
  return 0;
}

std::string Example_Name(const Layout_Example& Example) {
  return std::string(Example.Kind) + " record \"" + Example.Lines.front() + "\"";
}

TEST(Log_Check_Layouts, Every_Example_Record_Is_Valid) {
  Test_Support::Temp_Dir Dir("somni-layouts");
  const std::string File = (Dir / "somni.out").string();
  for (const Layout_Example& Example : Test_Support::Layout_Examples()) {
    Test_Support::Write_File(File, Test_Support::Crlf(Example.Lines));
    const Check_Output Got = Check(File);
    EXPECT_EQ(Got.Result, Base::Exit_Ok) << Example_Name(Example) << "\n" << Got.Out;
    EXPECT_EQ(Got.Out, "") << Example_Name(Example);
  }
}

TEST(Log_Check_Layouts, The_Reader_Takes_Each_Fields_Value) {
  for (const Layout_Example& Example : Test_Support::Layout_Examples()) {
    const Nightlog::Log_Contents Got = Nightlog::Read_Log(Test_Support::Crlf(Example.Lines));
    ASSERT_EQ(Got.Records.size(), 1U) << Example_Name(Example);
    const Nightlog::Record& R = Got.Records.front();
    EXPECT_EQ(Kind_Of(R), Example.Kind) << Example_Name(Example);
    for (const auto& [Field, Value] : Example.Numbers) {
      // The purge record carries only the first five settings.
      if (Example.Kind == "purge" && (Field == "Alarm_Frequency" || Field == "Flash_Delay"))
        continue;
      EXPECT_EQ(Read_Field(R, Field), Value) << Example_Name(Example) << ": " << Field;
    }
    if (Example.Kind == "event") {
      EXPECT_EQ(Nightlog::Event_Text(R.Event), Example.Words) << Example_Name(Example);
    }
  }
}

TEST(Log_Check_Layouts, A_Record_With_One_Piece_Laid_Out_Wrongly_Is_A_Bad_Line) {
  Test_Support::Temp_Dir Dir("somni-layouts");
  const std::string File = (Dir / "somni.out").string();
  for (const Layout_Example& Example : Test_Support::Layout_Examples()) {
    const auto Wrong = Test_Support::Wrong_Layouts(Example);
    EXPECT_FALSE(Wrong.empty()) << Example_Name(Example);
    for (const Test_Support::Wrong_Layout& Case : Wrong) {
      Test_Support::Write_File(File, Test_Support::Crlf(Case.Lines));
      const Check_Output Got = Check(File);
      const std::string Where = File + ":" + std::to_string(Case.Line + 1) + ": ";
      EXPECT_EQ(Got.Result, Base::Exit_Failed)
          << Example_Name(Example) << " with " << Case.What << ": \"" << Case.Lines[Case.Line]
          << "\" taken as valid";
      EXPECT_NE(Got.Out.find(Where), std::string::npos)
          << Example_Name(Example) << " with " << Case.What << ": \"" << Case.Lines[Case.Line]
          << "\" not reported at its line\n" << Got.Out;
    }
  }
}

}  // namespace
